/*
 * Lists one directory and pairs each subdirectory with a stamp of its modification time and its
 * manifest's time and size. Names are collected first, sorted by their plain-order keys, stamped
 * on several threads and then gathered in sorted order. A path and its stamp are appended
 * together, which keeps the two lists of the snapshot parallel.
 */
#include "library/library_scan_snapshot.h"

#include "library/library_orderings.h"
#include "library/pet_adoption_backup.h"
#include "platform/parallel_for.h"

#include <algorithm>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace velvo {

// The entry itself is read without following links, so a link to a directory gives no stamp. The
// manifest is read through links, so its time and size are those of the target. A manifest that
// cannot be read leaves its fields at their initial values and the stamp is still returned.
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
        // On success the stream owns the descriptor and closedir closes it; after a failed
        // fdopendir it still belongs to this function.
        close(descriptor);
        return std::nullopt;
    }

    std::vector<std::string> names;
    PetLibrarySnapshot snapshot;
    for (;;) {
        // readdir returns null both at the end and on an error, and only errno tells them apart,
        // so it is cleared before each call.
        errno = 0;
        const dirent* entry = readdir(listing.get());
        if (!entry) {
            // A partial listing is dropped whole, since the pets missing from it would look
            // removed to the scan.
            if (errno != 0) {
                return std::nullopt;
            }
            break;
        }
        std::string name = entry->d_name;
        // This also drops the "." and ".." entries.
        if (name.starts_with('.')) {
            if (isReplacementLeftoverName(name)) {
                snapshot.replacementLeftovers.push_back(std::move(name));
            }
            continue;
        }
        names.push_back(std::move(name));
    }

    // Each name's key made once, not at every comparison.
    std::vector<std::pair<std::string, std::string>> keyed;
    keyed.reserve(names.size());
    for (std::string& name : names) {
        // std::move is only a cast here: the key is complete before emplace_back takes the name's
        // contents, whichever argument is evaluated first.
        keyed.emplace_back(plainOrderKey(name), std::move(name));
    }
    std::stable_sort(keyed.begin(), keyed.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    for (std::size_t index = 0; index < keyed.size(); ++index) {
        names[index] = std::move(keyed[index].second);
    }
    std::sort(snapshot.replacementLeftovers.begin(), snapshot.replacementLeftovers.end());
    // Two attribute reads per pet are most of a scan's cost; they are independent of each
    // other, so they are spread over a few threads and then taken in listing order. Each read
    // is short: more threads wait on each other more than they gain, above all when the
    // machine is busy.
    constexpr std::size_t statThreads = 4;
    // The descriptor still belongs to listing, which must stay open until the parallel reads are
    // done.
    const int parent = dirfd(listing.get());
    // Sized up front so that each thread writes only its own element and the vector never
    // reallocates meanwhile.
    std::vector<std::optional<PetLibraryStamp>> stamps(names.size());
    platform::parallelFor(
        names.size(),
        [&](std::size_t index) { stamps[index] = petLibraryStampAt(parent, names[index]); },
        statThreads);
    // Names without a stamp, such as plain files or entries that vanished after the listing, are
    // skipped in both lists.
    for (std::size_t index = 0; index < names.size(); ++index) {
        if (stamps[index]) {
            snapshot.directories.push_back(*petsDirectory / names[index]);
            snapshot.stamps.push_back(std::move(*stamps[index]));
        }
    }
    return snapshot;
}

} // namespace velvo
