/*
 * Resolves a collection's items to local pets through their links, then decides what the carousel
 * does and which status text is shown. Stores, folders and widgets are reached through the
 * callables and lists passed in, and no state is kept between calls. An item counts as installed
 * when it has a link and that link passes isInstalled. The installed ids and the overview's pets
 * read links through the lookup, while the missing items come from a snapshot map, so the two
 * sides can differ if links change in between.
 */
#include "library_window/collection_items.h"

#include <algorithm>

namespace velvo {

std::vector<std::string> collectionInstalledPetIDs(const PetLinkCollectionSummary& collection,
                                                   const CollectionLinkLookup& lookup,
                                                   const LinkedPetInstalled& isInstalled) {
    std::vector<std::string> ids;
    for (const auto& item : collection.items) {
        // The link is tested first because isInstalled takes a link, and an empty optional must
        // not be dereferenced.
        if (const auto link = lookup(item.id); link && isInstalled(*link)) {
            ids.push_back(link->localDirId);
        }
    }
    return ids;
}

std::map<std::string, PetLinkState> collectionLinkSnapshot(const std::vector<PetLinkState>& links) {
    std::map<std::string, PetLinkState> snapshot;
    for (const auto& link : links) {
        // emplace leaves an existing key alone, which makes the first record win; assigning
        // through operator[] would let the last one win.
        snapshot.emplace(link.petId, link);
    }
    return snapshot;
}

std::vector<PetLinkCollectionSummary::Item>
collectionMissingItems(const PetLinkCollectionSummary& collection,
                       const std::map<std::string, PetLinkState>& snapshot,
                       const LinkedPetInstalled& isInstalled) {
    std::vector<PetLinkCollectionSummary::Item> missing;
    for (const auto& item : collection.items) {
        const auto link = snapshot.find(item.id);
        // An item without a link is as missing as one whose folder is gone. The end() test has to
        // come first, since end() must not be dereferenced.
        if (link == snapshot.end() || !isInstalled(link->second)) {
            missing.push_back(item);
        }
    }
    return missing;
}

std::vector<PetRecord> collectionOverviewPets(const PetLinkCollectionSummary& collection,
                                              const CollectionLinkLookup& lookup,
                                              const LinkedPetInstalled& isInstalled,
                                              const std::vector<PetRecord>& pets) {
    std::vector<PetRecord> shown;
    for (const auto& item : collection.items) {
        const auto link = lookup(item.id);
        if (!link || !isInstalled(*link)) {
            continue;
        }
        const auto pet = std::find_if(pets.begin(), pets.end(), [&](const PetRecord& candidate) {
            return candidate.id == link->localDirId;
        });
        // An installed item whose folder has no record in `pets` is left out, so the result can be
        // shorter than the list of installed ids.
        if (pet != pets.end()) {
            shown.push_back(*pet);
        }
    }
    return shown;
}

CarouselProgress collectionInstallProgress(const std::string& carouselTitle,
                                           const std::string& collectionTitle,
                                           std::size_t readyCount, CarouselTimer timer) {
    if (carouselTitle.empty()) {
        // With no carousel set, one ready pet is enough to start; with none ready, only the list
        // and status are refreshed.
        return readyCount >= 1 ? CarouselProgress::updateAndStart : CarouselProgress::update;
    }
    if (carouselTitle != collectionTitle) {
        return CarouselProgress::leaveAlone;
    }
    // A carousel that ran with one pet gets its timer once a second pet is there.
    return readyCount >= 2 && timer == CarouselTimer::stopped ? CarouselProgress::updateAndStart
                                                              : CarouselProgress::update;
}

std::optional<std::size_t> nextCarouselIndex(std::size_t count, std::size_t index,
                                             const std::function<bool(std::size_t)>& canShow) {
    // Returning here also keeps the modulo below from dividing by zero.
    if (count == 0) {
        return std::nullopt;
    }
    // An index left over from a longer list is brought back into range: with count 3, index 7
    // becomes 1 and the search begins at 2.
    std::size_t position = index % count;
    // The last step comes back to the starting position, so a sole showable pet is its own
    // successor: count 3 and index 1 try 2, 0, 1.
    for (std::size_t step = 0; step < count; ++step) {
        position = (position + 1) % count;
        if (canShow(position)) {
            return position;
        }
    }
    return std::nullopt;
}

std::string collectionPreparingStatus(const std::string& title, std::size_t readyCount,
                                      std::size_t missingCount) {
    if (readyCount == 0) {
        return "正在准备“" + title + "”…";
    }
    return "已先启用 " + std::to_string(readyCount) + " 只，正在后台补齐 " +
           std::to_string(missingCount) + " 只…";
}

std::string collectionInstallProgressStatus(std::size_t attemptIndex, std::size_t missingCount) {
    // attemptIndex counts from zero: index 0 of 3 missing pets reads 1/3.
    return "正在补齐桌宠 " + std::to_string(attemptIndex + 1) + "/" + std::to_string(missingCount) +
           " · 已可先使用";
}

std::string collectionCarouselStatus(const std::string& title, std::size_t petCount,
                                     int intervalSeconds) {
    // One pet has nothing to switch to, so the interval is left out.
    if (petCount < 2) {
        return "当前桌宠集合：“" + title + "” · 已设置";
    }
    return "当前桌宠集合：“" + title + "” · 每 " + std::to_string(intervalSeconds) + " 秒切换";
}

std::string collectionIncompleteMessage(std::size_t failureCount, const std::string& firstError) {
    return "有 " + std::to_string(failureCount) + " 只桌宠没有安装成功：" + firstError;
}

} // namespace velvo
