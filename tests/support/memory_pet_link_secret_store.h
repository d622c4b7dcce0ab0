/*
 * Holds one optional string in place of a stored credential and counts the calls made through the
 * store interface. Every public method takes the same mutex, so the test and the code it runs may
 * use the store from different threads. setValue and value reach the item without touching the
 * counters.
 */
#pragma once

#include "account_link/pet_link_secret_store.h"

#include <mutex>
#include <optional>
#include <string>

namespace velvo::testing {

// The credential store seam for tests: one item in memory, with a switch that makes adding fail
// the way a locked or missing keyring does.
class MemoryPetLinkSecretStore : public PetLinkSecretStore {
public:
    std::optional<std::string> findValue() override {
        std::lock_guard lock(mutex_);
        ++finds_;
        return value_;
    }
    void deleteValues() override {
        std::lock_guard lock(mutex_);
        ++deletes_;
        value_.reset();
    }
    // The count rises before the refusal check, so adds() includes refused attempts; a refusal
    // leaves the earlier value in place.
    bool addValue(const std::string& value) override {
        std::lock_guard lock(mutex_);
        ++adds_;
        if (refuseAdds_) {
            return false;
        }
        value_ = value;
        return true;
    }

    // Works even while adds are refused; nullopt empties the store.
    void setValue(std::optional<std::string> value) {
        std::lock_guard lock(mutex_);
        value_ = std::move(value);
    }
    std::optional<std::string> value() const {
        std::lock_guard lock(mutex_);
        return value_;
    }
    void setRefuseAdds(bool refuse) {
        std::lock_guard lock(mutex_);
        refuseAdds_ = refuse;
    }
    int adds() const {
        std::lock_guard lock(mutex_);
        return adds_;
    }
    int deletes() const {
        std::lock_guard lock(mutex_);
        return deletes_;
    }

private:
    mutable std::mutex mutex_;
    std::optional<std::string> value_;
    bool refuseAdds_ = false;
    int finds_ = 0;
    int adds_ = 0;
    int deletes_ = 0;
};

} // namespace velvo::testing
