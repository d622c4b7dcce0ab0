// The theme collections of the library window: their background fetch and its result, a card's
// selection, the overview in the right card with its apply button, and the carousel that makes
// the collection's pets current in turn while its missing pets are installed in the background.
#include "app/app_delegate.h"

#include "library_window/collection_items.h"
#include "library_window/library_label.h"
#include "library_window/library_window_style.h"
#include "library_window/pet_collection_card_view.h"
#include "pet/text_trimming.h"

#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace velvo {

using namespace library_style;

namespace {

// The conversion uses the parent's height, so the parent must have its final size before its
// children are placed.
QRect inParent(const QWidget* parent, DesignFrame frame) {
    return library_style::frame(parent->height(), frame.x, frame.y, frame.width, frame.height);
}

LibraryLabel* addLabel(QWidget* parent, const std::string& text, DesignFrame at, const QFont& font,
                       const QColor& color, int lines = 1) {
    auto* label = new LibraryLabel(QString::fromStdString(text), font, color, lines,
                                   Qt::AlignLeft | Qt::AlignTop, parent);
    label->setGeometry(inParent(parent, at));
    return label;
}

// The warm rounded panel behind the overview's heading.
class OverviewBackdrop : public QWidget {
public:
    explicit OverviewBackdrop(QWidget* parent) : QWidget(parent) {
        setAttribute(Qt::WA_TranslucentBackground);
        // Mouse events pass through to whatever lies beneath, so the decoration takes no clicks.
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QColor fill(255, 239, 225);
        fill.setAlphaF(0.9f);
        QPainterPath path;
        path.addRoundedRect(QRectF(rect()), 20, 20);
        painter.fillPath(path, fill);
    }
};

// A picture scaled up or down to fit, keeping its proportions, centred.
class FittedPicture : public QWidget {
public:
    FittedPicture(QImage picture, QWidget* parent) : QWidget(parent), picture_(std::move(picture)) {
        setAttribute(Qt::WA_TranslucentBackground);
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        // A 260 by 122 picture in a 130 by 122 area shrinks to 130 by 61 and starts 30.5 below the
        // top edge.
        const QSizeF fitted =
            picture_.deviceIndependentSize().scaled(QSizeF(size()), Qt::KeepAspectRatio);
        const QPointF origin((width() - fitted.width()) / 2, (height() - fitted.height()) / 2);
        painter.drawImage(QRectF(origin, fitted), picture_);
    }

private:
    QImage picture_;
};

} // namespace

std::chrono::milliseconds AppDelegate::defaultCollectionCarouselInterval() {
    if (const char* value = std::getenv("VELVO_COLLECTION_SWITCH_MS")) {
        char* end = nullptr;
        const long milliseconds = std::strtol(value, &end, 10);
        // The whole value must be a number from 100 to 3,600,000. "250" gives 250 ms, while
        // "250ms" (text left over) and "50" (too small) both fall back to fifteen seconds.
        if (end != value && *end == '\0' && milliseconds >= 100 && milliseconds <= 3'600'000) {
            return std::chrono::milliseconds(milliseconds);
        }
    }
    return std::chrono::seconds(15);
}

// Each call reads the store anew under the lock and searches its own copy once the lock is
// released, so two lookups in a row may see different states of the store.
std::optional<PetLinkState> AppDelegate::collectionItemLink(const std::string& petId) {
    PetLinkStore store;
    {
        std::lock_guard lock(petLinkStateLock);
        store = readPetLinkStoreLocked();
    }
    const auto link = std::find_if(store.links.begin(), store.links.end(),
                                   [&](const PetLinkState& state) { return state.petId == petId; });
    return link == store.links.end() ? std::nullopt : std::optional<PetLinkState>(*link);
}

// Works out the installed pets at the time of the call by giving the shared rule two lookups: the
// link of an item, and whether that link's pet is installed. Nothing is remembered, so callers ask
// again after an install.
std::vector<std::string>
AppDelegate::collectionInstalledPetIDs(const PetLinkCollectionSummary& collection) {
    return velvo::collectionInstalledPetIDs(
        collection, [this](const std::string& id) { return collectionItemLink(id); },
        [this](const PetLinkState& link) { return linkedPetIsInstalled(link); });
}

