// AppDelegate's file-by-file update of linked pets and the update check over all of them: the
// pipeline of this folder bound to the library, the mutation gate, the link store and the
// credential, with the check's start and summary on the main thread.
#include "account_link/pet_link_index_fetch.h"
#include "account_link/pet_link_server_base.h"
#include "account_link/pet_link_update_progress.h"
#include "app/app_delegate.h"
#include "custom_actions/custom_content_merge.h"
#include "platform/log.h"

#include <QPointer>

namespace velvo {

// Matches by local folder, not by the service's pet id. A pet that is not in the library gets a
// generic name, so callers have text to show in either case.
std::string AppDelegate::petLinkDisplayName(const PetLinkState& link) {
    for (const auto& pet : availablePets(false)) {
        if (pet.id == link.localDirId) {
            return pet.name;
        }
    }
    return "桌宠";
}

// Binds one update to a single base and credential. The request maker captures both by value, so
// requests made on download workers do not depend on the caller's references.
PetLinkUpdateServices AppDelegate::petLinkUpdateServices(const std::string& serverBase,
                                                         const PetLinkDevice& device) {
    return PetLinkUpdateServices{
        .petsDirectory = petsDirectoryURL(),
        .serverBase = serverBase,
        .blobs = {.makeRequest =
                      [this, serverBase, device](const std::string& path) {
                          return petLinkRequest(serverBase, path, "GET", device);
                      },
                  .queue = &petLinkDownloadQueue,
                  .download = {}},
        .mergeLocalCustomContent =
            [this](const std::filesystem::path& installed, const std::filesystem::path& staged) {
                // The pet lock is returned inside a shared pointer, so its lifetime follows the
                // last copy of that pointer and can outlast the merge call itself.
                return std::make_shared<std::optional<CustomTransactionPetLock>>(
                    velvo::mergeLocalCustomContent(customTransactions, installed, staged));
            },
        .adopt =
            [this](const std::filesystem::path& staged, const std::string& targetID) {
                return adoptStagedPetDirectory(staged, targetID);
            },
        .saveState = [this](const PetLinkState& state) { savePetLinkState(state); },
        .makeUUID = {},
    };
}

// Runs the checks from cheap to costly: local preconditions, the installed folder, the mutation
// claim, and only then the network. Errors while fetching or applying are turned into outcomes, so
// a check over many links goes on to the next one.
PetLinkUpdateOutcome AppDelegate::updatePetLink(const PetLinkState& link,
                                                const PetLinkUpdateProgress& progress) {
    const auto petsDirectory = petsDirectoryURL();
    const auto serverBase = normalizedPetLinkServerBase(link.serverBase);
    // The credential is loaded only when the base normalises and a pets directory exists. If any
    // of the three is missing, the result is the same deviceUnpaired failure.
    const auto device = serverBase && petsDirectory ? loadPetLinkDevice() : std::nullopt;
    if (!petsDirectory || !serverBase || !device) {
        return PetLinkUpdateOutcome::failed(
            std::make_exception_ptr(PetLinkError::deviceUnpaired()));
    }
    std::error_code error;
    // The link has no local folder to update, so it is dropped and reported as unchanged rather
    // than as an error. This happens before the claim and before any request.
    if (!std::filesystem::is_directory(*petsDirectory / link.localDirId, error)) {
        removePetLinkState(link.petId);
        return PetLinkUpdateOutcome::unchanged();
    }
    // The claim stays in scope until the function returns, spanning both the fetch and the apply.
    // Failing to get it means busy, and no request has been made.
    auto claim = petMutationGate.claimPetLinkUpdate(link.localDirId);
    if (!claim) {
        return PetLinkUpdateOutcome::busy(petLinkDisplayName(link));
    }
    const auto services = petLinkUpdateServices(*serverBase, *device);
    try {
        const auto index = fetchPetLinkIndex(link, services.blobs.makeRequest);
        // An empty index means there is nothing to apply, so the library is neither changed nor
        // refreshed.
        if (!index) {
            return PetLinkUpdateOutcome::unchanged();
        }
        const auto record = applyPetLinkUpdate(link, *index, services, progress);
        // The update runs off the main thread while the refresh touches windows, so it is posted
        // there. The QPointer turns null if the delegate is destroyed before the posted block
        // runs.
        QPointer<AppDelegate> weakSelf(this);
        platform::DispatchQueue::main().async([weakSelf, record] {
            if (weakSelf) {
                weakSelf->refreshAfterPetLinkUpdate(record);
            }
        });
        return PetLinkUpdateOutcome::updated();
    } catch (const CustomContentMergeBusyError&) {
        return PetLinkUpdateOutcome::busy(petLinkDisplayName(link));
    } catch (const PetLinkError& failure) {
        // Taken out before the auth handling: the refusal concerns this one pet, so the pairing of
        // the device must stay as it is.
        if (failure.kind() == PetLinkError::Case::petForbidden) {
            return PetLinkUpdateOutcome::forbidden(petLinkDisplayName(link));
        }
        handlePetLinkAuthFailure(failure);
        return PetLinkUpdateOutcome::failed(std::current_exception());
    } catch (const std::exception& failure) {
        handlePetLinkAuthFailure(failure);
        return PetLinkUpdateOutcome::failed(std::current_exception());
    } catch (...) {
        return PetLinkUpdateOutcome::failed(std::current_exception());
    }
}

// Reads the library again instead of using the record it was given, whose id serves only to find
// the fresh entry. If the pet has disappeared in the meantime, nothing is redrawn. The active pet
// is activated again so that it shows the updated files.
void AppDelegate::refreshAfterPetLinkUpdate(const PetRecord& record) {
    const auto pets = availablePets(true);
    const auto fresh = std::ranges::find(pets, record.id, &PetRecord::id);
    if (fresh == pets.end()) {
        return;
    }
    if (activePetID && *activePetID == fresh->id) {
        activate(*fresh, false);
    }
    if (welcomeWindow && welcomeWindow->isVisible()) {
        renderPetLibrary(welcomeWindow.get(), pets);
    }
}

void AppDelegate::cleanupStalePetLinkStaging() {
    velvo::cleanupStalePetLinkStaging(petsDirectoryURL());
}

void AppDelegate::checkPetLinkUpdates(PetLinkUpdateCheck check) {
    if (!isPlayerMode) {
        return;
    }
    // Only a check the user asked for explains why it did nothing; the other kind returns silently
    // from the early exits below.
    const bool manual = check == PetLinkUpdateCheck::manual;
    const auto links = petLinkStateStore().read().links;
    if (links.empty()) {
        if (manual) {
            setPetLinkStatus(isPetLinkPaired() ? "还没有从账号安装的宠物"
                                               : PetLinkError::deviceUnpaired().errorDescription());
        }
        return;
    }
    if (isPetLinkBusy || isVideoProcessing) {
        if (manual) {
            setPetLinkStatus("正在处理上一个宠物，请稍候");
        }
        return;
    }
    // Set before the job is queued and cleared in finishPetLinkUpdateCheck, so another check or a
    // single update is refused for the whole time between.
    isPetLinkBusy = true;
    if (manual) {
        setPetLinkStatus("正在检查更新…");
    } else {
        updatePetLinkStatus();
    }
    QPointer<AppDelegate> weakSelf(this);
    petLinkQueue.async([weakSelf, links, check] {
        if (!weakSelf) {
            return;
        }
        AppDelegate* self = weakSelf.data();
        self->cleanupStalePetLinkStaging();
        PetLinkUpdateTally tally;
        // Works through the links read at the start, one after another. The empty progress
        // function means that no byte counts are reported; only the tally reaches the main thread.
        for (const auto& link : links) {
            tally.add(self->updatePetLink(link, {}));
        }
        platform::DispatchQueue::main().async([weakSelf, tally, check] {
            if (weakSelf) {
                weakSelf->finishPetLinkUpdateCheck(tally, check);
            }
        });
    });
}

void AppDelegate::finishPetLinkUpdateCheck(const PetLinkUpdateTally& tally,
                                           PetLinkUpdateCheck check) {
    // Cleared before the summary is shown, so account work started from the prompt below is not
    // turned away as busy.
    isPetLinkBusy = false;
    const auto summary = petLinkUpdateSummary(tally, check);
    if (summary.status) {
        setPetLinkStatus(*summary.status);
    } else {
        // With no summary text, the ordinary status is restored; otherwise the text set at the
        // start of a manual check would remain.
        updatePetLinkStatus();
    }
    if (summary.prompt == PetLinkAccountPrompt::open) {
        connectAccountPrompt();
    }
}

// Updates one pet at the user's request. It shares the busy flag with checkPetLinkUpdates, so the
// two exclude each other, but it reports progress and names its result instead of adding to a
// tally.
void AppDelegate::updateAccountPet(const PetLinkState& link, const std::string& name) {
    if (isPetLinkBusy || isVideoProcessing) {
        setPetLinkStatus("正在处理上一个操作，请稍候");
        return;
    }
    isPetLinkBusy = true;
    setPetLinkStatus(petLinkUpdateStartText(name));
    setPetLinkProgress(0);
    QPointer<AppDelegate> weakSelf(this);
    petLinkQueue.async([weakSelf, link, name] {
        if (!weakSelf) {
            return;
        }
        // Called from the job's thread and from the download workers; each report goes to the
        // main thread on its own.
        const auto report = [weakSelf, name](std::int64_t done, std::int64_t total) {
            // The view is computed on the reporting thread and captured by value, so the posted
            // block needs nothing from the download that may already have ended.
            const auto view = petLinkUpdateProgressView(name, done, total);
            platform::DispatchQueue::main().async([weakSelf, view] {
                if (weakSelf) {
                    weakSelf->setPetLinkProgress(view.fraction);
                    weakSelf->setPetLinkStatus(view.status);
                }
            });
        };
        const auto outcome = weakSelf->updatePetLink(link, report);
        platform::DispatchQueue::main().async([weakSelf, outcome, name] {
            if (weakSelf) {
                weakSelf->finishAccountPetUpdate(outcome, name);
            }
        });
    });
}

// Forbidden and failed clear the status and open an error dialog, since they need the user's
// attention. The other outcomes replace the status line only.
void AppDelegate::finishAccountPetUpdate(const PetLinkUpdateOutcome& outcome,
                                         const std::string& name) {
    isPetLinkBusy = false;
    hidePetLinkProgress();
    switch (outcome.kind) {
    case PetLinkUpdateOutcome::Kind::forbidden:
        setPetLinkStatus("");
        showError("无法更新桌宠", "这只桌宠已不属于当前账号。");
        break;
    case PetLinkUpdateOutcome::Kind::busy:
        setPetLinkStatus("“" + name + "”正在处理自定义动作，稍后会自动更新");
        break;
    case PetLinkUpdateOutcome::Kind::failed:
        setPetLinkStatus("");
        showError("无法更新桌宠", velvo::petLinkMessage(outcome.error));
        break;
    case PetLinkUpdateOutcome::Kind::updated:
        setPetLinkStatus("已更新“" + name + "”");
        break;
    case PetLinkUpdateOutcome::Kind::unchanged:
        setPetLinkStatus("“" + name + "”已是最新版本");
        break;
    }
}

} // namespace velvo
