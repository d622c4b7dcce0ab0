#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>
#include <string>

namespace velvo {

// Per-pet exclusion between account updates and custom-action transactions: at any time a pet is
// free, held by one custom-action transaction, or held by one account update. Custom actions (main
// thread) are refused at once while the pet is busy; an account update waits, but at most a fixed
// limit measured on the monotonic clock from the call.
class PetMutationGate {
public:
    static constexpr std::chrono::seconds defaultPetLinkUpdateWaitLimit{300};

    // A held claim, released exactly once when it goes out of scope (or by release()). An empty
    // claim (refused or timed out) releases nothing.
    class Claim {
    public:
        Claim() = default;
        Claim(Claim&& other) noexcept;
        Claim& operator=(Claim&& other) noexcept;
        Claim(const Claim&) = delete;
        Claim& operator=(const Claim&) = delete;
        ~Claim() { release(); }

        explicit operator bool() const noexcept { return gate_ != nullptr; }
        const std::string& petID() const noexcept { return petID_; }
        void release() noexcept;

    private:
        friend class PetMutationGate;
        enum class Kind { customTransaction, petLinkUpdate };
        Claim(PetMutationGate* gate, Kind kind, std::string petID)
            : gate_(gate), kind_(kind), petID_(std::move(petID)) {}

        PetMutationGate* gate_ = nullptr;
        Kind kind_ = Kind::customTransaction;
        std::string petID_;
    };

    // The wait limit of an update claim is the gate's, not the caller's: tests give a short one.
    explicit PetMutationGate(
        std::chrono::steady_clock::duration petLinkUpdateWaitLimit = defaultPetLinkUpdateWaitLimit);

    PetMutationGate(const PetMutationGate&) = delete;
    PetMutationGate& operator=(const PetMutationGate&) = delete;

    // Never waits beyond taking the lock; false while an update or another transaction holds the
    // pet.
    bool beginCustomTransaction(const std::string& petID);
    // Blocks until the pet is free or the gate's wait limit has passed since the call; `timeout` is
    // accepted for the callers' sake and does not move the deadline.
    bool beginPetLinkUpdate(const std::string& petID, double timeout);
    // Release a claim of the respective kind (nothing when not held) and wake every waiter.
    void endCustomTransaction(const std::string& petID);
    void endPetLinkUpdate(const std::string& petID);
    // A momentary answer, for showing a refusal early.
    bool isPetLinkUpdating(const std::string& petID) const;
    bool isCustomTransactionRunning(const std::string& petID) const;

    // The same claims as guards that release on every way out.
    Claim claimCustomTransaction(const std::string& petID);
    Claim claimPetLinkUpdate(const std::string& petID);

private:
    mutable std::mutex mutex_;
    std::condition_variable condition_;
    std::set<std::string> petLinkUpdating_;
    std::set<std::string> customTransactions_;
    std::chrono::steady_clock::duration waitLimit_;
};

} // namespace velvo
