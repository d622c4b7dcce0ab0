/*
 * Keeps the link store on disk, with no copy in memory: each operation reads the file anew,
 * changes the result and writes the whole file back. The public operations hold the mutex from the
 * read to the write, so that two threads cannot overwrite each other's change. The mutex is not
 * recursive, so code that already holds it must call the ...Locked routines.
 */
#include "account_link/pet_link_state_store.h"

#include "account_link/pet_link_json.h"
#include "platform/files.h"
#include "platform/log.h"

#include <algorithm>

namespace velvo {

// lock_ is set from ownLock_, which works because ownLock_ is declared before it.
PetLinkStateStore::PetLinkStateStore(std::optional<std::filesystem::path> file)
    : file_(std::move(file)), ownLock_(std::make_unique<std::mutex>()), lock_(ownLock_.get()) {}

// The mutex is borrowed and must outlive this object; ownLock_ stays null.
PetLinkStateStore::PetLinkStateStore(std::optional<std::filesystem::path> file, std::mutex& lock)
    : file_(std::move(file)), lock_(&lock) {}

PetLinkStore PetLinkStateStore::readLocked() const {
    if (!file_) {
        return {};
    }
    auto text = platform::readRegularFile(*file_, petLinkStoreFileMaximumBytes);
    if (!text) {
        return {};
    }
    auto store = decodePetLinkRecord<PetLinkStore>(*text);
    if (!store || store->version != 1) {
        return {};
    }
    return *store;
}

void PetLinkStateStore::writeLocked(const PetLinkStore& store) {
    if (!file_) {
        return;
    }
    PetLinkStore written = store;
    written.version = 1;
    std::string bytes;
    try {
        // Encoding comes before any disk access and can throw, for instance on text that is not
        // valid UTF-8.
        bytes = written.encoded();
    } catch (const std::exception&) {
        platform::systemLog("could not encode the pet links, pet-links-v1.json is unchanged");
        return;
    }
    std::error_code ignored;
    std::filesystem::create_directories(file_->parent_path(), ignored);
    try {
        platform::writeFileAtomically(*file_, bytes);
    } catch (const std::exception& error) {
        platform::systemLog(std::string("could not write pet-links-v1.json: ") + error.what());
    }
}

void PetLinkStateStore::writeStatesLocked(std::vector<PetLinkState> links) {
    // Reads the file a second time for the base, so the caller must hold the lock across its own
    // read and this call.
    const auto pairedServerBase = readLocked().pairedServerBase;
    std::stable_sort(links.begin(), links.end(), [](const PetLinkState& a, const PetLinkState& b) {
        return a.petId < b.petId;
    });
    writeLocked({.version = 1, .pairedServerBase = pairedServerBase, .links = std::move(links)});
}

PetLinkStore PetLinkStateStore::read() {
    std::lock_guard guard(*lock_);
    return readLocked();
}

void PetLinkStateStore::savePairedServerBase(const std::optional<std::string>& serverBase) {
    std::lock_guard guard(*lock_);
    auto store = readLocked();
    writeLocked({.version = 1, .pairedServerBase = serverBase, .links = std::move(store.links)});
}

void PetLinkStateStore::savePetLinkState(const PetLinkState& state) {
    std::lock_guard guard(*lock_);
    auto links = readLocked().links;
    // With links A in dir1 and B in dir2, saving A in dir2 drops both and leaves one.
    std::erase_if(links, [&](const PetLinkState& link) {
        return link.petId == state.petId || link.localDirId == state.localDirId;
    });
    links.push_back(state);
    writeStatesLocked(std::move(links));
}

void PetLinkStateStore::removePetLinkState(std::string_view petId) {
    std::lock_guard guard(*lock_);
    auto links = readLocked().links;
    auto removed =
        std::erase_if(links, [&](const PetLinkState& link) { return link.petId == petId; });
    if (removed == 0) {
        return;
    }
    writeStatesLocked(std::move(links));
}

} // namespace velvo