void AppDelegate::refreshLibraryCollections(const std::string& serverBase) {
    if (isFetchingLibraryCollections || !isPetLinkPaired()) {
        return;
    }
    // applyLibraryCollectionsResult() clears this flag on the main queue, for a list and for an
    // error alike. Until then further calls return at once, so fetches do not pile up.
    isFetchingLibraryCollections = true;
    QPointer<AppDelegate> weakSelf(this);
    AppDelegate* self = this;
    petLinkQueue.async([weakSelf, self, serverBase] {
        // Starts out as an error, so a result that was never filled in could not pass for an empty
        // list of collections.
        std::variant<std::vector<PetLinkCollectionSummary>, PetLinkError> result =
            PetLinkError::malformedResponse();
        try {
            result = self->fetchAccountCollections(serverBase);
        } catch (const PetLinkError& error) {
            result = error;
        } catch (const std::exception& error) {
            result = PetLinkError::networkUnavailable(error.what());
        }
        platform::DispatchQueue::main().async([weakSelf, result = std::move(result)]() mutable {
            if (weakSelf) {
                weakSelf->applyLibraryCollectionsResult(std::move(result));
            }
        });
    });
}

void AppDelegate::applyLibraryCollectionsResult(
    std::variant<std::vector<PetLinkCollectionSummary>, PetLinkError> result) {
    // Cleared before the error check, or one failed fetch would block all later ones. On an error
    // the previous list and selection stay as they are.
    isFetchingLibraryCollections = false;
    if (std::holds_alternative<PetLinkError>(result)) {
        // Kept quiet: the next showing of the window fetches again.
        return;
    }
    libraryCollections = std::move(std::get<0>(result));
    const auto named = [&](const std::optional<std::string>& id) {
        return id && std::any_of(libraryCollections.begin(), libraryCollections.end(),
                                 [&](const PetLinkCollectionSummary& c) { return c.id == *id; });
    };
    // A selection that is still in the new list is kept. Otherwise the first collection is taken,
    // unless a carousel is running: with A and B fetched, the selected C gone and B's carousel
    // running, B is chosen. An empty list leaves the old id in place.
    if (!named(librarySelectedCollectionID) && !libraryCollections.empty()) {
        auto chosen = libraryCollections.begin();
        if (collectionCarouselTimer) {
            const auto running = std::find_if(libraryCollections.begin(), libraryCollections.end(),
                                              [&](const PetLinkCollectionSummary& c) {
                                                  // The running carousel records its collection's
                                                  // title and not its id, so the match is made by
                                                  // title.
                                                  return c.title == collectionCarouselTitle;
                                              });
            if (running != libraryCollections.end()) {
                chosen = running;
            }
        }
        librarySelectedCollectionID = chosen->id;
    }
    if (welcomeWindow && welcomeWindow->isVisible()) {
        renderPetLibrary(welcomeWindow.get(), availablePets(true));
    }
}

void AppDelegate::selectCollection(int index) {
    // The negative check must come before the cast, which would turn -1 into a huge position.
    if (isRenderingPetLibrary || index < 0 ||
        static_cast<std::size_t>(index) >= libraryCollections.size()) {
        return;
    }
    const PetLinkCollectionSummary& collection =
        libraryCollections[static_cast<std::size_t>(index)];
    librarySelectedCollectionID = collection.id;
    libraryShowsCollectionOverview = true;
    // When none of the collection's pets is installed, the pet selected before stays selected.
    if (const auto ids = collectionInstalledPetIDs(collection); !ids.empty()) {
        librarySelectedPetID = ids.front();
    }
    if (welcomeWindow && welcomeWindow->isVisible()) {
        renderPetLibrary(welcomeWindow.get(), availablePets(true));
    }
}

