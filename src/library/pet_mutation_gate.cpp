/*
 * Keeps two sets of busy pet ids behind one mutex, and a pet may sit in at most one of them. The
 * begin functions test both sets and insert under the same lock; the end functions erase and wake
 * the waiters. A Claim pairs a successful begin with its end and holds a raw pointer to the gate,
 * so the gate must outlive its claims.
 */
#include "library/pet_mutation_gate.h"

#include <utility>

namespace velvo {

PetMutationGate::Claim::Claim(Claim&& other) noexcept
    : gate_(std::exchange(other.gate_, nullptr)), kind_(other.kind_),
      petID_(std::move(other.petID_)) {}

PetMutationGate::Claim& PetMutationGate::Claim::operator=(Claim&& other) noexcept {
    if (this != &other) {
        // The claim held so far must go back first, since overwriting the fields would leave its
        // pet busy for good.
        release();
        gate_ = std::exchange(other.gate_, nullptr);
        kind_ = other.kind_;
        petID_ = std::move(other.petID_);
    }
    return *this;
}

void PetMutationGate::Claim::release() noexcept {
    // Clearing the pointer before the end call makes a second release, or the destructor after
    // one, do nothing.
    PetMutationGate* gate = std::exchange(gate_, nullptr);
    if (!gate) {
        return;
    }
    try {
        if (kind_ == Kind::customTransaction) {
            gate->endCustomTransaction(petID_);
        } else {
            gate->endPetLinkUpdate(petID_);
        }
    } catch (...) {
        // Only allocation can throw here; the claim is dropped either way.
    }
}

PetMutationGate::PetMutationGate(std::chrono::steady_clock::duration petLinkUpdateWaitLimit)
    : waitLimit_(petLinkUpdateWaitLimit) {}

bool PetMutationGate::beginCustomTransaction(const std::string& petID) {
    std::lock_guard lock(mutex_);
    if (petLinkUpdating_.contains(petID) || customTransactions_.contains(petID)) {
        return false;
    }
    customTransactions_.insert(petID);
    return true;
}

bool PetMutationGate::beginPetLinkUpdate(const std::string& petID, double /*timeout*/) {
    std::unique_lock lock(mutex_);
    // steady_clock: a change of the wall clock neither ends the wait early nor stretches it.
    const auto deadline = std::chrono::steady_clock::now() + waitLimit_;
    // The wait gives the lock up while sleeping and returns the condition's last value, so a pet
    // found free right at the deadline is still claimed.
    const bool free = condition_.wait_until(lock, deadline, [&] {
        return !customTransactions_.contains(petID) && !petLinkUpdating_.contains(petID);
    });
    if (!free) {
        return false;
    }
    petLinkUpdating_.insert(petID);
    return true;
}

void PetMutationGate::endCustomTransaction(const std::string& petID) {
    {
        std::lock_guard lock(mutex_);
        customTransactions_.erase(petID);
    }
    // All waiters share one condition whatever pet they want, so waking a single one could pick
    // the wrong one and leave the right one asleep.
    condition_.notify_all();
}

void PetMutationGate::endPetLinkUpdate(const std::string& petID) {
    {
        std::lock_guard lock(mutex_);
        petLinkUpdating_.erase(petID);
    }
    condition_.notify_all();
}

bool PetMutationGate::isPetLinkUpdating(const std::string& petID) const {
    std::lock_guard lock(mutex_);
    return petLinkUpdating_.contains(petID);
}

bool PetMutationGate::isCustomTransactionRunning(const std::string& petID) const {
    std::lock_guard lock(mutex_);
    return customTransactions_.contains(petID);
}

PetMutationGate::Claim PetMutationGate::claimCustomTransaction(const std::string& petID) {
    if (!beginCustomTransaction(petID)) {
        return {};
    }
    return Claim(this, Claim::Kind::customTransaction, petID);
}

PetMutationGate::Claim PetMutationGate::claimPetLinkUpdate(const std::string& petID) {
    if (!beginPetLinkUpdate(petID, std::chrono::duration<double>(waitLimit_).count())) {
        return {};
    }
    return Claim(this, Claim::Kind::petLinkUpdate, petID);
}

} // namespace velvo
