#include "library/library_scan_snapshot.h"

#include "library/library_orderings.h"
#include "library/pet_adoption_backup.h"

#include <algorithm>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace velvo {

std::optional<PetLibraryStamp> petLibraryStampAt(int parentDescriptor, const std::string& name) {
    struct stat entry {};
    if (fstatat(parentDescriptor, name.c_str(), &entry, AT_SYMLINK_NOFOLLOW) != 0 ||
        !S_ISDIR(entry.st_mode)) {
        return std::nullopt;
    }
    PetLibraryStamp stamp;
    stamp.id = name;
    stamp.directoryModifiedAt = secondsSinceReferenceDate(entry.st_mtim);
    struct stat manifest {};
    const std::string manifestPath = name + "/manifest.json";
    if (fstatat(parentDescriptor, manifestPath.c_str(), &manifest, 0) == 0) {
        stamp.manifestModifiedAt = secondsSinceReferenceDate(manifest.st_mtim);
        stamp.manifestSize = static_cast<std::int64_t>(manifest.st_size);
    }
    return stamp;
}

std::optional<PetLibrarySnapshot>
petLibrarySnapshot(const std::optional<std::filesystem::path>& petsDirectory) {
    if (!petsDirectory || petsDirectory->empty()) {
        return std::nullopt;
    }
    const int descriptor = open(petsDirectory->c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (descriptor < 0) {
        return std::nullopt;
    }
    std::unique_ptr<DIR, int (*)(DIR*)> listing(fdopendir(descriptor), &closedir);
    if (!listing) {
        close(descriptor);
        return std::nullopt;
    }

    std::vector<std::string> names;
    PetLibrarySnapshot snapshot;
    for (;;) {
        errno = 0;
        const dirent* entry = readdir(listing.get());
        if (!entry) {
            if (errno != 0) {
                return std::nullopt;
            }
            break;
        }
        std::string name = entry->d_name;
        if (name.starts_with('.')) {
            if (isReplacementLeftoverName(name)) {
                snapshot.replacementLeftovers.push_back(std::move(name));
            }
            continue;
        }
        names.push_back(std::move(name));
    }

    std::stable_sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
        return plainOrderLess(a, b);
    });
    std::sort(snapshot.replacementLeftovers.begin(), snapshot.replacementLeftovers.end());
    const int parent = dirfd(listing.get());
    for (const std::string& name : names) {
        if (auto stamp = petLibraryStampAt(parent, name)) {
            snapshot.directories.push_back(*petsDirectory / name);
            snapshot.stamps.push_back(std::move(*stamp));
        }
    }
    return snapshot;
}

} // namespace velvo
