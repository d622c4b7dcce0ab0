// The theme collections' rules, free of widgets: which of a collection's items are installed,
// missing or shown in its overview, when the carousel starts while its pets are installed, the
// next pet of the carousel, and the status texts of applying a collection.
#pragma once

#include "account_link/pet_link_collections_response.h"
#include "account_link/pet_link_state.h"
#include "library/pet_record.h"

#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace velvo {

// The link of a server pet id as the link store holds it now (a fresh read per call).
using CollectionLinkLookup = std::function<std::optional<PetLinkState>(const std::string& petId)>;
// Whether the link's folder exists as a folder in the pets directory.
using LinkedPetInstalled = std::function<bool(const PetLinkState& link)>;

// The local pet ids of the installed items, in item order (an id comes twice when two items
// name the same server pet).
std::vector<std::string> collectionInstalledPetIDs(const PetLinkCollectionSummary& collection,
                                                   const CollectionLinkLookup& lookup,
                                                   const LinkedPetInstalled& isInstalled);

// The links of a store snapshot by server pet id; of two records with one pet id the first wins.
std::map<std::string, PetLinkState> collectionLinkSnapshot(const std::vector<PetLinkState>& links);

// The items not installed according to the snapshot, in item order.
std::vector<PetLinkCollectionSummary::Item>
collectionMissingItems(const PetLinkCollectionSummary& collection,
                       const std::map<std::string, PetLinkState>& snapshot,
                       const LinkedPetInstalled& isInstalled);

// The overview's pets: for each installed item, the pet of `pets` with the link's folder name.
std::vector<PetRecord> collectionOverviewPets(const PetLinkCollectionSummary& collection,
                                              const CollectionLinkLookup& lookup,
                                              const LinkedPetInstalled& isInstalled,
                                              const std::vector<PetRecord>& pets);

enum class CarouselTimer { stopped, running };

// What an install of the collection's background job does to the carousel.
enum class CarouselProgress {
    // Another collection's carousel runs: nothing changes.
    leaveAlone,
    // The carousel's pet list and the status line are brought up to date.
    update,
    // The same, and the carousel starts (again) for the collection.
    updateAndStart,
};
CarouselProgress collectionInstallProgress(const std::string& carouselTitle,
                                           const std::string& collectionTitle,
                                           std::size_t readyCount, CarouselTimer timer);

// The carousel's next position after `index` among `count` pets: the first one on, wrapping,
// that `canShow` accepts within `count` steps; none when no pet can be shown.
std::optional<std::size_t> nextCarouselIndex(std::size_t count, std::size_t index,
                                             const std::function<bool(std::size_t)>& canShow);

// The status texts of applying a collection.
std::string collectionPreparingStatus(const std::string& title, std::size_t readyCount,
                                      std::size_t missingCount);
std::string collectionInstallProgressStatus(std::size_t attemptIndex, std::size_t missingCount);
std::string collectionCarouselStatus(const std::string& title, std::size_t petCount,
                                     int intervalSeconds);
inline constexpr const char* collectionNoPetStatus = "集合里暂时没有可用的桌宠";
inline constexpr const char* collectionIncompleteTitle = "主题集合准备不完整";
std::string collectionIncompleteMessage(std::size_t failureCount, const std::string& firstError);

} // namespace velvo
