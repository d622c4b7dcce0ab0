// The selected pet's detail pane in the library window's right card: its preview, name and
// state, the show, hide and remove buttons and the custom-action controls, and the small
// refreshes that keep it current without rebuilding the window.
#include "app/app_delegate.h"

#include "library_window/library_action_popup.h"
#include "library_window/library_label.h"
#include "library_window/library_pet_rules.h"
#include "library_window/library_window_style.h"
#include "library_window/pet_list_view.h"
#include "pet/pet_manifest_file.h"
#include "pet/pet_view.h"
#include "pet/pet_window.h"

#include <QPainter>
#include <QPointer>

namespace velvo {

using namespace library_style;

namespace {

QRect inCard(const QWidget* card, DesignFrame at) {
    return library_style::frame(card->height(), at.x, at.y, at.width, at.height);
}

LibraryLabel* addLabel(QWidget* parent, const std::string& text, DesignFrame at, const QFont& font,
                       const QColor& color, int lines = 1) {
    auto* label = new LibraryLabel(QString::fromStdString(text), font, color, lines,
                                   Qt::AlignLeft | Qt::AlignTop, parent);
    label->setGeometry(inCard(parent, at));
    return label;
}

// A rounded translucent panel behind the name and state.
class StateBackdrop : public QWidget {
public:
    explicit StateBackdrop(QWidget* parent) : QWidget(parent) {
        setAttribute(Qt::WA_TranslucentBackground);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QColor fill(255, 239, 225);
        fill.setAlphaF(0.8f);
        painter.setPen(Qt::NoPen);
        painter.setBrush(fill);
        painter.drawRoundedRect(QRectF(rect()), 18, 18);
    }
};

QColor stateColor(StateLineColor color) {
    return color == StateLineColor::warm ? petStateWarm : secondaryText;
}

// A manifest that cannot be loaded becomes an empty result, so the pane can still be built, with
// action names found without it.
std::optional<PetManifest> readManifest(const PetRecord& pet) {
    try {
        return loadPetManifest(pet.baseURL);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

} // namespace

// Asks for the list of pets again and does not use libraryPets, so a command sees a pet's present
// record, and gets an empty result if the pet has gone since the window was rendered.
std::optional<PetRecord> AppDelegate::selectedLibraryPet() {
    if (!librarySelectedPetID) {
        return std::nullopt;
    }
    for (PetRecord& pet : availablePets(true)) {
        if (pet.id == *librarySelectedPetID) {
            return std::move(pet);
        }
    }
    return std::nullopt;
}

// Without a pet given, the selected one supplies the manifest. Each call reads that manifest
// again, so code that needs many names should load it once, as renderSelectedPet does.
std::string AppDelegate::actionDisplayName(const std::string& actionID,
                                           const std::optional<PetRecord>& pet) {
    const std::optional<PetRecord> owner = pet ? pet : selectedLibraryPet();
    // The velvo:: prefix is needed: inside this class the bare name would find this method and not
    // the free function.
    return velvo::actionDisplayName(actionID, owner ? readManifest(*owner) : std::nullopt);
}

std::string AppDelegate::libraryOperationMessage(const std::optional<PetRecord>& pet) {
    return velvo::libraryOperationMessage(isVideoProcessing ? VideoJob::running : VideoJob::idle,
                                          videoProcessingMessage,
                                          pet ? pet->libraryWarning : std::nullopt);
}

// Fills an empty card that already has its size, and points the delegate's members at the new
// controls so that later updates can reach them. The chosen action is settled first because the
// preview, the popup and the restore button all depend on it.
void AppDelegate::renderSelectedPet(const PetRecord& pet, QWidget* card) {
    // A degraded pet is given no actions. The popup and the video button are then disabled, and
    // the manifest is not read for names.
    const std::vector<std::string> actionIDs =
        pet.isDegraded ? std::vector<std::string>{} : animationIDs(pet);
    const bool hidden = window && window->contentView() && window->contentView()->isPetHidden();
    const LibraryPetState state = libraryPetState(pet.id, activePetID, hidden);
    // Checks the remembered action against this pet's list, since it may come from an earlier
    // render. Preview and popup both use the result and so agree.
    librarySelectedActionID = selectedActionAfterRender(actionIDs, librarySelectedActionID);
    const VideoJob job = isVideoProcessing ? VideoJob::running : VideoJob::idle;

    // Created before the labels because Qt stacks later siblings on top. It spans y 286 to 372,
    // which takes in the name at 310 to 344 and the collection line at 348 to 364.
    auto* backdrop = new StateBackdrop(card);
    backdrop->setGeometry(inCard(card, {252, 286, 254, 86}));

    const auto collection = std::find_if(
        libraryCollections.begin(), libraryCollections.end(),
        [&](const PetLinkCollectionSummary& c) { return librarySelectedCollectionID == c.id; });
    if (collection != libraryCollections.end()) {
        addLabel(card, "主题集合  ·  " + std::to_string(collection->items.size()) + " 只",
                 {270, 348, 218, 16}, font(11, FontWeight::medium), collectionLine);
    }

    auto* preview = new ActionPreviewView(card);
    preview->setGeometry(inCard(card, {24, 90, 220, 250}));
    libraryActionPreview = preview;
    std::optional<LoadedAnimation> animation;
    if (librarySelectedActionID) {
        animation = previewAnimation(*librarySelectedActionID, pet);
    }
    // The still picture stands in when there is no chosen action or its animation cannot be had.
    if (animation) {
        preview->play(*animation);
    } else {
        preview->showFallback(cachedPetPreview(pet.baseURL));
    }

    addLabel(card, pet.name, {268, 310, 232, 34}, font(23, FontWeight::bold), ink);
    const PetStateLine line = petStateLine(state);
    libraryPetStateLabel = addLabel(card, line.text, {269, 283, 230, 22},
                                    font(13, FontWeight::medium), stateColor(line.color));

    LibraryButton* show = makeButton(showButtonTitle(state), &AppDelegate::showManagedPet, card,
                                     {268, 244, 218, 40}, LibraryButtonStyle::accent);
    show->setEnabled(pet.canActivate);
    if (!pet.canActivate) {
        show->setToolTip(
            QStringLiteral("当前动作清单和预览图均不可用；已保留数据，请先备份后修复。"));
    }
    libraryShowButton = show;

    LibraryButton* hide = makeButton("隐藏桌宠 1 小时", &AppDelegate::hideManagedPet, card,
                                     {268, 198, 218, 38}, LibraryButtonStyle::plain);
    hide->setEnabled(hideButtonEnabled(state, job));
    libraryHideButton = hide;

    addLabel(card, "自定义动作素材", {268, 156, 218, 22}, font(14, FontWeight::semibold), ink);

    auto* popup = new LibraryActionPopup(card);
    popup->setGeometry(inCard(card, {268, 120, 218, 30}));
    // Read once for the whole list. Calling the member actionDisplayName in the loop would load
    // the manifest again for every action.
    const std::optional<PetManifest> manifest =
        actionIDs.empty() ? std::nullopt : readManifest(pet);
    for (const std::string& id : actionIDs) {
        popup->addAction(actionMenuTitle(velvo::actionDisplayName(id, manifest),
                                         isActionCustomized(pet.baseURL, id)),
                         id);
    }
    if (librarySelectedActionID) {
        popup->selectAction(*librarySelectedActionID);
    }
    popup->setEnabled(!actionIDs.empty() && job == VideoJob::idle);
    QPointer<AppDelegate> weakSelf(this);
    // QComboBox emits activated only when the user picks an item, so the selectAction call above
    // does not trigger libraryActionChanged during the build.
    QObject::connect(popup, &QComboBox::activated, popup, [weakSelf] {
        if (weakSelf) {
            weakSelf->libraryActionChanged();
        }
    });
    libraryActionPopup = popup;

    LibraryButton* video = makeButton("选择视频替换…", &AppDelegate::chooseCustomVideo, card,
                                      {268, 76, 134, 36}, LibraryButtonStyle::accent);
    video->setEnabled(!actionIDs.empty() && job == VideoJob::idle);
    libraryVideoButton = video;

    libraryRestoreButton = makeButton("恢复原素材", &AppDelegate::restoreOriginalAction, card,
                                      {410, 76, 108, 36}, LibraryButtonStyle::plain);

    addLabel(card, "支持 MOV / MP4，最长 12 秒。透明或纯绿背景效果最佳；普通视频会保留原背景。",
             {268, 22, 236, 46}, font(11, FontWeight::regular), secondaryText, 2);

    const std::string message = libraryOperationMessage(pet);
    // The lower left is stacked tightly: this label takes y 8 to 44, the progress bar 44 to 48,
    // the remove button 48 to 82, and the preview starts at 90. A change to one height affects its
    // neighbours.
    LibraryLabel* status =
        addLabel(card, message, {24, 8, 220, 36}, font(11, FontWeight::medium), statusLine, 2);
    status->setToolTip(QString::fromStdString(message));
    libraryStatusLabel = status;

    auto* progress = new GardenProgressBar(card);
    progress->setGeometry(inCard(card, {24, 44, 220, 4}));
    progress->setIndeterminate(job == VideoJob::running);
    // Setting visibility explicitly matters even when it is false: Qt marks the widget, and
    // refreshLibraryDetail uses that mark to leave an idle bar hidden.
    progress->setVisible(job == VideoJob::running);
    libraryVideoProgressBar = progress;

    LibraryButton* remove = makeButton("移出我的桌宠", &AppDelegate::deleteSelectedManagedPet, card,
                                       {24, 48, 220, 34}, LibraryButtonStyle::plain);
    remove->setEnabled(job == VideoJob::idle);

    // Must come after the popup and the restore button are stored in their members, as it reads
    // the popup's current item to set the button.
    updateRestoreButton();
}

// Rebuilds the right card in place and leaves the window, the header and the left card alone. The
// records come from libraryPets, the copy taken at the last full render, so a pet added since then
// appears only after renderPetLibrary. Without a rendered window there is no card and nothing
// happens.
void AppDelegate::refreshLibraryDetail() {
    QWidget* card = libraryDetailView;
    if (!card) {
        return;
    }
    // The old preview is emptied first, because its widget lives on until the event loop deletes
    // it.
    if (libraryActionPreview) {
        libraryActionPreview->showFallback(std::nullopt);
    }
    // The old controls may be the sender of the running command: delete them later.
    for (QWidget* child : card->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        child->hide();
        // Detaching takes the old widget out of the card at once. With deleteLater alone it would
        // still be a child when the new controls are looked up below, and would be mixed up with
        // them.
        child->setParent(nullptr);
        child->deleteLater();
    }
    const auto collection = std::find_if(
        libraryCollections.begin(), libraryCollections.end(),
        [&](const PetLinkCollectionSummary& c) { return librarySelectedCollectionID == c.id; });
    const auto pet = std::find_if(libraryPets.begin(), libraryPets.end(),
                                  [&](const PetRecord& p) { return librarySelectedPetID == p.id; });
    // The same order of preference as in renderPetLibrary, so a refresh and a full render choose
    // the same pane.
    if (libraryShowsCollectionOverview && collection != libraryCollections.end()) {
        renderCollectionOverview(*collection, card, libraryPets);
    } else if (pet != libraryPets.end()) {
        renderSelectedPet(*pet, card);
    }
    // New controls of a card on screen are shown, except those the pane keeps hidden.
    for (QWidget* child : card->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        // Qt does not show children added to a parent that is already visible, so they are shown
        // here. The mark is set on widgets whose visibility was chosen explicitly, such as the
        // video progress bar, and those keep their choice.
        if (!child->testAttribute(Qt::WA_WState_ExplicitShowHide)) {
            child->show();
        }
    }
    // The selection may have been changed from outside the table, so the list is brought into
    // line. The cast gives null when the library was empty and no table was made.
    if (auto* table = qobject_cast<PetTableView*>(libraryPetTable.data())) {
        table->petModel()->setSelectedPetID(librarySelectedPetID);
        if (librarySelectedPetID) {
            if (const auto row = table->petModel()->rowOf(*librarySelectedPetID)) {
                table->selectRowQuietly(*row);
            }
        }
    }
    updateLibraryPreviewPlayback();
}

// Updates the state line and the two buttons in place, without a rebuild, so the preview and the
// popup's choice are not disturbed.
void AppDelegate::updateLibraryPetState() {
    const std::optional<PetRecord> pet = selectedLibraryPet();
    auto* stateLabel = qobject_cast<LibraryLabel*>(libraryPetStateLabel.data());
    // With no selected pet the old state text would be misleading, so it is blanked and hiding is
    // switched off.
    if (!pet) {
        if (stateLabel) {
            stateLabel->setText(QString());
        }
        if (libraryHideButton) {
            libraryHideButton->setEnabled(false);
        }
        return;
    }
    const bool hidden = window && window->contentView() && window->contentView()->isPetHidden();
    const LibraryPetState state = libraryPetState(pet->id, activePetID, hidden);
    const PetStateLine line = petStateLine(state);
    if (stateLabel) {
        stateLabel->setText(QString::fromStdString(line.text));
        stateLabel->setColor(stateColor(line.color));
    }
    if (libraryShowButton) {
        libraryShowButton->setText(QString::fromStdString(showButtonTitle(state)));
    }
    if (libraryHideButton) {
        libraryHideButton->setEnabled(
            hideButtonEnabled(state, isVideoProcessing ? VideoJob::running : VideoJob::idle));
    }
}

// Decides afresh from the popup's current item each time, so it must be called after anything that
// changes the item, the pet or the video job.
void AppDelegate::updateRestoreButton() {
    if (!libraryRestoreButton) {
        return;
    }
    const auto enabled = [&] {
        if (isVideoProcessing || !librarySelectedPetID || !libraryActionPopup) {
            return false;
        }
        const QVariant data = libraryActionPopup->currentData();
        // An empty popup has index -1, as with a degraded pet, and then there is nothing to
        // restore.
        if (libraryActionPopup->currentIndex() < 0 || data.typeId() != QMetaType::QString) {
            return false;
        }
        const std::optional<PetRecord> pet = selectedLibraryPet();
        return pet && canRestoreOriginalAction(pet->baseURL, data.toString().toStdString());
    }();
    libraryRestoreButton->setEnabled(enabled);
}

} // namespace velvo
