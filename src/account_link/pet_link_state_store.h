#pragma once

#include "account_link/pet_link_store.h"

#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velvo {

// "pet-links-v1.json": which installed pets came from the account, and the paired base. Every
// read and read-modify-write runs under lock() (the link-state lock), from any thread; the
// ...Locked routines expect the caller to hold it, the others take it themselves. Without a file
// location reads give the empty store and writes do nothing. No error reaches the caller.
class PetLinkStateStore {
public:
    // With a lock of its own.
    explicit PetLinkStateStore(std::optional<std::filesystem::path> file);
    // Under the given lock (the application object's link-state lock).
    PetLinkStateStore(std::optional<std::filesystem::path> file, std::mutex& lock);

    std::mutex& lock() { return *lock_; }
    const std::optional<std::filesystem::path>& file() const { return file_; }

    // A missing, unreadable or undecodable file, or a version other than 1, is the empty store.
    PetLinkStore readLocked() const;
    // Writes version 1 atomically; creates the folder when needed.
    void writeLocked(const PetLinkStore& store);
    // Writes the links sorted by petId (byte order, stable), keeping the paired base.
    void writeStatesLocked(std::vector<PetLinkState> links);

    // Takes the lock for one read.
    PetLinkStore read();
    // Sets the paired base (its text as given), or clears it with nothing.
    void savePairedServerBase(const std::optional<std::string>& serverBase);
    // Records a pet's state; drops any other link with the same petId or localDirId.
    void savePetLinkState(const PetLinkState& state);
    // Forgets a pet; writes nothing when it was not linked.
    void removePetLinkState(std::string_view petId);

private:
    std::optional<std::filesystem::path> file_;
    std::unique_ptr<std::mutex> ownLock_;
    std::mutex* lock_;
};

// Largest link store read; a bigger file reads as empty.
inline constexpr std::size_t petLinkStoreFileMaximumBytes = 512ull * 1024 * 1024;

} // namespace velvo
