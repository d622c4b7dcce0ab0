// The library window's custom-video flow: choosing a movie for an action, the confirmations,
// the replace or restore job on the one serial video queue with the pet claimed in the mutation
// gate, the busy state meanwhile, and the result in the status line or an alert.
#include "app/app_delegate.h"

#include "library_window/library_pet_rules.h"

#include <QPointer>
#include <exception>

namespace velvo {

namespace {

enum class VideoJobKind { replace, restore };

// Gives nothing for a missing popup, for no selection and for an item whose data is not a string;
// both callers then stop without a message.
std::optional<std::string> popupActionID(const QComboBox* popup) {
    if (!popup || popup->currentIndex() < 0) {
        return std::nullopt;
    }
    const QVariant data = popup->currentData();
    // The type is checked first because QVariant would convert other values too: the number 3
    // would come back as the text "3".
    if (data.typeId() != QMetaType::QString) {
        return std::nullopt;
    }
    return data.toString().toStdString();
}

std::string quoted(const std::string& name) {
    return "“" + name + "”";
}

} // namespace

void AppDelegate::setVideoFilePickerForTesting(std::unique_ptr<VideoFilePicker> picker) {
    // A picker set here is kept, since chooseCustomVideo() makes the dialog one only when there is
    // none. Passing null brings the dialog back on the next use.
    videoFilePicker_ = std::move(picker);
}

// Called with true before a job is queued and with false from finishVideoJob(). The two fields are
// set before any text or control is refreshed, and each widget is checked by itself because it may
// not exist at that moment.
void AppDelegate::setVideoProcessingState(bool processing, const std::string& message) {
    isVideoProcessing = processing;
    videoProcessingMessage = message;
    if (libraryVideoButton) {
        libraryVideoButton->setEnabled(!processing);
    }
    if (libraryActionPopup) {
        libraryActionPopup->setEnabled(!processing);
    }
    const std::string text = libraryOperationMessage(selectedLibraryPet());
    if (libraryStatusLabel) {
        libraryStatusLabel->setText(QString::fromStdString(text));
        libraryStatusLabel->setToolTip(QString::fromStdString(text));
    }
    // A job of seconds shows that it is running; the converter tells no share done.
    if (libraryVideoProgressBar) {
        libraryVideoProgressBar->setIndeterminate(processing);
        libraryVideoProgressBar->setVisible(processing);
    }
    if (processing) {
        if (libraryRestoreButton) {
            libraryRestoreButton->setEnabled(false);
        }
    } else {
        // The restore button is not simply switched on again after a job; updateRestoreButton()
        // decides its state.
        updateRestoreButton();
    }
    updateLibraryPetState();
}

void AppDelegate::chooseCustomVideo() {
    if (isVideoProcessing || !welcomeWindow) {
        return;
    }
    const std::optional<PetRecord> pet = selectedLibraryPet();
    if (!pet) {
        return;
    }
    const std::optional<std::string> action = popupActionID(libraryActionPopup);
    if (!action) {
        return;
    }
    // This early check only spares the user the file dialog. It claims nothing, so
    // confirmVideoReplacement() has to ask the gate again.
    if (petMutationGate.isPetLinkUpdating(pet->id)) {
        setPetLinkStatus(quoted(pet->name) + "正在从账号更新，请稍后再替换动作");
        return;
    }
    if (!videoFilePicker_) {
        videoFilePicker_ = std::make_unique<DialogVideoFilePicker>();
    }
    QPointer<AppDelegate> weakSelf(this);
    const std::optional<std::filesystem::path> movie = videoFilePicker_->chooseVideo(
        welcomeWindow.get(), "为" + quoted(actionDisplayName(*action, std::nullopt)) + "选择视频",
        "选择并替换");
    // No movie means that the dialog was cancelled. The weak pointer covers this object going away
    // while the dialog was open.
    if (movie && weakSelf) {
        confirmVideoReplacement(*movie, *pet, *action);
    }
}

void AppDelegate::confirmVideoReplacement(const std::filesystem::path& videoURL,
                                          const PetRecord& pet, const std::string& action) {
    const std::string name = actionDisplayName(action, std::nullopt);
    const int answer = runAlert({
        .style = AlertStyle::informational,
        .messageText = "用这个视频替换" + quoted(name) + "？",
        .informativeText = "会在本机截取最长 12 秒并生成动作帧。透明或纯绿背景会自动处理；"
                           "普通视频会保留背景。原素材会备份，可随时恢复。",
        .buttons = {"开始替换", "取消"},
    });
    // 0 is the first button, the one that goes ahead. Any other answer leaves before the pet is
    // claimed, so there is nothing to release.
    if (answer != 0) {
        return;
    }
    // An account update may have begun while the dialogs were open, so the claim can fail despite
    // the earlier check. Once it succeeds, the queued job must release it with
    // endCustomTransaction().
    if (!petMutationGate.beginCustomTransaction(pet.id)) {
        setPetLinkStatus(quoted(pet.name) + "正在从账号更新，请稍后再替换动作");
        return;
    }
    setVideoProcessingState(true, "正在处理 " + videoURL.filename().string() + "…");

    QPointer<AppDelegate> weakSelf(this);
    AppDelegate* self = this;
    videoProcessingQueue.async([weakSelf, self, videoURL, pet, action, name] {
        // The exception is stored instead of leaving the block; otherwise neither the result would
        // be posted nor the pet released. The pointer also carries it to the main queue, where it
        // is reported.
        std::exception_ptr failure;
        int frames = 0;
        try {
            frames = self->replaceAction(action, pet, videoURL);
        } catch (...) {
            failure = std::current_exception();
        }
        platform::DispatchQueue::main().async([weakSelf, failure, frames, pet, name] {
            if (weakSelf) {
                weakSelf->finishVideoJob(pet.id, failure,
                                         {.failureTitle = "无法替换动作视频",
                                          .fallbackError = "视频处理失败，原动作素材没有被改动。",
                                          .doneMessage = "已替换" + quoted(name) + "，共 " +
                                                         std::to_string(frames) + " 帧"});
            }
        });
        // After the post: an account update waiting for this pet may go ahead now.
        self->petMutationGate.endCustomTransaction(pet.id);
    });
}

void AppDelegate::finishVideoJob(const std::string& petID, const std::exception_ptr& failure,
                                 const VideoJobReport& report) {
    if (failure) {
        // The busy state ends before the alert appears, with an empty message so that the status
        // line no longer speaks of a running job.
        setVideoProcessingState(false, "");
        try {
            // Rethrowing is the way to reach the stored exception's own text; one that is not a
            // std::exception has none, so the caller's fallback text is shown.
            std::rethrow_exception(failure);
        } catch (const std::exception& error) {
            showError(report.failureTitle, error.what());
        } catch (...) {
            showError(report.failureTitle, report.fallbackError);
        }
        return;
    }
    setVideoProcessingState(false, report.doneMessage);
    // The active pet is activated again from a newly read record, because the one the job was
    // given dates from before its files changed. Other pets need no such step.
    if (activePetID == petID) {
        for (const PetRecord& fresh : availablePets(true)) {
            if (fresh.id == petID) {
                activate(fresh, false);
                break;
            }
        }
    }
    showPetLibrary();
}

void AppDelegate::restoreOriginalAction() {
    if (isVideoProcessing) {
        return;
    }
    const std::optional<PetRecord> pet = selectedLibraryPet();
    if (!pet) {
        return;
    }
    const std::optional<std::string> action = popupActionID(libraryActionPopup);
    if (!action) {
        return;
    }
    // Used twice: before the question is asked, and again if an update claims the pet while the
    // question is open.
    const std::string refusal = quoted(pet->name) + "正在从账号更新，请稍后再恢复原素材";
    if (petMutationGate.isPetLinkUpdating(pet->id)) {
        setPetLinkStatus(refusal);
        return;
    }
    const std::string name = actionDisplayName(*action, std::nullopt);
    const int answer = runAlert({
        .style = AlertStyle::warning,
        .messageText = "恢复" + quoted(name) + "的原素材？",
        .informativeText = "当前自定义视频会被移除。",
        .buttons = {"恢复", "取消"},
    });
    if (answer != 0) {
        return;
    }
    // Claimed only after the user agreed, so a cancelled restore does not hold up an account
    // update.
    if (!petMutationGate.beginCustomTransaction(pet->id)) {
        setPetLinkStatus(refusal);
        return;
    }
    setVideoProcessingState(true, "正在恢复原素材…");

    QPointer<AppDelegate> weakSelf(this);
    AppDelegate* self = this;
    // The queued job outlives this call, so the pet and the action are copied out of their
    // optionals for it.
    const PetRecord chosen = *pet;
    const std::string actionID = *action;
    videoProcessingQueue.async([weakSelf, self, chosen, actionID, name] {
        std::exception_ptr failure;
        try {
            self->restoreAction(actionID, chosen);
        } catch (...) {
            failure = std::current_exception();
        }
        platform::DispatchQueue::main().async([weakSelf, failure, chosen, name] {
            if (weakSelf) {
                weakSelf->finishVideoJob(chosen.id, failure,
                                         {.failureTitle = "无法恢复原素材",
                                          .fallbackError = "没有找到可恢复的原始动作素材。",
                                          .doneMessage = "已恢复" + quoted(name)});
            }
        });
        // Reached after success and failure alike, since the catch above takes every exception,
        // and only once the result has been posted.
        self->petMutationGate.endCustomTransaction(chosen.id);
    });
}

} // namespace velvo
