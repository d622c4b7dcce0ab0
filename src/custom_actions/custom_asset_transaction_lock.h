// The per-pet lock of custom-action swaps: an flock on ".custom-transaction-lock" inside the pet
// directory. A swap holds it from before it reads the manifest until its journal is gone; a
// recovery pass takes it without waiting and leaves the journals alone while another holder
// has it. Being a lock of the file system, it keeps apart the swaps and passes of different
// processes (the command-line modes and a running application) as well as of one process.
#pragma once

#include <filesystem>
#include <optional>

namespace velvo {

class CustomTransactionPetLock {
public:
    // Waits until the pet's lock is held. Throws std::system_error when the lock file cannot be
    // opened or locked (for instance when it is not a plain file).
    static CustomTransactionPetLock acquire(const std::filesystem::path& petDirectory);

    enum class Attempt {
        acquired,
        // Another swap or pass holds it.
        busy,
        // There is no usable lock file and none can be made (a read-only folder): no swap can be
        // running either.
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
