// The per-pet lock of custom-action swaps: an flock on the pet directory's own descriptor, so
// locking leaves nothing in the directory. A swap holds it from before it reads the manifest
// until its journal is gone; a recovery pass takes it without waiting and leaves the journals
// alone while another holder has it. Being a lock of the file system, it keeps apart the swaps
// and passes of different processes (the command-line modes and a running application) as well
// as of one process.
#pragma once

#include <filesystem>
#include <optional>

namespace velvo {

class CustomTransactionPetLock {
public:
    // Waits until the pet's lock is held. Throws std::system_error when the directory cannot be
    // opened. On a file system that cannot lock a directory (NFS emulates flock with byte-range
    // locks, which a directory cannot take), the lock holds only within this process.
    static CustomTransactionPetLock acquire(const std::filesystem::path& petDirectory);

    enum class Attempt {
        acquired,
        // Another swap or pass holds it.
        busy,
        // The directory cannot be opened or its file system cannot lock it: no swap of another
        // process can hold it either.
        unavailable,
    };
    // Takes the lock only when it is free.
    static std::optional<CustomTransactionPetLock>
    tryAcquire(const std::filesystem::path& petDirectory, Attempt& attempt);

    CustomTransactionPetLock(CustomTransactionPetLock&& other) noexcept;
    CustomTransactionPetLock& operator=(CustomTransactionPetLock&& other) noexcept;
    CustomTransactionPetLock(const CustomTransactionPetLock&) = delete;
    CustomTransactionPetLock& operator=(const CustomTransactionPetLock&) = delete;
    ~CustomTransactionPetLock();

private:
    explicit CustomTransactionPetLock(int fd) : fd_(fd) {}
    int fd_ = -1;
};

} // namespace velvo
