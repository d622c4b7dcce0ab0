// The account link as the user meets it on the main thread: the status line and progress bar,
// pairing, and the install of the pet picked on the web. Each job runs on the account queue and
// reports back with one dispatch to the main queue.
#include "account_link/pet_link_progress_text.h"
#include "account_link/pet_pair_input.h"
#include "app/app_delegate.h"

#include <QPointer>
#include <algorithm>
#include <exception>

namespace velvo {

namespace {

// Shown in the status line by refusePetLinkJobWhileBusy, so a refused request gets an answer
// without a blocking alert.
constexpr std::string_view busyText = "正在处理上一个操作，请稍候";

std::string exceptionMessage(const std::exception_ptr& error) {
    return petLinkMessage(error);
}

} // namespace

// Marks a link job as running or finished, then refreshes the status through updatePetLinkStatus.
// Each starter here sets it before queueing work, and the matching finish method clears it first.
void AppDelegate::setPetLinkBusy(bool busy) {
    isPetLinkBusy = busy;
    updatePetLinkStatus();
}

// Returns true when the caller must give up, after replacing the status text with the busy notice.
// Video processing blocks link jobs too, although it has its own flag. This only tests the flags;
// the caller still has to call setPetLinkBusy(true) before it queues its job.
bool AppDelegate::refusePetLinkJobWhileBusy() {
    if (!isPetLinkBusy && !isVideoProcessing) {
        return false;
    }
    setPetLinkStatus(std::string(busyText));
    return true;
}

// Parses the input, pairs on the account queue and hands the outcome to finishPairing on the main
// queue. Exactly one of reply and error is filled: an exception cannot cross queues by itself, so
// it travels as an exception_ptr.
void AppDelegate::connectAccount(const std::string& pairInput) {
    // Bad input is answered before anything else, even while a job runs.
    const std::optional<PetPairIntent> intent = parsePetPairIntent(pairInput);
    if (!intent) {
        showError("无法连接账号", PetLinkError::invalidPairInput().errorDescription());
        return;
    }
    if (refusePetLinkJobWhileBusy()) {
        return;
    }
    // Pairing always goes to the default base, never to one an earlier pairing stored.
    const std::string serverBase = petLinkDefaultBase();
    setPetLinkBusy(true);
    setPetLinkStatus("正在连接账号…");
    // A QPointer turns null once its QObject is destroyed, so the report posted to the main queue
    // is dropped if the delegate is gone by then.
    QPointer<AppDelegate> weakSelf(this);
    petLinkQueue.async(
        [this, weakSelf, code = intent->code, target = intent->targetPetId, serverBase] {
            std::optional<PetLinkPairResponse> reply;
            std::exception_ptr error;
            try {
                reply = pairDevice(code, serverBase);
            } catch (...) {
                error = std::current_exception();
            }
            platform::DispatchQueue::main().async([weakSelf, reply, error, target, serverBase] {
                if (weakSelf) {
                    weakSelf->finishPairing(reply, error, target, serverBase);
                }
            });
        });
}

void AppDelegate::finishPairing(const std::optional<PetLinkPairResponse>& reply,
                                const std::exception_ptr& error,
                                const std::optional<std::string>& linkTarget,
                                const std::string& serverBase) {
    // Must come before syncAccountPet below: installAccountPet refuses to start while the flag is
    // set, so a pairing that still counted as running would block its own install.
    setPetLinkBusy(false);
    if (error || !reply) {
        setPetLinkStatus("");
        showError("无法连接账号", exceptionMessage(error));
        return;
    }
    // The pet named in the server's reply wins over the one in the pasted link. With "a" in the
    // link and "b" in the reply, "b" is installed; the link counts only when the reply names none.
    const std::optional<std::string> target = reply->targetPetId ? reply->targetPetId : linkTarget;
    if (!target) {
        // Pairing without a pet is a success, not an error. The user is sent to the web page to
        // choose one, and an open welcome window is redrawn from a fresh scan.
        setPetLinkStatus("账号已连接；请在网页选择桌宠并点击“在客户端安装”");
        if (welcomeWindow && welcomeWindow->isVisible()) {
            renderPetLibrary(welcomeWindow.get(), availablePets(true));
        }
        return;
    }
    // Only pets listed in the pairing reply can be installed. A target missing from that list ends
    // in an alert, and the pairing itself is not undone here.
    const auto found =
        std::find_if(reply->pets.begin(), reply->pets.end(),
                     [&](const PetLinkPetSummary& pet) { return pet.id == *target; });
    if (found == reply->pets.end()) {
        setPetLinkStatus("");
        showError("无法同步桌宠", "这只桌宠不在当前账号中，或桌宠包尚未准备完成。");
        return;
    }
    syncAccountPet(*found, serverBase);
}

void AppDelegate::syncAccountPet(const PetLinkPetSummary& pet, const std::string& serverBase) {
    const std::string name = usablePetName(pet.name, "未命名桌宠");
    const PetLinkStore store = petLinkStateStore().read();
    const auto link =
        std::find_if(store.links.begin(), store.links.end(),
                     [&](const PetLinkState& state) { return state.petId == pet.id; });
    // The end() test must come first, as it guards the dereference. A stored link alone is not
    // enough: if its pet is no longer installed, the code falls through to a full install.
    if (link != store.links.end() && linkedPetIsInstalled(*link)) {
        updateAccountPet(*link, name);
        return;
    }
    installAccountPet(pet.id, serverBase);
}

void AppDelegate::installAccountPet(const std::string& petId, const std::string& serverBase) {
    // Checked again although pairing has just ended, because video processing may have begun in
    // the meantime.
    if (refusePetLinkJobWhileBusy()) {
        return;
    }
    setPetLinkBusy(true);
    setPetLinkStatus("正在下载桌宠…");
    setPetLinkProgress(0);
    runPetInstallJob(petId, serverBase, PetInstallPurpose::install, {});
}

// Shared by installs and updates; purpose selects the texts and the final step. It does not test
// or set the busy flag, so the caller must have done both, while finishPetInstall clears it. The
// name is used only for updates, which is why an install passes an empty one.
void AppDelegate::runPetInstallJob(const std::string& petId, const std::string& serverBase,
                                   PetInstallPurpose purpose, const std::string& name) {
    QPointer<AppDelegate> weakSelf(this);
    petLinkQueue.async([this, weakSelf, petId, serverBase, purpose, name] {
        const PetLinkDownloadProgress progress =
            [weakSelf, purpose, name](std::int64_t received, std::optional<std::int64_t> total,
                                      double speed) {
                PetLinkDownloadProgressDisplay display =
                    petLinkDownloadProgressDisplay(received, total, speed);
                // An update replaces the ready-made download text with the pet's name and a
                // rounded percentage: a fraction of 0.426 gives 43%.
                if (purpose == PetInstallPurpose::update) {
                    const long percent = std::lround(display.fraction * 100);
                    display.text = "正在更新“" + name + "”… " + std::to_string(percent) + "%";
                }
                platform::DispatchQueue::main().async([weakSelf, display] {
                    if (weakSelf) {
                        weakSelf->setPetLinkProgress(display.fraction);
                        weakSelf->setPetLinkStatus(display.text);
                    }
                });
            };
        std::optional<PetRecord> installed;
        std::exception_ptr error;
        try {
            installed = installPet(petId, serverBase, progress);
        } catch (const std::exception& caught) {
            // Saved before the pairing is handled, so the user is still told about the original
            // failure.
            error = std::current_exception();
            // Forgetting a refused pairing touches the credential store: done here, off the
            // main thread.
            handlePetLinkAuthFailure(caught);
        } catch (...) {
            error = std::current_exception();
        }
        platform::DispatchQueue::main().async([weakSelf, installed, error, purpose, name] {
            if (weakSelf) {
                weakSelf->finishPetInstall(installed, error, purpose, name);
            }
        });
    });
}

void AppDelegate::finishPetInstall(const std::optional<PetRecord>& installed,
                                   const std::exception_ptr& error, PetInstallPurpose purpose,
                                   const std::string& name) {
    // Released on success and failure alike, and before showError, whose alert blocks; otherwise
    // the job would still count as running while the alert is open.
    setPetLinkBusy(false);
    hidePetLinkProgress();
    if (error || !installed) {
        setPetLinkStatus("");
        showError(purpose == PetInstallPurpose::install ? "无法添加宠物" : "无法更新桌宠",
                  exceptionMessage(error));
        return;
    }
    // The library's own record of the pet, as a fresh scan reads it.
    const std::vector<PetRecord> pets = availablePets(true);
    const auto found = std::find_if(pets.begin(), pets.end(),
                                    [&](const PetRecord& pet) { return pet.id == installed->id; });
    // If the scan does not list the pet, the record returned by the install is used instead.
    const PetRecord& pet = found != pets.end() ? *found : *installed;
    if (purpose == PetInstallPurpose::update) {
        setPetLinkStatus("已更新“" + name + "”");
        // An updated pet is shown anew only when it is the one on the desktop.
        if (activePetID == pet.id && pet.canActivate) {
            activate(pet, true);
        }
        return;
    }
    setPetLinkStatus("已添加“" + installed->name + "”");
    presentImportedPet(pet);
}

} // namespace velvo