void AppDelegate::renderCollectionOverview(const PetLinkCollectionSummary& collection,
                                           QWidget* card, const std::vector<PetRecord>& pets) {
    // The overview has no action preview; with this pointer null, updateLibraryPreviewPlayback()
    // returns without doing anything.
    libraryActionPreview = nullptr;
    const std::vector<PetRecord> shown = collectionOverviewPets(
        collection, [this](const std::string& id) { return collectionItemLink(id); },
        [this](const PetLinkState& link) { return linkedPetIsInstalled(link); }, pets);
    // Being current is judged by title, the same value startCollectionCarousel() records.
    const bool isCurrent = collection.title == collectionCarouselTitle;

    auto* backdrop = new OverviewBackdrop(card);
    backdrop->setGeometry(inParent(card, {24, 246, 482, 146}));
    addLabel(card, "主题集合  ·  " + std::to_string(collection.items.size()) + " 只桌宠",
             {46, 356, 250, 16}, font(11, FontWeight::medium), collectionLine);
    addLabel(card, collection.title, {44, 320, 280, 32}, font(25, FontWeight::bold), ink);
    // A description of nothing but whitespace trims to empty and gets the stock sentence, just
    // like a missing one.
    std::string description =
        collection.description ? trimmingWhitespaceAndNewlines(*collection.description) : "";
    if (description.empty()) {
        description = "在柔软的时光里，遇见最治愈的陪伴。";
    }
    addLabel(card, description, {46, 282, 274, 32}, font(12, FontWeight::regular), subtitle, 2);
    if (!shown.empty()) {
        // Without a preview picture for the first pet the space beside the heading simply stays
        // empty.
        if (auto picture = cachedPetPreview(shown.front().baseURL)) {
            auto* view = new FittedPicture(*picture, card);
            view->setGeometry(inParent(card, {344, 258, 130, 122}));
        }
    }
    QPointer<AppDelegate> weakSelf(this);
    // At most five tiles fit in the row. They are 82 wide and start 90 apart, so the fifth begins
    // at 384 and ends at 466, inside the backdrop's right edge at 506.
    for (std::size_t index = 0; index < shown.size() && index < 5; ++index) {
        const PetRecord& pet = shown[index];
        // The click handler keeps its own copy of the id, because the list that holds the pet is
        // gone once this method returns.
        auto* tile = new PetCollectionTileView(
            QString::fromStdString(pet.name), cachedPetPreview(pet.baseURL),
            [weakSelf, id = pet.id] {
                if (!weakSelf) {
                    return;
                }
                // Both fields are set before the refresh, which is to show this pet in place of
                // the overview.
                weakSelf->librarySelectedPetID = id;
                weakSelf->libraryShowsCollectionOverview = false;
                weakSelf->refreshLibraryDetail();
            },
            card);
        tile->setGeometry(inParent(card, {24 + 90 * static_cast<int>(index), 102, 82, 96}));
    }
    if (shown.empty()) {
        addLabel(card, "集合里的桌宠会在准备完成后显示在这里", {24, 145, 300, 20},
                 font(12, FontWeight::regular), secondaryText);
    }
    LibraryButton* apply =
        makeButton(isCurrent ? "已设为当前" : "设为当前", &AppDelegate::applySelectedCollection,
                   card, {166, 52, 218, 38}, LibraryButtonStyle::accent);
    apply->setToolTip(QStringLiteral("立即使用这个集合，缺少的桌宠会在后台补齐"));
    // This reflects the moment of drawing only. A job may start afterwards, so
    // applySelectedCollection() checks both busy flags again when clicked.
    apply->setEnabled(!isCurrent && !isPetLinkBusy && !isVideoProcessing);
    // Remembered so that starting a carousel or finishing the installs can change the button's
    // text and state without drawing the card again.
    libraryCollectionApplyButton = apply;
    addLabel(card, isCurrent ? "当前集合已准备就绪" : "设为当前后，桌宠会按顺序陪伴你",
             {24, 25, 482, 18}, font(11, FontWeight::regular), secondaryText);
}

void AppDelegate::applySelectedCollection() {
    if (isPetLinkBusy || isVideoProcessing) {
        setPetLinkStatus("正在处理上一个操作，请稍候");
        return;
    }
    if (!isPetLinkPaired()) {
        connectAccountPrompt();
        return;
    }
    const auto collection = std::find_if(
        libraryCollections.begin(), libraryCollections.end(),
        [&](const PetLinkCollectionSummary& c) { return librarySelectedCollectionID == c.id; });
    if (collection == libraryCollections.end()) {
        return;
    }
    // A copy: a fetch may replace the list while the carousel is being prepared.
    prepareCollectionCarousel(PetLinkCollectionSummary(*collection), petLinkDefaultBase());
}

