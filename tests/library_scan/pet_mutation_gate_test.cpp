#include "library/pet_mutation_gate.h"

#include <atomic>
#include <chrono>
#include <future>
#include <gtest/gtest.h>
#include <stdexcept>
#include <thread>

using namespace std::chrono_literals;
using velvo::PetMutationGate;

namespace {

// Long enough that a waiter is surely asleep on the condition before the test releases.
constexpr auto settle = 50ms;

TEST(PetMutationGateTest, CustomClaimIsRefusedWhileTheSamePetIsBusy) {
    PetMutationGate gate;
    ASSERT_TRUE(gate.beginPetLinkUpdate("mochi", 0));
    EXPECT_FALSE(gate.beginCustomTransaction("mochi"));
    EXPECT_TRUE(gate.beginCustomTransaction("tofu"));
    EXPECT_FALSE(gate.beginCustomTransaction("tofu"));
    EXPECT_TRUE(gate.isPetLinkUpdating("mochi"));
    EXPECT_FALSE(gate.isPetLinkUpdating("tofu"));

    gate.endPetLinkUpdate("mochi");
    EXPECT_FALSE(gate.isPetLinkUpdating("mochi"));
    EXPECT_TRUE(gate.beginCustomTransaction("mochi"));
}

TEST(PetMutationGateTest, ReleasingTwiceOrReleasingWhatIsNotHeldDoesNoHarm) {
    PetMutationGate gate;
    gate.endCustomTransaction("never-held");
    gate.endPetLinkUpdate("never-held");
    ASSERT_TRUE(gate.beginCustomTransaction("mochi"));
    gate.endCustomTransaction("mochi");
    gate.endCustomTransaction("mochi");
    // Releasing one kind never frees a claim of the other kind.
    ASSERT_TRUE(gate.beginPetLinkUpdate("mochi", 0));
    gate.endCustomTransaction("mochi");
    EXPECT_TRUE(gate.isPetLinkUpdating("mochi"));
    EXPECT_FALSE(gate.beginCustomTransaction("mochi"));
}

TEST(PetMutationGateTest, UpdateWaitsForTheTransactionAndWakesOnItsRelease) {
    PetMutationGate gate;
    ASSERT_TRUE(gate.beginCustomTransaction("mochi"));
    std::atomic<bool> returned = false;
    auto waiter = std::async(std::launch::async, [&] {
        bool claimed = gate.beginPetLinkUpdate("mochi", 1);
        returned = true;
        return claimed;
    });
    std::this_thread::sleep_for(settle);
    EXPECT_FALSE(returned);
    // Claims and releases of other pets go on while the update waits, and do not let it in.
    EXPECT_TRUE(gate.beginCustomTransaction("tofu"));
    gate.endCustomTransaction("tofu");
    std::this_thread::sleep_for(settle);
    EXPECT_FALSE(returned);

    gate.endCustomTransaction("mochi");
    EXPECT_TRUE(waiter.get());
    EXPECT_TRUE(gate.isPetLinkUpdating("mochi"));
}

TEST(PetMutationGateTest, UpdateWaitsForAnotherUpdateOfTheSamePet) {
    PetMutationGate gate;
    ASSERT_TRUE(gate.beginPetLinkUpdate("mochi", 0));
    auto waiter =
        std::async(std::launch::async, [&] { return gate.beginPetLinkUpdate("mochi", 0); });
    EXPECT_EQ(waiter.wait_for(settle), std::future_status::timeout);
    gate.endPetLinkUpdate("mochi");
    EXPECT_TRUE(waiter.get());
}

TEST(PetMutationGateTest, AReleaseWakesEveryWaiterButOnlyOneGetsThePet) {
    // The waiters must outlast a slow machine: a generous deadline, never reached when all goes
    // well.
    PetMutationGate gate(120s);
    ASSERT_TRUE(gate.beginCustomTransaction("mochi"));
    ASSERT_TRUE(gate.beginCustomTransaction("tofu"));
    std::atomic<int> claimedMochi = 0;
    auto mochiWaiter = [&] {
        if (gate.beginPetLinkUpdate("mochi", 0)) {
            ++claimedMochi;
        }
    };
    auto first = std::async(std::launch::async, mochiWaiter);
    auto second = std::async(std::launch::async, mochiWaiter);
    auto tofuWaiter =
        std::async(std::launch::async, [&] { return gate.beginPetLinkUpdate("tofu", 0); });
    std::this_thread::sleep_for(settle);

    gate.endCustomTransaction("mochi");
    // However slow the machine, one waiter gets the pet; given time, the other still has not.
    for (auto deadline = std::chrono::steady_clock::now() + 60s;
         claimedMochi == 0 && std::chrono::steady_clock::now() < deadline;) {
        std::this_thread::sleep_for(1ms);
    }
    std::this_thread::sleep_for(settle);
    EXPECT_EQ(claimedMochi, 1);
    // The tofu waiter was woken too, looked again and went back to sleep.
    EXPECT_EQ(tofuWaiter.wait_for(0s), std::future_status::timeout);

    gate.endPetLinkUpdate("mochi");
    first.get();
    second.get();
    EXPECT_EQ(claimedMochi, 2);
    gate.endCustomTransaction("tofu");
    EXPECT_TRUE(tofuWaiter.get());
}

TEST(PetMutationGateTest, UpdateGivesUpAtTheGatesDeadlineWhateverTimeoutIsPassed) {
    PetMutationGate gate(100ms);
    ASSERT_TRUE(gate.beginCustomTransaction("mochi"));
    // A huge caller time-out does not stretch the wait, a zero one does not shorten it.
    for (double timeout : {0.0, 1e9}) {
        EXPECT_FALSE(gate.beginPetLinkUpdate("mochi", timeout));
        EXPECT_FALSE(gate.isPetLinkUpdating("mochi"));
    }
    // The timed-out waiter left nothing behind.
    gate.endCustomTransaction("mochi");
    EXPECT_TRUE(gate.beginCustomTransaction("mochi"));
}

TEST(PetMutationGateTest, GuardsReleaseOnEveryWayOut) {
    PetMutationGate gate(10ms);
    {
        auto claim = gate.claimCustomTransaction("mochi");
        ASSERT_TRUE(claim);
        EXPECT_EQ(claim.petID(), "mochi");
        EXPECT_FALSE(gate.claimCustomTransaction("mochi"));
    }
    EXPECT_TRUE(gate.claimCustomTransaction("mochi"));

    // An exception thrown while the pet is held.
    EXPECT_THROW(
        {
            auto claim = gate.claimPetLinkUpdate("mochi");
            ASSERT_TRUE(claim);
            throw std::runtime_error("download failed");
        },
        std::runtime_error);
    EXPECT_FALSE(gate.isPetLinkUpdating("mochi"));

    // A claim moved into a job is released once, by the job.
    auto claim = gate.claimCustomTransaction("mochi");
    auto job = std::async(std::launch::async, [held = std::move(claim)]() mutable {
        EXPECT_TRUE(held);
        held.release();
        held.release();
    });
    job.get();
    EXPECT_FALSE(claim);
    EXPECT_TRUE(gate.beginCustomTransaction("mochi"));
    gate.endCustomTransaction("mochi");

    // Assigning over a held claim releases the old one first.
    auto reassigned = gate.claimPetLinkUpdate("mochi");
    reassigned = gate.claimPetLinkUpdate("tofu");
    EXPECT_FALSE(gate.isPetLinkUpdating("mochi"));
    EXPECT_TRUE(gate.isPetLinkUpdating("tofu"));

    // A refused claim releases nothing: the holder keeps the pet.
    ASSERT_TRUE(gate.beginCustomTransaction("kiwi"));
    {
        auto refused = gate.claimPetLinkUpdate("kiwi");
        EXPECT_FALSE(refused);
    }
    EXPECT_FALSE(gate.beginCustomTransaction("kiwi"));
}

} // namespace
