#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace velvo {

// One installed pet as the library knows it.
struct PetRecord {
    // The pet directory's name: unique in the library, the key of the current-pet setting and of
    // the mutation gate.
    std::string id;
    // The pet directory.
    std::filesystem::path baseURL;
    // Display name; never empty in records the scan builds.
    std::string name;
    // The manifest's character id, trimmed; absent when blank, and always for a degraded pet.
    std::optional<std::string> characterID;
    // Shown with the pet in the library window.
    std::optional<std::string> libraryWarning;
    // Failed validation and is listed only because of its unrecoverable custom-action journals.
    bool isDegraded = false;
    // May be made the current pet.
    bool canActivate = false;

    bool operator==(const PetRecord&) const = default;
};

} // namespace velvo