// Starts the carousel with what is installed and queues the rest. Of five items with two missing,
// three are ready: the carousel starts at once and two installs follow. With none ready, starting
// is left to the steps that run after the installs.
void AppDelegate::prepareCollectionCarousel(const PetLinkCollectionSummary& collection,
                                            const std::string& serverBase) {
    std::map<std::string, PetLinkState> snapshot;
    {
        // One read under the lock serves all items, so their links come from a single state of the
        // store.
        std::lock_guard lock(petLinkStateLock);
        snapshot = collectionLinkSnapshot(readPetLinkStoreLocked().links);
    }
    const std::vector<PetLinkCollectionSummary::Item> missing =
        collectionMissingItems(collection, snapshot, [this](const PetLinkState& link) {
            return linkedPetIsInstalled(link);
        });
    const std::size_t ready = collection.items.size() - missing.size();
    if (ready > 0) {
        startCollectionCarousel(collection);
    }
    if (missing.empty()) {
        return;
    }
    // Stays set until collectionInstallsDidComplete() runs on the main queue, which keeps a second
    // apply from queueing the same installs meanwhile.
    isPetLinkBusy = true;
    if (libraryCollectionApplyButton) {
        libraryCollectionApplyButton->setEnabled(false);
    }
    setPetLinkStatus(collectionPreparingStatus(collection.title, ready, missing.size()));
    updatePetLinkStatus();

    QPointer<AppDelegate> weakSelf(this);
    AppDelegate* self = this;
    // Copied here so that the queued job does not read the member from its own thread. When set,
    // it takes the place of installPet().
    const auto installer = collectionPetInstaller;
    petLinkQueue.async([weakSelf, self, installer, collection, missing, serverBase] {
        if (!weakSelf) {
            return;
        }
        // Each failure's message, in attempt order; the alert shows the first.
        std::vector<std::string> failures;
        for (std::size_t index = 0; index < missing.size(); ++index) {
            // The try block sits inside the loop, so one pet that fails does not stop the rest.
            // Its message is kept, and progress is reported for a failed attempt as well.
            try {
                if (installer) {
                    installer(missing[index].id, serverBase);
                } else {
                    self->installPet(missing[index].id, serverBase, {});
                }
            } catch (const std::exception& error) {
                failures.push_back(petLinkMessage(error));
            }
            // The block owns copies of what it needs, since the loop moves on without waiting for
            // the main queue.
            platform::DispatchQueue::main().async([weakSelf, collection, index, missing] {
                if (weakSelf) {
                    weakSelf->collectionInstallDidFinish(collection, index, missing);
                }
            });
        }
        // Posted once after the last attempt, even when all of them failed, because the busy flag
        // is cleared there.
        platform::DispatchQueue::main().async([weakSelf, collection, failures] {
            if (weakSelf) {
                weakSelf->collectionInstallsDidComplete(collection, failures);
            }
        });
    });
}

void AppDelegate::collectionInstallDidFinish(
    const PetLinkCollectionSummary& collection, std::size_t attemptIndex,
    const std::vector<PetLinkCollectionSummary::Item>& missing) {
    // The installed pets are counted anew instead of adding the attempted one, whose install may
    // have failed.
    const std::vector<std::string> ids = collectionInstalledPetIDs(collection);
    const CarouselProgress progress = collectionInstallProgress(
        collectionCarouselTitle, collection.title, ids.size(),
        collectionCarouselTimer ? CarouselTimer::running : CarouselTimer::stopped);
    if (progress == CarouselProgress::leaveAlone) {
        return;
    }
    // When the carousel need not be started, replacing the list is enough: the running timer and
    // the position stay, and the new pets join the turn.
    collectionCarouselPetIDs = ids;
    if (progress == CarouselProgress::updateAndStart) {
        startCollectionCarousel(collection);
    }
    // Comes last because startCollectionCarousel() writes a status line of its own, which would
    // otherwise cover the progress.
    setPetLinkStatus(collectionInstallProgressStatus(attemptIndex, missing.size()));
}

