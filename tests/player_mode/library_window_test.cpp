// The library window on the real library, offscreen: the pet list, the selected row's colors,
// the detail pane for resting, active, put-away and degraded pets, the action pop-up with its
// customised mark, the restore rule, the status line and the preview's pause and resume.
#include "library_window/library_label.h"
#include "library_window/library_window_style.h"
#include "library_window/pet_collection_card_view.h"
#include "library_window/pet_list_view.h"
#include "pet/pet_view.h"
#include "pet/pet_window.h"
#include "player_mode/library_window_probe.h"
#include "player_mode/player_mode_test.h"

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QMenuBar>
#include <QScrollBar>
#include <QTest>
#include <fstream>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace velvo {
namespace {

namespace fs = std::filesystem;

// The helpers go through the application's fields on each call, because a render can replace the
// widgets behind them.
class LibraryWindowTest : public testing::PlayerModeTest {
protected:
    QWidget* content() const { return application.welcomeWindow->contentView(); }
    // Null when there is no table, as with an empty library, or when the widget is of another
    // type.
    PetTableView* table() const {
        return qobject_cast<PetTableView*>(application.libraryPetTable.data());
    }
    // A missing label reads as an empty string, so a comparison fails with a message instead of
    // crashing the test.
    std::string stateLine() const {
        return application.libraryPetStateLabel
                   ? application.libraryPetStateLabel->text().toStdString()
                   : "";
    }
    std::string showTitle() const {
        return application.libraryShowButton ? application.libraryShowButton->text().toStdString()
                                             : "";
    }
    // Unlike the helpers above, this one needs the pop-up to exist.
    std::vector<std::string> popupTitles() const {
        std::vector<std::string> titles;
        for (int index = 0; index < application.libraryActionPopup->count(); ++index) {
            titles.push_back(application.libraryActionPopup->itemText(index).toStdString());
        }
        return titles;
    }
    // Grabs the window at each call, so it sees the current selection. `x` counts from the table's
    // left edge and y is the middle of the row: row 1 is read at one and a half row heights. This
    // holds while the list isn't scrolled.
    QColor pixelOfRow(int row, int x) {
        const QImage picture = content()->grab().toImage();
        const QPoint point = table()->viewport()->mapTo(
            content(), QPoint(x, row * petListRowHeight + petListRowHeight / 2));
        return picture.pixelColor(point * picture.devicePixelRatio());
    }
};

struct ListCase {
    const char* label;
    int pets;
    // The cases sit on both sides of the limit: three rows need no scroll bar, a fourth allows
    // one.
    Qt::ScrollBarPolicy scroller;
};

class PetListTest : public LibraryWindowTest, public ::testing::WithParamInterface<ListCase> {};

TEST_P(PetListTest, RowsAndScroller) {
    // The index goes into id and name alike, so "pet0" and "Pet 0" below are the same pet, the
    // first one added.
    for (int index = 0; index < GetParam().pets; ++index) {
        library.addPet("pet" + std::to_string(index), "Pet " + std::to_string(index));
    }
    application.showPetLibrary();
    ASSERT_TRUE(libraryWindowIsShown());
    EXPECT_EQ(application.welcomeWindow->windowTitle(), "我的桌宠");
    EXPECT_EQ(content()->size(), QSize(820, 560));
    // The heading carries the count, so it has to match the number of rows in the model as well.
    EXPECT_TRUE(testing::showsText(content(), "我的桌宠  ·  " + std::to_string(GetParam().pets)));
    ASSERT_TRUE(table());
    EXPECT_EQ(table()->model()->rowCount(), GetParam().pets);
    EXPECT_EQ(table()->verticalScrollBarPolicy(), GetParam().scroller);
    // The first pet is selected when none is current.
    EXPECT_EQ(application.librarySelectedPetID, "pet0");
    EXPECT_TRUE(testing::showsText(content(), "Pet 0"));
}

INSTANTIATE_TEST_SUITE_P(Counts, PetListTest,
                         ::testing::Values(ListCase{"one", 1, Qt::ScrollBarAlwaysOff},
                                           ListCase{"three", 3, Qt::ScrollBarAlwaysOff},
                                           ListCase{"four", 4, Qt::ScrollBarAsNeeded}),
                         [](const auto& info) { return std::string(info.param.label); });

TEST_F(LibraryWindowTest, EmptyLibraryShowsTheHintAndTheInvitation) {
    application.showPetLibrary();
    // An empty library has no table at all, not one with zero rows.
    EXPECT_FALSE(table());
    EXPECT_TRUE(testing::showsText(content(),
                                   "还没有宠物\n\n在网页登录后生成配对码\n连接账号即可同步过来"));
    EXPECT_TRUE(testing::showsText(content(), "让第一只桌宠入住吧"));
    EXPECT_TRUE(testing::showsText(content(), "在网页登录后生成设备配对码，再回到这里连接账号"));
    EXPECT_TRUE(testing::showsText(content(), "还没有主题集合"));
    ASSERT_TRUE(testing::buttonTitled(content(), "连接账号…"));
    EXPECT_TRUE(testing::buttonTitled(content(), "从网页添加")->isEnabled());
    // An account job holds the account buttons back; creating a pet stays open.
    application.isPetLinkBusy = true;
    // Writing the field directly doesn't touch the buttons; this call carries the new value over
    // to them.
    application.updatePetLinkStatus();
    EXPECT_FALSE(testing::buttonTitled(content(), "连接账号…")->isEnabled());
    EXPECT_FALSE(testing::buttonTitled(content(), "从网页添加")->isEnabled());
    EXPECT_TRUE(testing::buttonTitled(content(), "生成新桌宠")->isEnabled());
}

TEST_F(LibraryWindowTest, SelectedRowInAccentOthersInWhiteAndSelectingRedrawsOnlyThePane) {
    library.addPet("alpha", "Alpha");
    library.addPet("bravo", "Bravo");
    application.showPetLibrary();
    ASSERT_TRUE(table());
    // Read 4 pixels from the row's left edge, where the bare background shows. The selected row
    // has to match the accent exactly.
    EXPECT_EQ(pixelOfRow(0, 4), library_style::accent);
    const QColor other = pixelOfRow(1, 4);
    // The other row is only held to be nearly white, with a slightly lower bound for blue to allow
    // a warm tint.
    EXPECT_GT(other.red(), 235);
    EXPECT_GT(other.green(), 235);
    EXPECT_GT(other.blue(), 230);

    // Kept to compare by address: the same pointer after the selection means that the window's
    // content as a whole wasn't replaced.
    QWidget* root = content();
    table()->selectRow(1);
    EXPECT_EQ(application.librarySelectedPetID, "bravo");
    // Only the right card was rebuilt.
    EXPECT_EQ(content(), root);
    EXPECT_TRUE(processEventsUntil([&] { return testing::showsText(content(), "Bravo"); }));
    // The redrawn pane keeps the video job's bar hidden.
    EXPECT_TRUE(application.libraryVideoProgressBar->isHidden());
    EXPECT_FALSE(application.libraryShowButton->isHidden());
    EXPECT_EQ(pixelOfRow(1, 4), library_style::accent);
    EXPECT_NE(pixelOfRow(0, 4), library_style::accent);

    // During a video job no row can be selected.
    application.isVideoProcessing = true;
    // Clicks the middle of row 0 while row 1 is selected, so an accepted click would show up as
    // "alpha".
    QTest::mouseClick(table()->viewport(), Qt::LeftButton, {}, QPoint(40, petListRowHeight / 2));
    EXPECT_EQ(application.librarySelectedPetID, "bravo");
    application.isVideoProcessing = false;
}

TEST_F(LibraryWindowTest, StateLineAndShowTitleForRestingActiveAndPutAway) {
    library.addPet("alpha", "Alpha");
    library.addPet("bravo", "Bravo");
    // Taken by position, which relies on alpha being listed before bravo.
    const PetRecord alpha = application.availablePets(true).front();
    application.showPetLibrary();
    // Being selected in the list isn't the same as being on the desktop: alpha is selected here
    // but nothing has been activated, so there is nothing to hide yet.
    EXPECT_EQ(stateLine(), "○  当前在宠物库休息");
    EXPECT_EQ(showTitle(), "设为当前桌宠");
    EXPECT_FALSE(application.libraryHideButton->isEnabled());
    EXPECT_EQ(qobject_cast<LibraryLabel*>(application.libraryPetStateLabel.data())->color(),
              library_style::secondaryText);

    // The open window has to follow by itself; showPetLibrary() isn't called again in this test.
    application.activate(alpha, true);
    EXPECT_EQ(stateLine(), "●  正在桌面陪伴你");
    EXPECT_EQ(showTitle(), "收回桌宠");
    EXPECT_TRUE(application.libraryHideButton->isEnabled());
    EXPECT_EQ(qobject_cast<LibraryLabel*>(application.libraryPetStateLabel.data())->color(),
              library_style::petStateWarm);

    // Putting the pet away reports back through the pet's callback; nothing is re-rendered.
    QWidget* root = content();
    // Goes through the pet's own view and not through the library's button, so the label and the
    // buttons can change just by way of the report back. The pet stays the active one, which is
    // why the title now offers to bring it back.
    application.window->contentView()->hidePet(std::nullopt);
    EXPECT_EQ(stateLine(), "●  已收回，Velvo仍在运行");
    EXPECT_EQ(showTitle(), "显示 / 唤回桌宠");
    EXPECT_FALSE(application.libraryHideButton->isEnabled());
    EXPECT_EQ(content(), root);
}

TEST_F(LibraryWindowTest, DegradedPetHasNoActionsAndCannotBeShownWithoutItsPicture) {
    // The last argument says whether the pet has its picture. Without it neither actions nor a
    // picture are left to show, so the show button goes off too and its tooltip tells why.
    library.addDegradedPet("broken", "Broken", false);
    application.showPetLibrary();
    ASSERT_EQ(application.librarySelectedPetID, "broken");
    EXPECT_EQ(application.libraryActionPopup->count(), 0);
    EXPECT_FALSE(application.libraryActionPopup->isEnabled());
    EXPECT_FALSE(application.libraryVideoButton->isEnabled());
    EXPECT_FALSE(application.libraryRestoreButton->isEnabled());
    EXPECT_FALSE(application.libraryShowButton->isEnabled());
    EXPECT_EQ(application.libraryShowButton->toolTip().toStdString(),
              "当前动作清单和预览图均不可用；已保留数据，请先备份后修复。");
    // Its status line carries its library warning.
    const PetRecord broken = application.availablePets(true).front();
    // The warning is dereferenced below, so the test has to stop here if there is none.
    ASSERT_TRUE(broken.libraryWarning);
    EXPECT_EQ(application.libraryStatusLabel->text().toStdString(), *broken.libraryWarning);
    EXPECT_EQ(application.libraryStatusLabel->toolTip().toStdString(), *broken.libraryWarning);
    // With no frames and no picture the preview stays empty.
    EXPECT_TRUE(application.libraryActionPreview->shownImage().isNull());
}

TEST_F(LibraryWindowTest, DegradedPetWithItsPictureCanBeShownAndPreviewsThePicture) {
    library.addDegradedPet("broken", "Broken", true);
    application.showPetLibrary();
    // The picture alone is enough to show the pet, even though its actions can't be used.
    EXPECT_TRUE(application.libraryShowButton->isEnabled());
    EXPECT_TRUE(application.libraryShowButton->toolTip().isEmpty());
    // A single still picture has nothing to step through, so the timer stays off.
    EXPECT_FALSE(application.libraryActionPreview->isTimerRunning());
    EXPECT_FALSE(application.libraryActionPreview->shownImage().isNull());
}

TEST_F(LibraryWindowTest, PopupNamesActionsMarksCustomisedOnesAndRestoreNeedsTheBackup) {
    const fs::path mochi = library.addSamplePet("mochi");
    // Makes react customised without a backup, the half-way state that the restore rule has to
    // refuse.
    fs::create_directories(mochi / "custom-videos/react");
    application.showPetLibrary();
    const std::vector<std::string> titles = popupTitles();
    // Guards the four lookups below; a lower bound leaves room for further actions in the sample
    // pet.
    ASSERT_GE(titles.size(), 4u);
    EXPECT_EQ(titles[0], "待机");
    EXPECT_EQ(titles[1], "lookaround");
    EXPECT_EQ(titles[2], "睡觉");
    EXPECT_EQ(titles[3], "点击互动 · 已自定义");
    EXPECT_EQ(application.librarySelectedActionID, "idle");
    // Idle is selected and isn't customised, so there is nothing to restore.
    EXPECT_FALSE(application.libraryRestoreButton->isEnabled());

    choosePopupAction("react");
    EXPECT_EQ(application.librarySelectedActionID, "react");
    // Customised, but its original was never backed up.
    EXPECT_FALSE(application.libraryRestoreButton->isEnabled());
    fs::create_directories(mochi / ".original-actions/react");
    // The backup appeared on disk while the window was open. Choosing the same action again makes
    // the button's rule look at the disk anew.
    choosePopupAction("react");
    EXPECT_TRUE(application.libraryRestoreButton->isEnabled());
    choosePopupAction("sleep");
    EXPECT_FALSE(application.libraryRestoreButton->isEnabled());
    // The chosen action stays chosen across a render.
    application.showPetLibrary();
    // The render fills a new pop-up, and the selection is restored from the application's field
    // instead of falling back to the first action, idle.
    EXPECT_EQ(application.libraryActionPopup->currentText().toStdString(), "睡觉");
    // Without a name of its own, the action gets the built-in one, and the mark for customised
    // actions isn't part of it.
    EXPECT_EQ(application.actionDisplayName("react", std::nullopt), "点击互动");
}

TEST_F(LibraryWindowTest, PreviewPlaysPausesWhenMinimisedAndResumesFromItsFrame) {
    library.addSamplePet("mochi");
    application.showPetLibrary();
    ActionPreviewView* preview = application.libraryActionPreview;
    ASSERT_TRUE(preview);
    ASSERT_TRUE(preview->frames());
    EXPECT_TRUE(preview->isTimerRunning());
    // Steps by hand so that the test doesn't have to wait for the timer; the index noted next is
    // the one the pause has to keep.
    preview->tick();
    const std::size_t frame = preview->frameIndex();

    application.welcomeWindow->showMinimized();
    ASSERT_TRUE(processEventsUntil([&] { return !preview->isTimerRunning(); }));
    // Pausing stops the timer but keeps the place, so the preview doesn't jump back to its start.
    EXPECT_EQ(preview->frameIndex(), frame);
    application.welcomeWindow->showNormal();
    ASSERT_TRUE(processEventsUntil([&] { return preview->isTimerRunning(); }));
    // The frames were kept while minimised, unlike on closing, where they are released.
    EXPECT_TRUE(preview->frames());

    // Hidden (closed) stops it and drops the frames and caches.
    application.welcomeWindow->close();
    // `preview` is read right after close(), before events are processed again. Old content can go
    // by deferred deletion, so an event loop run in between could leave this pointer dangling.
    EXPECT_FALSE(preview->isTimerRunning());
    EXPECT_FALSE(preview->frames());
    EXPECT_TRUE(application.libraryPets.empty());
    EXPECT_EQ(application.previewAnimations().count(), 0u);
    EXPECT_FALSE(application.welcomeWindow->contentView());
}

TEST_F(LibraryWindowTest, AccountStatusLineAndProgressFollowTheFields) {
    library.addPet("alpha", "Alpha");
    // Set before the window exists: the text has to be kept by the application and picked up by
    // the first render.
    application.setPetLinkStatus("正在连接账号…");
    application.showPetLibrary();
    EXPECT_EQ(application.libraryLinkStatusLabel->text().toStdString(), "正在连接账号…");
    // isHidden() reports whether the bar itself was hidden, whatever the state of its parents.
    EXPECT_TRUE(application.libraryLinkProgressBar->isHidden());
    application.setPetLinkProgress(0.4);
    EXPECT_FALSE(application.libraryLinkProgressBar->isHidden());
    EXPECT_DOUBLE_EQ(application.libraryLinkProgressBar->progress(), 0.4);
    // Renders again in the middle of the job; the progress has to come from the application's
    // fields, or it would be lost with the old bar.
    application.showPetLibrary();
    EXPECT_DOUBLE_EQ(application.libraryLinkProgressBar->progress(), 0.4);
    EXPECT_FALSE(application.libraryLinkProgressBar->isHidden());
    application.hidePetLinkProgress();
    EXPECT_TRUE(application.libraryLinkProgressBar->isHidden());
}

TEST_F(LibraryWindowTest, TheProgressBarIsDrawnInFrontOfTheCardItOverlaps) {
    // The bar's frame reaches 2 px into the right card's top edge; the card must not cover it.
    library.addPet("alpha", "Alpha");
    // Half way, so that the fill and the bare track can both be probed in one grab.
    application.setPetLinkProgress(0.5);
    application.showPetLibrary();
    ASSERT_TRUE(libraryWindowIsShown());
    const QImage picture = content()->grab().toImage();
    const auto pixel = [&](int x, int y) {
        return picture.pixelColor(QPoint(x, y) * picture.devicePixelRatio());
    };
    // Filled on the left half, track on the right (slightly translucent), in the bar's colours.
    EXPECT_EQ(pixel(370 + 20, 125).rgb(), QColor(243, 166, 66).rgb());
    const QColor track = pixel(370 + 400, 125);
    // Adds up the differences of the three channels and allows less than 12 in total, because what
    // lies behind the translucent track shifts its colour a little.
    EXPECT_LT(std::abs(track.red() - 226) + std::abs(track.green() - 215) +
                  std::abs(track.blue() - 201),
              12)
        << track.name().toStdString();
    application.hidePetLinkProgress();
}

TEST_F(LibraryWindowTest, PetWithAWarningShowsItInTheStatusLine) {
    const fs::path alpha = library.addPet("alpha", "Alpha");
    // The stream is a temporary that closes at the end of this statement, before the same file is
    // written below.
    auto manifest = nlohmann::json::parse(std::ifstream(alpha / "manifest.json"));
    manifest["schema_version"] = "desktop-pet/9.0";
    // This temporary too is flushed and closed at the end of the statement, so the render that
    // follows reads the complete manifest.
    std::ofstream(alpha / "manifest.json") << manifest.dump();
    application.showPetLibrary();
    EXPECT_EQ(application.libraryStatusLabel->text().toStdString(),
              "⚠️ 宠物包格式版本 desktop-pet/9.0 "
              "不受支持，可能显示不正常，请升级Velvo。");
    // A running job's text comes first.
    application.setVideoProcessingState(true, "正在处理 a.mov…");
    EXPECT_EQ(application.libraryStatusLabel->text().toStdString(), "正在处理 a.mov…");
    // The job is over and leaves a result text, yet the warning is shown. The order is therefore:
    // text of a running job, then the pet's warning, then the result of a finished job.
    application.setVideoProcessingState(false, "已恢复“待机”");
    EXPECT_EQ(application.libraryStatusLabel->text().toStdString(),
              "⚠️ 宠物包格式版本 desktop-pet/9.0 "
              "不受支持，可能显示不正常，请升级Velvo。");
}

TEST_F(LibraryWindowTest, CollectionCardsShowThreeAtMostWithTheirSubtitlesAndSelection) {
    library.addPet("alpha", "Alpha");
    for (int index = 0; index < 5; ++index) {
        PetLinkCollectionSummary collection;
        collection.id = "c" + std::to_string(index);
        collection.title = "集合 " + std::to_string(index);
        // A description of blanks counts as none: the first card falls back to "4 只桌宠", like a
        // collection without a description.
        collection.description = index == 0 ? std::optional<std::string>("  ") : std::nullopt;
        // Four default items are enough for the count; they refer to no installed pet, so the card
        // has no picture.
        collection.items.resize(4);
        application.libraryCollections.push_back(collection);
    }
    application.librarySelectedCollectionID = "c1";
    application.libraryShowsCollectionOverview = false;
    application.showPetLibrary();
    const auto cards = content()->findChildren<PetCollectionCardView*>();
    // Ends the test if cards are missing, since indexes up to 2 are used below. The other two
    // collections appear in the note as 5 - 3 = 2.
    ASSERT_EQ(cards.size(), 3);
    EXPECT_EQ(cards[0]->title().toStdString(), "集合 0");
    EXPECT_EQ(cards[0]->subtitle().toStdString(), "4 只桌宠");
    EXPECT_FALSE(cards[0]->isSelected());
    EXPECT_TRUE(cards[1]->isSelected());
    EXPECT_FALSE(cards[0]->hasPicture());
    EXPECT_TRUE(testing::showsText(content(), "还有 2 个集合"));
    // The selected collection's line above the pet's name.
    EXPECT_TRUE(testing::showsText(content(), "主题集合  ·  4 只"));
    // A click selects the collection and turns the card to its overview.
    QTest::mouseClick(cards[2], Qt::LeftButton);
    // The click renders the content anew, so the pointers in `cards` must not be used from here
    // on.
    EXPECT_EQ(application.librarySelectedCollectionID, "c2");
    EXPECT_TRUE(application.libraryShowsCollectionOverview);
    EXPECT_TRUE(testing::showsText(content(), "集合 2"));
    // The old pane, preview and all, goes with the old content.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // The field reads as empty once the old preview is really destroyed. Deferred deletions wait
    // for the event loop, so they have to be sent explicitly before this check.
    EXPECT_FALSE(application.libraryActionPreview);
}

TEST_F(LibraryWindowTest, AMenuBarSitsAboveTheFixedContentAndSurvivesRenders) {
    library.addPet("alpha", "Alpha");
    application.showPetLibrary();
    auto* bar = new QMenuBar;
    bar->addMenu(QStringLiteral("Velvo"));
    application.welcomeWindow->installMenuBar(bar);
    // A second render with the bar installed: it may replace the content but has to leave the bar
    // alive, as `bar` is still used below.
    application.showPetLibrary();
    EXPECT_EQ(application.welcomeWindow->menuBar(), bar);
    EXPECT_EQ(content()->size(), QSize(820, 560));
    // The window grows by the bar's height and the content keeps its 560: a bar of 22 would give
    // 582. The width isn't affected.
    EXPECT_EQ(application.welcomeWindow->height(), 560 + bar->sizeHint().height());
    EXPECT_EQ(application.welcomeWindow->width(), 820);
}

} // namespace
} // namespace velvo
