// The library's actions on one pet: make it current, delete it, present a freshly installed one.
#include "app/app_delegate.h"
#include "pet/pet_settings.h"
#include "pet/pet_window.h"

#include "platform/dispatch.h"
#include "platform/log.h"

#include <QPointer>
#include <QUuid>
#include <algorithm>
#include <system_error>

namespace velvo {

namespace {

// Moves the pet directory out of the library in one rename, then removes it: a removal that
// fails half-way leaves no half-deleted pet behind. A directory that is already gone counts as
// removed.
std::error_code removePetDirectory(std::filesystem::path directory) {
    // "pets/mochi/" names the same folder as "pets/mochi".
    if (!directory.has_filename()) {
        directory = directory.parent_path();
    }
    const std::filesystem::path parent = directory.parent_path();
    const std::filesystem::path doomed =
        parent / (".deleted-pet-" +
                  QUuid::createUuid().toString(QUuid::WithoutBraces).toLower().toStdString());
    std::error_code error;
    if (std::filesystem::symlink_status(directory, error).type() ==
        std::filesystem::file_type::not_found) {
        return {};
    }
    std::filesystem::rename(directory, doomed, error);
    if (error) {
        return error;
    }
    std::error_code cleanup;
    std::filesystem::remove_all(doomed, cleanup);
    if (cleanup) {
        platform::systemLog("could not finish removing the deleted pet's folder " +
                            doomed.string() + ": " + cleanup.message());
    }
    return {};
}

} // namespace

void AppDelegate::activate(const PetRecord& pet, bool refreshLibrary) {
    if (!pet.canActivate) {
        return;
    }
    activePetID = pet.id;
    librarySelectedPetID = pet.id;
    PetSettings::standard().setActivePetID(pet.id);
    // A degraded pet shows its picture alone: its manifest is not to be trusted.
    showPet(pet.baseURL, this, !pet.isDegraded);
    if (refreshLibrary && welcomeWindow && welcomeWindow->isVisible()) {
        renderPetLibrary(welcomeWindow.get(), availablePets(true));
    }
}

void AppDelegate::deletePet(const PetRecord& pet) {
    const int answer = runAlert({.style = AlertStyle::warning,
                                 .messageText = "删除“" + pet.name + "”？",
                                 .informativeText = "这会从“我的宠物”中移除它。",
                                 .buttons = {"删除", "取消"}});
    if (answer != 0) {
        return;
    }
    // Held while the folder goes, so neither an account update nor a custom-action job can be
    // working in it meanwhile; a pet they hold is not removed.
    PetMutationGate::Claim claim = petMutationGate.claimCustomTransaction(pet.id);
    if (!claim) {
        showError("无法删除宠物",
                  "“" + pet.name + "”正在从账号更新或处理自定义动作，请稍后再删除。");
        return;
    }
    if (const std::error_code error = removePetDirectory(pet.baseURL)) {
        showError("无法删除宠物", error.message());
        return;
    }
    claim.release();

    if (!activePetID) {
        const std::vector<PetRecord> pets = availablePets(true);
        librarySelectedPetID =
            pets.empty() ? std::nullopt : std::optional<std::string>(pets.front().id);
        showPetLibrary();
        return;
    }
    if (*activePetID != pet.id) {
        librarySelectedPetID = activePetID;
        showPetLibrary();
        return;
    }

    activePetID.reset();
    PetSettings::standard().setActivePetID(std::nullopt);
    const std::vector<PetRecord> pets = availablePets(true);
    const auto next = std::find_if(
        pets.begin(), pets.end(), [](const PetRecord& candidate) { return candidate.canActivate; });
    if (next != pets.end()) {
        librarySelectedPetID = next->id;
        activate(*next, true);
        return;
    }
    librarySelectedPetID.reset();
    if (window) {
        window->setContentView(nullptr);
        window->hide();
        // The window may be the one whose code is running now.
        window.release()->deleteLater();
    }
    showPetLibrary();
}

void AppDelegate::presentImportedPet(const PetRecord& pet) {
    if (isVideoProcessing) {
        // The custom-action queue serves as a barrier: the job runs after every queued
        // custom-action job and only hops back to the main thread.
        QPointer<AppDelegate> weakSelf(this);
        const std::string petID = pet.id;
        videoProcessingQueue.async([weakSelf, petID] {
            platform::DispatchQueue::main().async([weakSelf, petID] {
                if (!weakSelf) {
                    return;
                }
                const std::vector<PetRecord> pets = weakSelf->availablePets(true);
                const auto found =
                    std::find_if(pets.begin(), pets.end(),
                                 [&](const PetRecord& candidate) { return candidate.id == petID; });
                if (found != pets.end()) {
                    weakSelf->presentImportedPet(*found);
                }
            });
        });
        return;
    }
    librarySelectedPetID = pet.id;
    activate(pet, false);
    showPetLibrary();
}

} // namespace velvo