void AppDelegate::collectionInstallsDidComplete(const PetLinkCollectionSummary& collection,
                                                const std::vector<std::string>& failures) {
    // Cleared before the library is drawn below, since a fresh overview decides from this flag
    // whether its apply button is enabled.
    isPetLinkBusy = false;
    if (!failures.empty()) {
        setPetLinkStatus("");
        showError(collectionIncompleteTitle,
                  collectionIncompleteMessage(failures.size(), failures.front()));
    }
    // Begins again at the first installed pet with the full list, even if a carousel of the pets
    // that were ready is already running.
    startCollectionCarousel(collection);
    // The installs brought pets the window's list and overview do not know yet.
    if (welcomeWindow && welcomeWindow->isVisible()) {
        renderPetLibrary(welcomeWindow.get(), availablePets(true));
    }
    // Read only after the start above: with no pet installed that call returns early and the
    // recorded title does not change.
    const bool isCurrent = collectionCarouselTitle == collection.title;
    if (libraryCollectionApplyButton) {
        libraryCollectionApplyButton->setText(isCurrent ? QStringLiteral("已设为当前")
                                                        : QStringLiteral("设为当前"));
        libraryCollectionApplyButton->setEnabled(!isCurrent);
    }
    updatePetLinkStatus();
}

void AppDelegate::startCollectionCarousel(const PetLinkCollectionSummary& collection) {
    const std::vector<std::string> ids = collectionInstalledPetIDs(collection);
    // Returning before any state is touched leaves a carousel that is already running as it was.
    if (ids.empty()) {
        setPetLinkStatus(collectionNoPetStatus);
        return;
    }
    // The old timer goes even if no new one follows, otherwise it would go on switching pets
    // through a list that is no longer its own.
    if (collectionCarouselTimer) {
        collectionCarouselTimer->stop();
        collectionCarouselTimer.reset();
    }
    collectionCarouselPetIDs = ids;
    collectionCarouselIndex = 0;
    collectionCarouselTitle = collection.title;
    librarySelectedCollectionID = collection.id;
    librarySelectedPetID = ids.front();
    if (libraryCollectionApplyButton) {
        libraryCollectionApplyButton->setText(QStringLiteral("已设为当前"));
        libraryCollectionApplyButton->setEnabled(false);
    }
    // The first pet is activated right away instead of after one interval, so the first timeout
    // already moves on to the next. A pet that cannot be activated is left out here, but the
    // carousel still starts.
    for (const PetRecord& pet : availablePets(true)) {
        if (pet.id == ids.front()) {
            if (pet.canActivate) {
                activate(pet, false);
            }
            break;
        }
    }
    refreshLibraryDetail();
    // Whole seconds for the status text only, at least one: 250 ms rounds to 0 and is shown as 1,
    // and 2,500 ms is shown as 3. The timer itself uses the exact interval.
    const int seconds =
        std::max(1, static_cast<int>(std::lround(
                        std::chrono::duration<double>(collectionCarouselInterval).count())));
    // A single pet has nothing to switch to. It is still recorded as the current collection, but
    // no timer exists, so a null timer does not mean that no collection is applied.
    if (ids.size() >= 2) {
        auto timer = std::make_unique<QTimer>();
        timer->setInterval(collectionCarouselInterval);
        QPointer<AppDelegate> weakSelf(this);
        QObject::connect(timer.get(), &QTimer::timeout, [weakSelf] {
            if (weakSelf) {
                weakSelf->advanceCollectionCarousel();
            }
        });
        timer->start();
        collectionCarouselTimer = std::move(timer);
    }
    setPetLinkStatus(collectionCarouselStatus(collection.title, ids.size(), seconds));
}

void AppDelegate::advanceCollectionCarousel() {
    const std::size_t count = collectionCarouselPetIDs.size();
    if (count < 2) {
        return;
    }
    // The list is read again on each timeout, so a pet removed or made unusable since the start is
    // passed over.
    const std::vector<PetRecord> pets = availablePets(true);
    const auto petOf = [&](std::size_t position) {
        return std::find_if(pets.begin(), pets.end(), [&](const PetRecord& pet) {
            return pet.id == collectionCarouselPetIDs[position];
        });
    };
    const auto next =
        nextCarouselIndex(count, static_cast<std::size_t>(std::max(collectionCarouselIndex, 0)),
                          [&](std::size_t position) {
                              const auto pet = petOf(position);
                              return pet != pets.end() && pet->canActivate;
                          });
    // When no position qualifies, the index and the active pet stay as they are and the timer goes
    // on, so the next timeout tries again.
    if (!next) {
        return;
    }
    collectionCarouselIndex = static_cast<int>(*next);
    // The lookup is not checked again because the predicate accepted this position only after
    // finding the pet in the same list.
    activate(*petOf(*next), false);
}

} // namespace velvo
