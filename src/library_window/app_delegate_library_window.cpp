// The library window: opening it, building its whole content (header, left card with the theme
// collections and the pet list, right card with the selected pet or a collection), its button
// and card styles, the cached pet pictures and its window notices.
#include "app/app_delegate.h"

#include "library_window/garden_background_view.h"
#include "library_window/library_card_view.h"
#include "library_window/library_label.h"
#include "library_window/library_window_style.h"
#include "library_window/pet_collection_card_view.h"
#include "library_window/pet_list_view.h"
#include "pet/pet_asset_file.h"
#include "pet/text_trimming.h"
#include "platform/files.h"

#include <QApplication>
#include <QPointer>
#include <sys/stat.h>

namespace velvo {

using namespace library_style;

namespace {

// Design frames count y upward from the parent's bottom edge, so the parent's height is needed to
// turn one into a Qt rectangle. In a card 420 high, a frame with y 380 and height 26 has its top
// 420 - 380 - 26 = 14 below the card's top. The parent must already have its size when this runs;
// resizing it later does not move the child.
QRect inParent(const QWidget* parent, DesignFrame frame) {
    return library_style::frame(parent->height(), frame.x, frame.y, frame.width, frame.height);
}

LibraryLabel* addLabel(QWidget* parent, const std::string& text, DesignFrame at, const QFont& font,
                       const QColor& color, int lines = 1,
                       Qt::Alignment alignment = Qt::AlignLeft | Qt::AlignTop) {
    auto* label =
        new LibraryLabel(QString::fromStdString(text), font, color, lines, alignment, parent);
    label->setGeometry(inParent(parent, at));
    return label;
}

} // namespace

// The parent owns the button through Qt, so the returned pointer is valid as long as that parent
// keeps it. A null action gives a button that does nothing when clicked. The result is returned so
// that callers can disable it, add a tooltip or remember it in a member.
LibraryButton* AppDelegate::makeButton(const std::string& title, void (AppDelegate::*action)(),
                                       QWidget* parent, DesignFrame frame,
                                       LibraryButtonStyle style) {
    auto* button = new LibraryButton(QString::fromStdString(title), style, parent);
    button->setGeometry(inParent(parent, frame));
    if (action) {
        // The weak pointer turns null when the delegate is destroyed, so a late click does
        // nothing. Passing the button as the context object also ends the connection together with
        // the button.
        QPointer<AppDelegate> weakSelf(this);
        QObject::connect(button, &QPushButton::clicked, button, [weakSelf, action] {
            if (weakSelf) {
                (weakSelf.data()->*action)();
            }
        });
    }
    return button;
}

// The card gets its geometry before the background hears of it. A root of another type still gets
// a working card, just without the shadow.
QWidget* AppDelegate::makeCard(QWidget* root, DesignFrame frame) {
    auto* card = new LibraryCardView(root);
    card->setGeometry(inParent(root, frame));
    if (auto* background = qobject_cast<GardenBackgroundView*>(root)) {
        background->addCardShadow(card);
    }
    return card;
}

// Looks the picture up by path, modification time and size, so a replaced pet.png gets a new key
// and is read again without any explicit invalidation. A missing, irregular or unreadable file
// gives an empty result, and that failure is not cached, so the next call tries again.
std::optional<QImage> AppDelegate::cachedPetPreview(const std::filesystem::path& directory) {
    const std::filesystem::path file = directory / "pet.png";
    struct stat status {};
    // lstat reports on the link itself, so a pet.png that is a symbolic link fails the
    // regular-file test here and never reaches the cache.
    if (::lstat(file.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) {
        return std::nullopt;
    }
    // Seconds since 2001-01-01, as the key has always been written.
    const double modified = static_cast<double>(status.st_mtim.tv_sec - 978307200) +
                            static_cast<double>(status.st_mtim.tv_nsec) / 1e9;
    // A 2048-byte file modified 60.5 seconds after that date gets a key ending in
    // "|60.500000|2048". The path is normalised first, so two spellings such as "a/./b" and "a/b"
    // share one entry.
    const QString key = QString::fromStdString(file.lexically_normal().string()) +
                        QStringLiteral("|%1|%2").arg(modified, 0, 'f', 6).arg(status.st_size);
    // The cache owns the object it points to and may drop it on a later insert, so callers get a
    // QImage of their own. QImage shares its pixels implicitly, which keeps that copy cheap.
    if (const QImage* cached = petPreviewImageCache.object(key)) {
        return *cached;
    }
    // Read as the pet window reads pictures: no link on the way, its size checked first.
    QImage image = loadPetAssetImage(directory, "pet.png");
    if (image.isNull()) {
        return std::nullopt;
    }
    // The cache takes ownership of the new QImage. The local one is returned, not the cached one,
    // because an insert may evict entries at once.
    petPreviewImageCache.insert(key, new QImage(image));
    return image;
}

// Brings the library up in a fixed order: create the window if there is none, settle which pet is
// selected, refresh the collections, render, then show. Outside player mode it does nothing. The
// window object is reused on later calls while its content is rebuilt each time, except during a
// video job.
void AppDelegate::showPetLibrary() {
    if (!isPlayerMode) {
        return;
    }
    if (welcomeWindow && isVideoProcessing) {
        // While a video job runs nothing is re-selected or rebuilt: the window only comes up.
        welcomeWindow->show();
        welcomeWindow->raise();
        welcomeWindow->activateWindow();
        if (libraryActionPreview) {
            libraryActionPreview->resume();
        }
        return;
    }
    if (!welcomeWindow) {
        QPointer<AppDelegate> weakSelf(this);
        // Wraps a member function into a callback that holds the delegate weakly, so a window
        // event arriving after the delegate is gone is ignored.
        auto call = [weakSelf](void (AppDelegate::*method)()) {
            return [weakSelf, method] {
                if (weakSelf) {
                    (weakSelf.data()->*method)();
                }
            };
        };
        welcomeWindow = std::make_unique<LibraryWindow>(LibraryWindow::Callbacks{
            .willClose = call(&AppDelegate::libraryWindowWillClose),
            .didMiniaturize = call(&AppDelegate::libraryWindowDidMiniaturize),
            .didDeminiaturize = call(&AppDelegate::libraryWindowDidChangeVisibility),
            .didChangeOcclusionState = call(&AppDelegate::libraryWindowDidChangeVisibility),
        });
        attachMainMenu(*welcomeWindow);
    }
    const std::vector<PetRecord> pets = availablePets(true);
    // An id counts only when it is set and its pet is in the list just read. A remembered id whose
    // pet has been removed is therefore treated like no id at all.
    const auto has = [&](const std::optional<std::string>& id) {
        return id && std::any_of(pets.begin(), pets.end(),
                                 [&](const PetRecord& pet) { return pet.id == *id; });
    };
    // A selection that is still listed is kept. Otherwise the active pet is taken, then the first
    // in the list, then none. With pets a and b, a remembered c and an active b, the result is b.
    if (!has(librarySelectedPetID)) {
        if (has(activePetID)) {
            librarySelectedPetID = activePetID;
        } else if (!pets.empty()) {
            librarySelectedPetID = pets.front().id;
        } else {
            librarySelectedPetID.reset();
        }
    }
    // Comes before the render, which reads libraryCollections and the fetching flag to lay out the
    // left card.
    refreshLibraryCollections(petLinkDefaultBase());
    renderPetLibrary(welcomeWindow.get(), pets);
    welcomeWindow->show();
    welcomeWindow->raise();
    welcomeWindow->activateWindow();
    if (libraryActionPreview) {
        libraryActionPreview->resume();
    }
}

// Builds a complete new widget tree off screen and hands it to the window at the end, so no
// half-built content is shown. On the way the delegate's pointers to labels, bars and the table
// are moved to the new widgets, which is how later status updates find them. A widget that is not
// a LibraryWindow is refused before any state changes.
void AppDelegate::renderPetLibrary(QWidget* libraryWindow, const std::vector<PetRecord>& pets) {
    auto* target = qobject_cast<LibraryWindow*>(libraryWindow);
    if (!target) {
        return;
    }
    // While this is set, the table's selection handler returns at once, so selecting a row during
    // the build cannot start a refresh of the half-built right card.
    isRenderingPetLibrary = true;
    // Table rows are turned back into pets by index into this copy, so it must hold the same pets
    // in the same order as the model filled below.
    libraryPets = pets;
    // The list is refilled by the buttons created in this pass, and updatePetLinkStatus later
    // switches all of them together.
    libraryAccountButtons.clear();

    auto* root = new GardenBackgroundView;
    // The size must be set before any child is placed, since each child's frame is computed from
    // the root's height.
    root->setFixedSize(libraryWindowWidth, libraryWindowHeight);

    std::vector<QWidget*> header{
        addLabel(root, "VELVO HOME", {34, 502, 260, 18}, font(12, FontWeight::semibold), eyebrow),
        addLabel(root, "我的桌宠", {32, 458, 280, 42}, font(30, FontWeight::bold),
                 library_style::title),
        addLabel(root, "管理、切换和定制你的桌面伙伴", {34, 432, 320, 22},
                 font(14, FontWeight::regular), library_style::subtitle)};
    LibraryButton* add = makeButton("从网页添加", &AppDelegate::addPetFromAccountPrompt, root,
                                    {510, 465, 132, 42}, LibraryButtonStyle::plain);
    libraryAccountButtons.emplace_back(add);
    LibraryLabel* status =
        addLabel(root, petLinkStatusMessage, {370, 440, 416, 18}, font(11, FontWeight::regular),
                 secondaryText, 1, Qt::AlignRight | Qt::AlignTop);
    libraryLinkStatusLabel = status;
    auto* bar = new GardenProgressBar(root);
    bar->setGeometry(inParent(root, {370, 432, 416, 6}));
    libraryLinkProgressBar = bar;
    makeButton("生成新桌宠", &AppDelegate::openCreateWebsite, root, {654, 465, 132, 42},
               LibraryButtonStyle::accent);

    QWidget* left = makeCard(root, {28, 20, 218, 420});
    QWidget* right = makeCard(root, {262, 20, 530, 420});
    libraryDetailView = right;
    // The subtitle's frame and the progress bar's reach into the cards' top edge; they stay in
    // front.
    for (QWidget* label : header) {
        label->raise();
    }
    bar->raise();

    // Left card, top: the theme collections.
    addLabel(left, "主题集合", {18, 380, 180, 26}, font(17, FontWeight::semibold), ink);
    addLabel(left, "把喜欢的桌宠放在一起", {18, 356, 180, 18}, font(12, FontWeight::regular),
             secondaryText);
    // The layout decides how many collections get a card. Its frames match libraryCollections by
    // index, so frame 0 belongs to collection 0, and collections past the last frame get no card
    // here.
    const LibraryLeftCardLayout layout = libraryLeftCardLayout(
        libraryCollections.size(),
        isFetchingLibraryCollections ? CollectionsFetch::running : CollectionsFetch::idle,
        pets.size());
    QPointer<AppDelegate> weakSelf(this);
    std::vector<PetLinkState> links;
    if (!layout.collectionCards.empty()) {
        // The store is read under its lock into a local copy, and the lock ends with this block,
        // before any pictures are loaded from disk. Without cards the store is not read.
        std::lock_guard lock(petLinkStateLock);
        links = readPetLinkStoreLocked().links;
    }
    // A card shows the picture of the first of its pets that is installed and listed.
    const auto cardPicture = [&](const PetLinkCollectionSummary& collection) {
        for (const auto& item : collection.items) {
            const auto link = std::find_if(links.begin(), links.end(), [&](const PetLinkState& s) {
                return s.petId == item.id;
            });
            if (link == links.end() || !linkedPetIsInstalled(*link)) {
                continue;
            }
            const auto pet = std::find_if(pets.begin(), pets.end(), [&](const PetRecord& p) {
                return p.id == link->localDirId;
            });
            if (pet == pets.end()) {
                continue;
            }
            // A pet whose picture cannot be loaded is passed over like one that is not installed,
            // so a later pet of the collection can still supply the card's picture.
            if (auto picture = cachedPetPreview(pet->baseURL)) {
                return picture;
            }
        }
        return std::optional<QImage>();
    };
    for (std::size_t index = 0; index < layout.collectionCards.size(); ++index) {
        const PetLinkCollectionSummary& collection = libraryCollections[index];
        std::string subtitle =
            collection.description ? trimmingWhitespaceAndNewlines(*collection.description) : "";
        // A description that is missing or only whitespace falls back to the count: a collection
        // of 3 items then reads "3 只桌宠".
        if (subtitle.empty()) {
            subtitle = std::to_string(collection.items.size()) + " 只桌宠";
        }
        // The click handler carries the index and not a reference to the collection, so nothing in
        // it dangles if libraryCollections changes while the card exists.
        const int position = static_cast<int>(index);
        auto* card = new PetCollectionCardView(
            QString::fromStdString(collection.title), QString::fromStdString(subtitle),
            cardPicture(collection), librarySelectedCollectionID == collection.id,
            [weakSelf, position] {
                if (weakSelf) {
                    weakSelf->selectCollection(position);
                }
            },
            left);
        card->setGeometry(inParent(left, layout.collectionCards[index]));
    }
    if (layout.collectionNote) {
        addLabel(left, *layout.collectionNote, layout.collectionNoteFrame,
                 font(libraryCollections.empty() ? 12 : 11, FontWeight::regular), secondaryText);
    }

    // Left card, bottom: the pets.
    addLabel(left, layout.petHeading, layout.petHeadingFrame, font(13, FontWeight::semibold),
             secondaryText);
    if (layout.emptyLibraryHint) {
        addLabel(left, *layout.emptyLibraryHint, layout.emptyLibraryHintFrame,
                 font(14, FontWeight::regular), secondaryText, 5, Qt::AlignCenter);
        // Clearing the pointer makes refreshLibraryDetail skip its table step.
        libraryPetTable = nullptr;
    } else {
        auto* table = new PetTableView(left);
        table->setGeometry(inParent(left, *layout.petList));
        table->setVerticalScrollBarPolicy(layout.scroller == PetListScroller::vertical
                                              ? Qt::ScrollBarAsNeeded
                                              : Qt::ScrollBarAlwaysOff);
        // The list draws on the same picture cache as the detail pane, so a picture loaded for one
        // serves the other.
        table->petModel()->setPictureProvider([weakSelf](const PetRecord& pet) {
            return weakSelf ? weakSelf->cachedPetPreview(pet.baseURL) : std::nullopt;
        });
        table->petModel()->setPets(pets);
        table->petModel()->setSelectedPetID(librarySelectedPetID);
        table->setRowSelectionGuard(
            [weakSelf](int) { return weakSelf && !weakSelf->isVideoProcessing; });
        // A new row sets the selected pet, leaves the collection overview and forgets the chosen
        // action, which belonged to the previous pet. Then only the right card is rebuilt; the
        // table that sent the signal stays alive. The bounds check covers row -1, meaning no
        // selection.
        table->setSelectionChangedHandler([weakSelf](int row) {
            if (!weakSelf || weakSelf->isRenderingPetLibrary || weakSelf->isVideoProcessing ||
                row < 0 || static_cast<std::size_t>(row) >= weakSelf->libraryPets.size()) {
                return;
            }
            const std::string& id = weakSelf->libraryPets[static_cast<std::size_t>(row)].id;
            if (weakSelf->librarySelectedPetID == id) {
                return;
            }
            weakSelf->librarySelectedPetID = id;
            weakSelf->libraryShowsCollectionOverview = false;
            weakSelf->librarySelectedActionID.reset();
            weakSelf->refreshLibraryDetail();
        });
        if (librarySelectedPetID) {
            if (const auto row = table->petModel()->rowOf(*librarySelectedPetID)) {
                table->selectRowQuietly(*row);
            }
        }
        libraryPetTable = table;
    }

    // The right card.
    const auto selectedCollection = std::find_if(
        libraryCollections.begin(), libraryCollections.end(),
        [&](const PetLinkCollectionSummary& c) { return librarySelectedCollectionID == c.id; });
    const auto selectedPet = std::find_if(pets.begin(), pets.end(), [&](const PetRecord& pet) {
        return librarySelectedPetID == pet.id;
    });
    // The overview wins only while its collection is still listed. If it has vanished, the
    // selected pet is shown instead, and the invitation below appears when there is no pet either.
    if (libraryShowsCollectionOverview && selectedCollection != libraryCollections.end()) {
        renderCollectionOverview(*selectedCollection, right, pets);
    } else if (selectedPet != pets.end()) {
        renderSelectedPet(*selectedPet, right);
    } else {
        const bool paired = isPetLinkPaired();
        addLabel(right, "让第一只桌宠入住吧", {70, 218, 390, 34}, font(24, FontWeight::bold), ink,
                 1, Qt::AlignHCenter | Qt::AlignTop);
        addLabel(right,
                 paired ? "去网页挑一只桌宠，点“安装到桌面”就会同步到这里"
                        : "在网页登录后生成设备配对码，再回到这里连接账号",
                 {70, 181, 390, 24}, font(14, FontWeight::regular), secondaryText, 1,
                 Qt::AlignHCenter | Qt::AlignTop);
        LibraryButton* button =
            paired ? makeButton("从网页添加", &AppDelegate::addPetFromAccountPrompt, right,
                                {195, 124, 140, 40}, LibraryButtonStyle::accent)
                   : makeButton("连接账号…", &AppDelegate::connectAccountPrompt, right,
                                {195, 124, 140, 40}, LibraryButtonStyle::accent);
        // This button joins the header's in the list, so it too is disabled while an account job
        // runs.
        libraryAccountButtons.emplace_back(button);
    }

    // From here the new tree is the window's content. The status call must follow the creation of
    // the widgets, because it fills the new label and bar and sets the account buttons from state
    // kept on the delegate.
    target->setContentView(root);
    updatePetLinkStatus();
    // The new pane's preview starts playing; a minimised or covered window keeps it still.
    updateLibraryPreviewPlayback();
    isRenderingPetLibrary = false;
}

// Stops the preview, then frees the cached pictures and animations and the widget tree. The window
// object and the selected ids stay, so the next showPetLibrary renders afresh with the same
// selection if it still exists.
void AppDelegate::libraryWindowWillClose() {
    if (libraryActionPreview) {
        libraryActionPreview->showFallback(std::nullopt);
    }
    petPreviewImageCache.clear();
    if (previewAnimationCache) {
        previewAnimationCache->clear();
    }
    if (welcomeWindow) {
        welcomeWindow->setContentView(nullptr);
    }
    libraryPets.clear();
}

// Only pauses, dropping no content or cache, so the window needs no rebuild when it comes back.
void AppDelegate::libraryWindowDidMiniaturize() {
    if (libraryActionPreview) {
        libraryActionPreview->pause();
    }
}

void AppDelegate::libraryWindowDidChangeVisibility() {
    updateLibraryPreviewPlayback();
}

} // namespace velvo
