/*
 * Checks that a swap of a pet's action is all or nothing: after a kill, an injected error or an
 * ill-timed recovery pass, the pet must equal the tree from before or after it. referenceFor runs
 * a scenario once undisturbed and records both trees and the ordered fault points. The crash tests
 * rebuild the same pet, break the swap at one point after another and compare through
 * expectRecoveredTo. Which tree is expected follows from the point's index against the commit
 * marker. Later tests run recovery beside a live swap and feed the swap input it must refuse.
 */
#include "custom_actions/custom_video_error.h"
#include "journal/journal_fixture.h"
#include "library/pet_directory_validation.h"

#include <algorithm>
#include <gtest/gtest.h>

namespace velvo {
namespace {

using namespace velvo::testing;

// The flags are earlierVideo, stagedVideo and otherVideoFolder, in that order. Restore moves the
// old video to the backup with no new one to follow. Tests that need just one scenario take
// front(), which has both an old video to back up and a new one to move in.
const std::vector<SwapScenario> scenarios{
    {"replacement over an earlier video", true, true, false},
    {"replacement without an earlier video", false, true, false},
    {"replacement without an earlier video beside another one", false, true, true},
    {"restore", true, false, false},
};

// What an uninterrupted swap of a scenario does: the trees before and after it, and every
// fault point it passes, in order.
struct Reference {
    // Taken with the staged work folder already in the pet, so it is comparable only with a pet
    // that buildSwapPet has prepared the same way.
    TreeSnapshot before;
    TreeSnapshot after;
    std::string manifestBefore;
    std::string manifestAfter;
    // One entry for each hook call of the whole run, so an index here compares directly with the
    // two limits below.
    std::vector<FaultPoint> points;
    // Points from this index on come after the commit marker is on disk.
    std::size_t firstCommitted = 0;
    // A failure reported at the marker's own last point (it is in place, its folder not yet
    // synced) still fails the swap, which then rolls back; only later failures leave it done.
    std::size_t firstCommittedInProcess = 0;
};

// Runs the scenario on a throwaway pet with a hook that only records. The result holds for other
// pets because buildSwapPet writes the same content for the same scenario, and a point is found
// again by name and occurrence. The checks are EXPECT because gtest's ASSERT macros cannot be used
// in a function that returns a value; the caller therefore goes on after a failure.
Reference referenceFor(const SwapScenario& scenario) {
    Reference reference;
    PetFixture pet;
    std::string newManifest = buildSwapPet(pet, scenario);
    // Also loads the image plugins before any child is forked.
    validatePetDirectory(pet.directory(), PetDirectoryValidationMode::strict);
    reference.before = snapshotTree(pet.directory());
    reference.manifestBefore = readBytes(pet / "manifest.json");
    // Declared before state, whose hook keeps a reference to it, so the list outlives the hook.
    std::vector<std::string> names;
    CustomAssetTransactionState state;
    state.fileOperationHook = recordingHook(names);
    runSwap(state, pet, scenario, newManifest);
    reference.after = snapshotTree(pet.directory());
    reference.manifestAfter = readBytes(pet / "manifest.json");
    EXPECT_EQ(reference.manifestAfter, newManifest);
    EXPECT_TRUE(journalLeftovers(pet.directory()).empty());
    EXPECT_TRUE(state.activeTransactionPaths.empty());
    reference.points = numbered(names);
    // If temp-written is at index 20, firstCommitted is 21, the index of renamed. A process killed
    // at 21 is recovered to the new version, while an error thrown at 21 still rolls back, so
    // firstCommittedInProcess is 22.
    auto marker = std::find(names.begin(), names.end(), "swap.write-commit-marker.temp-written");
    EXPECT_NE(marker, names.end());
    reference.firstCommitted = static_cast<std::size_t>(marker - names.begin()) + 1;
    auto placed = std::find(names.begin(), names.end(), "swap.write-commit-marker.renamed");
    // No other point may lie between the marker's temporary file and its rename; that is what
    // keeps the two limits exactly one apart.
    EXPECT_EQ(placed - names.begin(), marker - names.begin() + 1);
    reference.firstCommittedInProcess = static_cast<std::size_t>(placed - names.begin()) + 1;
    // The crash tests visit only points recorded here, so a step that stopped announcing itself
    // would silently drop out of them. Presence is checked, not order.
    for (const char* expected :
         {"swap.sync-staged-frames", "swap.create-preparation", "swap.write-transaction",
          "swap.write-transaction.temp-written", "swap.write-manifest-before",
          "swap.publish-journal", "swap.move-action-to-backup", "swap.move-staged-action",
          "swap.write-manifest", "swap.write-manifest.temp-written", "swap.write-commit-marker",
          "swap.retire-journal", "swap.remove-retired-journal",
          "swap.remove-retired-journal.partly-removed"}) {
        EXPECT_NE(std::find(names.begin(), names.end(), expected), names.end()) << expected;
    }
    // An old video goes to the backup whether or not a new one is staged; a video of another
    // action does not count.
    bool videoMoves =
        std::find(names.begin(), names.end(), "swap.move-video-to-backup") != names.end();
    EXPECT_EQ(videoMoves, scenario.earlierVideo);
    return reference;
}

// The reference was recorded on another fixture, whose folder may have another name, so the
// comparison relies on snapshots that do not contain the pet's own path. The checks are EXPECT, so
// one bad point does not keep the loops from trying the rest.
void expectRecoveredTo(const PetFixture& pet, const Reference& reference, bool committed,
                       const std::string& label) {
    EXPECT_EQ(snapshotTree(pet.directory()), committed ? reference.after : reference.before)
        << label;
    EXPECT_EQ(readBytes(pet / "manifest.json"),
              committed ? reference.manifestAfter : reference.manifestBefore)
        << label;
    EXPECT_EQ(journalLeftovers(pet.directory()), std::vector<std::string>{}) << label;
    EXPECT_NO_THROW(validatePetDirectory(pet.directory(), PetDirectoryValidationMode::strict))
        << label;
}

// A fresh process's recovery pass over a crashed pet: nothing reported, the pet whole.
void expectPassRecoversTo(const PetFixture& pet, const Reference& reference, bool committed,
                          const std::string& label) {
    // The registry starts out empty. A state that still listed the crashed swap's folder would
    // make the pass skip it.
    CustomAssetTransactionState state;
    EXPECT_EQ(recoverInterruptedCustomTransactions(state, pet.directory()),
              std::vector<std::string>{})
        << label;
    expectRecoveredTo(pet, reference, committed, label);
}

// Each point needs a fresh pet, because what the child did to the files outlives it. The parent
// then recovers the same folder.
TEST(JournalCrashSafety, KilledAtEveryPointOfTheSwap) {
    for (const SwapScenario& scenario : scenarios) {
        Reference reference = referenceFor(scenario);
        for (std::size_t index = 0; index < reference.points.size(); ++index) {
            const FaultPoint& point = reference.points[index];
            const std::string label = scenario.name + " @ " + point.name;
            PetFixture pet;
            std::string newManifest = buildSwapPet(pet, scenario);
            // False means the child never got to the point, so this run took another path than the
            // reference and the comparison below would prove nothing.
            ASSERT_TRUE(crashAt(point, [&](CustomAssetTransactionState& state) {
                runSwap(state, pet, scenario, newManifest);
            })) << label;
            expectPassRecoversTo(pet, reference, index >= reference.firstCommitted, label);
        }
    }
}

// Kills the swap, kills the recovery of that swap, then lets a second recovery finish. The
// recovery's points depend on where the swap died, so they are collected anew for each swap point;
// if a recovery passes none, the inner loop does not run.
TEST(JournalCrashSafety, KilledDuringRecoveryThenRecoveredAgain) {
    for (const SwapScenario& scenario : scenarios) {
        Reference reference = referenceFor(scenario);
        for (std::size_t index = 0; index < reference.points.size(); ++index) {
            const FaultPoint& swapPoint = reference.points[index];
            PetFixture crashed;
            std::string newManifest = buildSwapPet(crashed, scenario);
            ASSERT_TRUE(crashAt(swapPoint, [&](CustomAssetTransactionState& state) {
                runSwap(state, crashed, scenario, newManifest);
            }));

            // The points of the recovery of this crash, from a dry run on a copy.
            std::vector<std::string> names;
            {
                // The dry run changes the tree it works on, so it gets a copy. The crashed pet
                // stays as the kill left it and is the source of each later copy.
                std::filesystem::path probe = crashed.outside() / "probe";
                copyTree(crashed.directory(), probe);
                CustomAssetTransactionState state;
                state.fileOperationHook = recordingHook(names);
                EXPECT_TRUE(recoverInterruptedCustomTransactions(state, probe).empty());
            }
            int copy = 0;
            for (const FaultPoint& recoveryPoint : numbered(names)) {
                const std::string label = scenario.name + " @ " + swapPoint.name + " then @ " +
                                          recoveryPoint.name + " #" +
                                          std::to_string(recoveryPoint.occurrence);
                PetFixture pet("copy" + std::to_string(++copy));
                // std::filesystem::remove deletes a folder only if it is empty and throws
                // otherwise, so this relies on a new fixture holding no files yet.
                std::filesystem::remove(pet.directory());
                copyTree(crashed.directory(), pet.directory());
                ASSERT_TRUE(crashAt(recoveryPoint, [&](CustomAssetTransactionState& state) {
                    recoverInterruptedCustomTransactions(state, pet.directory());
                })) << label;
                // The expected tree depends on index, the point of the first kill, and not on the
                // recovery point: a recovery cut short must not change what the next one decides.
                expectPassRecoversTo(pet, reference, index >= reference.firstCommitted, label);
            }
        }
    }
}

// Throws in the test's own process instead of killing a child, so before the marker is in place
// the swap itself has to put everything back.
TEST(JournalCrashSafety, FailureAtEveryPointRollsBackInProcess) {
    for (const SwapScenario& scenario : scenarios) {
        Reference reference = referenceFor(scenario);
        for (std::size_t index = 0; index < reference.points.size(); ++index) {
            const FaultPoint& point = reference.points[index];
            const std::string label = scenario.name + " fails @ " + point.name;
            PetFixture pet;
            std::string newManifest = buildSwapPet(pet, scenario);
            CustomAssetTransactionState state;
            int seen = 0;
            state.fileOperationHook = [&](std::string_view name) {
                // Only hits of the right name are counted, and the error comes once. For
                // occurrence 2 the first hit passes, the second throws and a third, say during the
                // rollback, passes again.
                if (name == point.name && ++seen == point.occurrence) {
                    throw std::system_error(EIO, std::generic_category(), "injected");
                }
            };
            bool committed = index >= reference.firstCommittedInProcess;
            if (committed) {
                // Past the marker the swap has happened; a failed clean-up is left to recovery.
                EXPECT_NO_THROW(runSwap(state, pet, scenario, newManifest)) << label;
            } else {
                try {
                    runSwap(state, pet, scenario, newManifest);
                    ADD_FAILURE() << label << ": no error";
                } catch (const CustomVideoError& error) {
                    EXPECT_EQ(error.kind(), CustomVideoError::Case::processingFailed) << label;
                } catch (const std::system_error& error) {
                    // Only while the journal is being written, before anything moved.
                    EXPECT_EQ(error.code().value(), EIO) << label;
                }
            }
            // The recovery pass below uses the same state and would skip a folder that was still
            // registered.
            EXPECT_TRUE(state.activeTransactionPaths.empty()) << label;
            // The pass below must run without the injected error, as it shares this state.
            state.fileOperationHook = nullptr;
            if (!committed) {
                // Rolled back at once: nothing for a recovery pass to do.
                EXPECT_EQ(journalLeftovers(pet.directory()), std::vector<std::string>{}) << label;
            }
            EXPECT_TRUE(recoverInterruptedCustomTransactions(state, pet.directory()).empty())
                << label;
            expectRecoveredTo(pet, reference, committed, label);
        }
    }
}

// A finished journal that cannot be renamed away is removed in place. Until its commit marker
// goes, what is left must still read as finished: a journal without one is rolled back, which
// would undo the swap that just succeeded.
TEST(JournalCrashSafety, JournalThatCannotBeRenamedAwayKeepsItsMarkerToTheEnd) {
    for (const SwapScenario& scenario : scenarios) {
        Reference reference = referenceFor(scenario);
        // Fails the rename with an error, not a kill, which sends the swap on to removal in place.
        // The recording run and the crash runs share it so that both take that path.
        const auto refuseRetire = [](std::string_view point) {
            if (point == "swap.retire-journal") {
                throw std::system_error(ENOSPC, std::generic_category(), "injected");
            }
        };
        std::vector<std::string> names;
        {
            PetFixture pet;
            std::string newManifest = buildSwapPet(pet, scenario);
            CustomAssetTransactionState state;
            state.fileOperationHook = [&](std::string_view point) {
                // Recorded before refuseRetire throws, since the retire point itself has to be in
                // the list for the search below.
                names.emplace_back(point);
                refuseRetire(point);
            };
            EXPECT_NO_THROW(runSwap(state, pet, scenario, newManifest)) << scenario.name;
            expectRecoveredTo(pet, reference, true, scenario.name + " without a crash");
        }
        auto retire = std::find(names.begin(), names.end(), "swap.retire-journal");
        ASSERT_NE(retire, names.end());
        // The search starts at retire, so only a marker removal that follows the refused rename
        // counts.
        EXPECT_TRUE(std::find(retire, names.end(), "swap.remove-journal-marker") != names.end())
            << scenario.name << ": the marker is not removed on its own, after the rest";
        // Numbered over the whole run and not just the part after retire, to match the count in
        // the child, which starts with the swap. A name passed once before retire and once after
        // it is occurrence 2 there.
        std::vector<FaultPoint> points = numbered(names);
        for (std::size_t index = static_cast<std::size_t>(retire - names.begin()) + 1;
             index < points.size(); ++index) {
            const FaultPoint& point = points[index];
            if (point.name == "swap.remove-journal-marker.partly-removed" ||
                point.name == "swap.remove-journal") {
                // Between the marker and the empty folder: an empty journal stays, which the
                // pass reports; there is nothing in it to lose or to roll back.
                continue;
            }
            const std::string label =
                scenario.name + " @ " + point.name + " #" + std::to_string(point.occurrence);
            PetFixture pet;
            std::string newManifest = buildSwapPet(pet, scenario);
            ASSERT_TRUE(crashAt(point, [&](CustomAssetTransactionState& state) {
                // crashAt has already put its killing hook into state, so it is copied out before
                // the assignment replaces it. At the retire point refuseRetire throws and kill is
                // not reached; that upsets no count, as only later points are tried.
                auto kill = state.fileOperationHook;
                state.fileOperationHook = [&, kill](std::string_view name) {
                    refuseRetire(name);
                    kill(name);
                };
                runSwap(state, pet, scenario, newManifest);
            })) << label;
            // The marker was in place before retire, so each of these crashes must end in the new
            // version.
            expectPassRecoversTo(pet, reference, true, label);
        }
    }
}

// Starts recovery from inside the swap's own hook, so the pass meets a journal whose swap is
// halfway through on the same thread. Had the pass rolled it back, the final comparison with the
// new version would fail.
TEST(JournalConcurrency, PassDuringASwapOfThisProcessLeavesItAlone) {
    const SwapScenario& scenario = scenarios.front();
    Reference reference = referenceFor(scenario);
    PetFixture pet;
    std::string newManifest = buildSwapPet(pet, scenario);
    CustomAssetTransactionState state;
    bool inPass = false;
    // Optional, so that a hook that never fired can be told from a pass that reported nothing.
    std::optional<std::vector<std::string>> seen;
    std::vector<std::string> leftoversDuring;
    state.fileOperationHook = [&](std::string_view name) {
        // The pass runs on the same state and so calls this same hook; inPass keeps it from
        // starting another pass inside itself.
        if (name == "swap.move-staged-action" && !inPass) {
            inPass = true;
            seen = recoverInterruptedCustomTransactions(state, pet.directory());
            leftoversDuring = journalLeftovers(pet.directory());
            // Also a second application object: its registry is empty, the lock still holds.
            CustomAssetTransactionState other;
            EXPECT_TRUE(recoverInterruptedCustomTransactions(other, pet.directory()).empty());
            inPass = false;
        }
    };
    runSwap(state, pet, scenario, newManifest);
    ASSERT_TRUE(seen);
    EXPECT_TRUE(seen->empty());
    // The one entry is the live journal, still there after the pass. This has to be an ASSERT
    // because the next line indexes the list.
    ASSERT_EQ(leftoversDuring.size(), 1u);
    EXPECT_TRUE(leftoversDuring[0].starts_with(customTransactionPrefix));
    expectRecoveredTo(pet, reference, true, "after the swap");
}

// Holds a second process in the middle of its swap while this one runs a recovery pass. The
// reached pipe tells the parent that the swap is at the chosen point, and the proceed pipe lets
// the child go on.
TEST(JournalConcurrency, PassInAnotherProcessNeverRollsBackALiveSwap) {
    const SwapScenario& scenario = scenarios.front();
    Reference reference = referenceFor(scenario);
    PetFixture pet;
    std::string newManifest = buildSwapPet(pet, scenario);
    int reached[2];
    int proceed[2];
    ASSERT_EQ(::pipe(reached), 0);
    ASSERT_EQ(::pipe(proceed), 0);
    pid_t child = ::fork();
    // The child leaves through _exit on both paths, so it never returns into gtest and does not
    // run destructors of objects it inherited, such as pet. Code 4 stands for an exception, 0 for
    // a finished swap.
    if (child == 0) {
        CustomAssetTransactionState state;
        state.fileOperationHook = [&](std::string_view name) {
            // The child reports first and then blocks. In the opposite order both processes would
            // wait for each other.
            if (name == "swap.write-manifest") {
                char byte = 1;
                (void)!::write(reached[1], &byte, 1);
                (void)!::read(proceed[0], &byte, 1);
            }
        };
        try {
            runSwap(state, pet, scenario, newManifest);
        } catch (...) {
            ::_exit(4);
        }
        ::_exit(0);
    }
    char byte = 0;
    ASSERT_EQ(::read(reached[0], &byte, 1), 1);
    // The child's swap is half done: its journal holds the old frames.
    TreeSnapshot during = snapshotTree(pet.directory());
    CustomAssetTransactionState state; // this process's registry knows nothing of it
    EXPECT_TRUE(recoverInterruptedCustomTransactions(state, pet.directory()).empty());
    EXPECT_EQ(snapshotTree(pet.directory()), during);
    // Only now may the swap continue. The final tree is compared after waitpid, when the child can
    // no longer be changing it.
    ASSERT_EQ(::write(proceed[1], &byte, 1), 1);
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    for (int fd : {reached[0], reached[1], proceed[0], proceed[1]}) {
        ::close(fd);
    }
    expectRecoveredTo(pet, reference, true, "after the other process's swap");
}

// Neither folder belongs to a real swap, so nothing but the registration in state accounts for the
// pass leaving them alone and reporting nothing.
TEST(JournalConcurrency, RegisteredFoldersAreSkipped) {
    PetFixture pet;
    pet.writeMinimalPet();
    pet.writeFile(".custom-preparing-A/transaction.json", "{}");
    pet.makeFolder(".custom-transaction-A");
    CustomAssetTransactionState state;
    state.registerTransactionPath(pet / ".custom-preparing-A");
    // Registered with an extra "." in the path: pet/./.custom-transaction-A has to match the
    // pet/.custom-transaction-A that the pass finds.
    state.registerTransactionPath(pet.directory() / "." / ".custom-transaction-A");
    TreeSnapshot before = snapshotTree(pet.directory());
    EXPECT_TRUE(recoverInterruptedCustomTransactions(state, pet.directory()).empty());
    EXPECT_EQ(snapshotTree(pet.directory()), before);
}

// Each case spoils one thing about an otherwise valid swap. The swap must throw CustomVideoError;
// an exception of another type is not caught and fails the test.
TEST(JournalSwap, RefusesBeforeTouchingAnything) {
    const SwapScenario& scenario = scenarios.front();
    struct Case {
        std::string name;
        // Changes the built pet in place, points action somewhere else, or both.
        std::function<void(const PetFixture&, std::filesystem::path& action)> prepare;
    };
    const std::vector<Case> cases{
        {"action outside the pet",
         [](const PetFixture& pet, std::filesystem::path& action) {
             action = pet.outside() / "elsewhere";
         }},
        {"action folder is the custom-videos folder",
         [](const PetFixture& pet, std::filesystem::path& action) {
             // The video folder passed in the same call, custom-videos/wave, lies inside this
             // path.
             action = pet / "custom-videos";
         }},
        {"manifest is a link",
         [](const PetFixture& pet, std::filesystem::path&) {
             // The link leads to the same manifest bytes inside the pet, so it is the link that is
             // refused and not a missing file.
             std::filesystem::rename(pet / "manifest.json", pet / "real.json");
             pet.symlink("manifest.json", "real.json");
         }},
        {"staged frames hold a link",
         [](const PetFixture& pet, std::filesystem::path&) {
             // Sits beside the staged 0000.png to 0003.png and is not named in the new manifest,
             // so the check has to look at the folder's content.
             pet.symlink(workFolder + "/frames/0004.png", "/etc/passwd");
         }},
        {"the action's folder is reached through a link",
         [](const PetFixture& pet, std::filesystem::path& action) {
             std::filesystem::rename(pet / "sprites", pet / "real-sprites");
             pet.symlink("sprites", "real-sprites");
             // The same path as the default. Its last part is a real folder; only the parent is a
             // link.
             action = pet / "sprites/wave";
         }},
        {"an earlier swap's journal is still there",
         [](const PetFixture& pet, std::filesystem::path&) {
             pet.writeFile(".custom-transaction-5E1D0000-0000-4000-8000-000000000002/"
                           "manifest-before.json",
                           readBytes(pet / "manifest.json"));
         }},
        {"custom-videos is a link",
         [](const PetFixture& pet, std::filesystem::path&) {
             // The link leads out of the pet, so following it would put the video outside.
             std::filesystem::rename(pet / "custom-videos", pet.outside() / "videos");
             pet.symlink("custom-videos", pet.outside() / "videos");
         }},
    };
    for (const Case& c : cases) {
        PetFixture pet;
        std::string newManifest = buildSwapPet(pet, scenario);
        std::filesystem::path action = pet / "sprites/wave";
        c.prepare(pet, action);
        // Taken after prepare, so the case's own changes are part of what must stay the same.
        TreeSnapshot before = snapshotTree(pet.directory());
        CustomAssetTransactionState state;
        try {
            // Called directly because runSwap always passes sprites/wave as the action.
            swapActionAssets(state, action, pet / (workFolder + "/frames"),
                             pet / "custom-videos/wave", pet / (workFolder + "/video"),
                             pet / "manifest.json", newManifest);
            ADD_FAILURE() << c.name << ": no error";
        } catch (const CustomVideoError& error) {
            EXPECT_EQ(error.kind(), CustomVideoError::Case::processingFailed) << c.name;
        }
        EXPECT_EQ(snapshotTree(pet.directory()), before) << c.name;
        EXPECT_TRUE(state.activeTransactionPaths.empty());
    }
}

} // namespace
} // namespace velvo
