// How the library window looks, offscreen: where each element of the header, the two cards, the
// pet pane, the collection overview and the empty state sits, the colours a person sees, and
// grabs of each state kept in build/test-artifacts/library-look-*.png for a person to look at.
#include "library_window/library_button.h"
#include "library_window/library_label.h"
#include "library_window/library_window_style.h"
#include "library_window/pet_collection_card_view.h"
#include "player_mode/library_window_probe.h"
#include "player_mode/player_mode_test.h"
#include "support/screenshots.h"

#include <QImage>
#include <algorithm>
#include <filesystem>
#include <gtest/gtest.h>

namespace velvo {
namespace {

namespace fs = std::filesystem;

// Every entry gets no name and position 0, so entries in these tests differ by id and by their
// place in the vector.
PetLinkCollectionSummary::Item item(const std::string& id) {
    return {.id = id, .name = std::nullopt, .position = 0};
}

// A design frame: points from the bottom left of its parent, y upwards.
struct Frame {
    int x, y, width, height;
};

// Where the window's two cards sit in its 820 × 560 content.
constexpr Frame leftCard{28, 20, 218, 420};
// The left card ends at 28 + 218 = 246, which leaves a 16-point gap before this one; this one ends
// at 262 + 530 = 792, 28 short of the 820 width, the same margin as on the left.
constexpr Frame rightCard{262, 20, 530, 420};

// The content-area rectangle of a frame given inside a card (or the root when `in` is absent).
QRect inContent(Frame frame, std::optional<Frame> in = std::nullopt) {
    // A frame inside a card is measured from that card's bottom left, so the card's own offset is
    // added before the flip. Both offsets are still in upward y here.
    const int x = frame.x + (in ? in->x : 0);
    const int y = frame.y + (in ? in->y : 0);
    // Turns an upward y into Qt's downward one by measuring from the frame's top edge. The title
    // {32, 458, 280, 42} gets top 560 - 458 - 42 = 60. The pet name {268, 310, 232, 34} in the
    // right card first becomes x 530, y 330, then top 560 - 330 - 34 = 196.
    return QRect(x, 560 - y - frame.height, frame.width, frame.height);
}

// Each value stands for a library that open() builds. A new one needs a case in open(), a name in
// stateName(), its expected text in OpensWithItsTexts and an entry in the States instantiation.
enum class LookState {
    emptyLibrary,
    onePet,
    severalPets,
    customActions,
    collectionOverview,
    fiveCollections
};

// The name goes into the grab's file name as it is, and into the test's name with its hyphens
// replaced, so two states must not share one.
std::string stateName(LookState state) {
    switch (state) {
    case LookState::emptyLibrary:
        return "empty";
    case LookState::onePet:
        return "one-pet";
    case LookState::severalPets:
        return "several-pets";
    case LookState::customActions:
        return "custom-actions";
    case LookState::collectionOverview:
        return "collection-overview";
    case LookState::fiveCollections:
        return "five-collections";
    }
    // Reached just for a value outside the enumerators; it gives the function a return on that
    // path too.
    return "";
}

// Lookups compare a label's whole text, so the label must hold this name in full even where it
// draws a shortened one.
const std::string longName = "一只名字特别特别长的桌宠小伙伴要被截断";

class LibraryLookBase : public testing::PlayerModeTest {
protected:
    // The collection overview saves pet links, which must not leak into the next test. A store
    // that was never written is no error for remove(), and the error_code overload keeps other
    // file errors from throwing during teardown.
    void TearDown() override {
        std::error_code ignored;
        fs::remove(*application.petLinkStoreURL(), ignored);
    }

    // Asked for anew on each call, because a render can replace the content widget and leave an
    // old pointer dangling.
    QWidget* content() const { return application.welcomeWindow->contentView(); }

    // Fills the library and the application's fields first, then shows the window, so the first
    // render already sees the whole state. The grab ends up in `picture` instead of being
    // returned, as ASSERT_TRUE needs a void function.
    void open(LookState state) {
        switch (state) {
        case LookState::emptyLibrary:
            break;
        case LookState::onePet:
            // The sample pet's name is 糯米团子, which the one-pet cases look up; unlike addPet, the
            // name isn't passed here.
            library.addSamplePet("mochi");
            break;
        case LookState::severalPets:
            library.addSamplePet("mochi");
            library.addPet("long", longName);
            library.addPet("third", "汤圆");
            library.addPet("fourth", "芝麻");
            // Chosen explicitly so that the right card shows the long name; mochi was added first
            // and would otherwise be a candidate for the selection.
            application.librarySelectedPetID = "long";
            break;
        case LookState::customActions: {
            const fs::path mochi = library.addSamplePet("mochi");
            // Two empty directories are enough for this state: the one under custom-videos marks
            // the action as customised, and the one under .original-actions is the backup that
            // lets it be restored. The grab test checks both effects.
            fs::create_directories(mochi / "custom-videos/react");
            fs::create_directories(mochi / ".original-actions/react");
            application.librarySelectedActionID = "react";
            break;
        }
        case LookState::collectionOverview: {
            library.addSamplePet("local-p1");
            library.addPet("local-p2", "汤圆");
            // Ties the collection's p1 to the installed directory local-p1, as the next call does
            // for p2. Collections know pets by petId and the library by directory, so without
            // these links the forest card would find no picture.
            application.savePetLinkState({.petId = "p1",
                                          .serverBase = "http://x",
                                          .localDirId = "local-p1",
                                          .contentHash = std::string(64, 'a'),
                                          .files = {}});
            application.savePetLinkState({.petId = "p2",
                                          .serverBase = "http://x",
                                          .localDirId = "local-p2",
                                          .contentHash = std::string(64, 'a'),
                                          .files = {}});
            PetLinkCollectionSummary forest;
            forest.id = "forest";
            forest.title = "森林好友";
            forest.description = "两只软软的小伙伴";
            forest.items = {item("p1"), item("p2")};
            PetLinkCollectionSummary sea;
            sea.id = "sea";
            sea.title = "海边的一个名字很长很长的主题集合";
            // Neither p9 nor p8 is linked to an installed pet, which is what leaves this card
            // without a picture. The long title is there for the grab, to show how a card copes
            // with it.
            sea.items = {item("p9"), item("p8")};
            application.libraryCollections = {forest, sea};
            application.librarySelectedCollectionID = "forest";
            // Turns the right card from the selected pet's pane to the selected collection's
            // overview; the selection alone, as in the five-collections state, keeps the pet's
            // pane.
            application.libraryShowsCollectionOverview = true;
            break;
        }
        case LookState::fiveCollections:
            library.addSamplePet("mochi");
            library.addPet("second", "汤圆");
            // Five is two more than the cards shown, which brings up the note "还有 2 个集合". Each
            // collection has three items while just two pets are installed, so the line "主题集合  ·
            // 3 只" proves that items are counted, not installed pets.
            for (int index = 0; index < 5; ++index) {
                PetLinkCollectionSummary collection;
                collection.id = "c" + std::to_string(index);
                collection.title = "集合 " + std::to_string(index);
                collection.items = {item("p1"), item("p2"), item("p3")};
                application.libraryCollections.push_back(collection);
            }
            application.librarySelectedCollectionID = "c0";
            application.libraryShowsCollectionOverview = false;
            break;
        }
        application.showPetLibrary();
        ASSERT_TRUE(libraryWindowIsShown());
        // One grab serves all later pixel() calls. A test that changes the window afterwards has
        // to grab again, or it reads the old look.
        picture = content()->grab().toImage();
        picture.save(QString::fromStdString(
            testing::artifactPath("library-look-" + stateName(state) + ".png").string()));
    }

    // The frame of the label showing `text` (or the button titled so) in content coordinates.
    std::optional<QRect> frameOf(const std::string& text) const {
        // Labels are searched before buttons, so a text shown by both gives the label's frame.
        QWidget* found = nullptr;
        for (QLabel* label : content()->findChildren<QLabel*>()) {
            // The whole text has to match: "我的桌宠" finds the title and not the heading "我的桌宠  ·
            // 1". There is no early exit, so with several equal labels the last one found counts.
            if (label->text().toStdString() == text) {
                found = label;
            }
        }
        if (!found) {
            found = testing::buttonTitled(content(), text);
        }
        if (!found) {
            return std::nullopt;
        }
        // mapTo() adds up the offsets of all parents in between, so elements nested in a card
        // compare directly with what inContent() gives.
        return QRect(found->mapTo(content(), QPoint(0, 0)), found->size());
    }

    // Takes a point in content coordinates and scales it to the image's own pixels: at a ratio of
    // 2, the point (10, 20) reads image pixel (20, 40).
    QColor pixel(QPoint at) const { return picture.pixelColor(at * picture.devicePixelRatio()); }

    QImage picture;
};

struct ElementCase {
    // Becomes the test's name, so it must be unique in the table and made of letters, digits or
    // underscores.
    const char* label;
    LookState state;
    std::string text;
    // Already in content coordinates with y downwards, since the table passes its frames through
    // inContent().
    QRect frame;
};

class LibraryElementFrameTest : public LibraryLookBase,
                                public ::testing::WithParamInterface<ElementCase> {};

TEST_P(LibraryElementFrameTest, SitsAtItsDesignFrame) {
    open(GetParam().state);
    const std::optional<QRect> frame = frameOf(GetParam().text);
    // The frame is dereferenced next, so a missing element has to end the test here.
    ASSERT_TRUE(frame) << "no element shows " << GetParam().text;
    // Compared without tolerance: one point of drift in position or size fails the case.
    EXPECT_EQ(*frame, GetParam().frame);
}

// Filled at program start in the order of the file, so longName, which one case copies, has to
// stay defined above this table.
const ElementCase elementCases[] = {
    {"eyebrow", LookState::onePet, "VELVO HOME", inContent({34, 502, 260, 18})},
    {"title", LookState::onePet, "我的桌宠", inContent({32, 458, 280, 42})},
    {"subtitle", LookState::onePet, "管理、切换和定制你的桌面伙伴", inContent({34, 432, 320, 22})},
    {"addButton", LookState::onePet, "从网页添加", inContent({510, 465, 132, 42})},
    {"createButton", LookState::onePet, "生成新桌宠", inContent({654, 465, 132, 42})},
    {"collectionsHeading", LookState::onePet, "主题集合", inContent({18, 380, 180, 26}, leftCard)},
    {"collectionsHint", LookState::onePet, "把喜欢的桌宠放在一起",
     inContent({18, 356, 180, 18}, leftCard)},
    // Lower down, at y 230, the note would lie over the pet list's heading.
    {"noCollectionsNote", LookState::onePet, "还没有主题集合",
     inContent({18, 290, 182, 22}, leftCard)},
    {"petHeading", LookState::onePet, "我的桌宠  ·  1", inContent({18, 226, 180, 22}, leftCard)},
    {"petName", LookState::onePet, "糯米团子", inContent({268, 310, 232, 34}, rightCard)},
    {"showButton", LookState::onePet, "设为当前桌宠", inContent({268, 244, 218, 40}, rightCard)},
    {"hideButton", LookState::onePet, "隐藏桌宠 1 小时", inContent({268, 198, 218, 38}, rightCard)},
    {"customHeading", LookState::onePet, "自定义动作素材",
     inContent({268, 156, 218, 22}, rightCard)},
    {"videoButton", LookState::onePet, "选择视频替换…", inContent({268, 76, 134, 36}, rightCard)},
    {"restoreButton", LookState::onePet, "恢复原素材", inContent({410, 76, 108, 36}, rightCard)},
    {"hint", LookState::onePet,
     "支持 MOV / MP4，最长 12 秒。透明或纯绿背景效果最佳；普通视频会保留原背景。",
     inContent({268, 22, 236, 46}, rightCard)},
    {"removeButton", LookState::onePet, "移出我的桌宠", inContent({24, 48, 220, 34}, rightCard)},
    {"longName", LookState::severalPets, longName, inContent({268, 310, 232, 34}, rightCard)},
    {"emptyHeading", LookState::emptyLibrary, "我的桌宠  ·  0",
     inContent({18, 226, 180, 22}, leftCard)},
    {"emptyHint", LookState::emptyLibrary,
     "还没有宠物\n\n在网页登录后生成配对码\n连接账号即可同步过来",
     inContent({18, 28, 182, 70}, leftCard)},
    {"emptyTitle", LookState::emptyLibrary, "让第一只桌宠入住吧",
     inContent({70, 218, 390, 34}, rightCard)},
    {"emptyLine", LookState::emptyLibrary, "在网页登录后生成设备配对码，再回到这里连接账号",
     inContent({70, 181, 390, 24}, rightCard)},
    {"connectButton", LookState::emptyLibrary, "连接账号…",
     inContent({195, 124, 140, 40}, rightCard)},
    {"overviewSize", LookState::collectionOverview, "主题集合  ·  2 只桌宠",
     inContent({46, 356, 250, 16}, rightCard)},
    {"overviewTitle", LookState::collectionOverview, "森林好友",
     inContent({44, 320, 280, 32}, rightCard)},
    {"overviewDescription", LookState::collectionOverview, "两只软软的小伙伴",
     inContent({46, 282, 274, 32}, rightCard)},
    {"applyButton", LookState::collectionOverview, "设为当前",
     inContent({166, 52, 218, 38}, rightCard)},
    {"overviewFooter", LookState::collectionOverview, "设为当前后，桌宠会按顺序陪伴你",
     inContent({24, 25, 482, 18}, rightCard)},
    {"collectionsPetHeading", LookState::collectionOverview, "我的桌宠  ·  2",
     inContent({18, 180, 180, 22}, leftCard)},
    // Three cards down to y 188, the note 24 points below the last, the heading 66 below it.
    {"moreCollectionsNote", LookState::fiveCollections, "还有 2 个集合",
     inContent({18, 164, 182, 18}, leftCard)},
    {"headingBelowTheNote", LookState::fiveCollections, "我的桌宠  ·  2",
     inContent({18, 122, 180, 22}, leftCard)},
    {"collectionLine", LookState::fiveCollections, "主题集合  ·  3 只",
     inContent({270, 348, 218, 16}, rightCard)},
};

INSTANTIATE_TEST_SUITE_P(Elements, LibraryElementFrameTest, ::testing::ValuesIn(elementCases),
                         [](const auto& info) { return std::string(info.param.label); });

class LibraryLookTest : public LibraryLookBase {};

// A colour as drawn, give or take a little for antialiasing and blending.
bool near(QColor actual, QColor expected, int tolerance = 4) {
    // Each channel is judged alone, and one that is too far off is enough to fail. With the
    // default of 4, 100 against 104 passes and 100 against 105 doesn't. Alpha is left out.
    return std::abs(actual.red() - expected.red()) <= tolerance &&
           std::abs(actual.green() - expected.green()) <= tolerance &&
           std::abs(actual.blue() - expected.blue()) <= tolerance;
}

// The same edge pixel is read three times: at rest, after focus by mouse and after focus by Tab.
// The fill colour taken at rest is the reference for all three.
TEST_F(LibraryLookTest, PlainButtonsAreTranslucentWhiteWithoutAnOutlineOrAFocusRing) {
    open(LookState::onePet);
    // Kept for the whole test, as focus changes how the button is drawn and not where it sits.
    const QRect add = *frameOf("从网页添加");
    // The edge of the plain button at the middle of its left side, one pixel in, against the
    // background just outside: the button's white is all there is, no line of another colour.
    const QColor edge = pixel(QPoint(add.left() + 1, add.center().y()));
    // Eight pixels in is well past any outline or ring, so this is the button's plain fill.
    const QColor inside = pixel(QPoint(add.left() + 8, add.center().y()));
    EXPECT_TRUE(near(edge, inside, 3))
        << edge.name().toStdString() << " against " << inside.name().toStdString();
    // Three pixels left of the button, so antialiasing at its edge doesn't mix into the background
    // colour.
    const QColor outside = pixel(QPoint(add.left() - 3, add.center().y()));
    EXPECT_GT(inside.red() + inside.green() + inside.blue(),
              outside.red() + outside.green() + outside.blue())
        << "the button shows lighter than the window behind it";

    // Focus given by a click leaves the button plain; focus reached with Tab rings it.
    QWidget* button = testing::buttonTitled(content(), "从网页添加");
    // The reason passed here is what the button can tell a click from the keyboard by; both calls
    // end with the same hasFocus().
    button->setFocus(Qt::MouseFocusReason);
    ASSERT_TRUE(processEventsUntil([&] { return button->hasFocus(); }));
    picture = content()->grab().toImage();
    EXPECT_TRUE(near(pixel(QPoint(add.left() + 1, add.center().y())), inside, 3));
    // Needed before the second setFocus(): a widget that already has the focus gets no new focus
    // event, so the Tab reason would never reach the button.
    button->clearFocus();
    button->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(processEventsUntil([&] { return button->hasFocus(); }));
    // The earlier grab shows the button focused by mouse, so the ring can't be seen without a new
    // one.
    picture = content()->grab().toImage();
    EXPECT_FALSE(near(pixel(QPoint(add.left() + 1, add.center().y())), inside, 3))
        << "a focus ring";
}

TEST_F(LibraryLookTest, CollectionCardPictureStandsOverTheCardTopAndTileNamesInLabelColour) {
    open(LookState::collectionOverview);
    // Found in the order of the collections, so index 0 is forest, which is selected, and index 1
    // is sea.
    const auto cards = content()->findChildren<PetCollectionCardView*>();
    ASSERT_EQ(cards.size(), 2);
    ASSERT_TRUE(cards[0]->hasPicture());
    EXPECT_FALSE(cards[1]->hasPicture()) << "none of its pets with a picture is installed";
    const QRect card(cards[0]->mapTo(content(), QPoint(0, 0)), cards[0]->size());
    // In content coordinates this is x 40, top 560 - 300 - 42 = 218, size 194 × 42.
    EXPECT_EQ(card, inContent({12, 280, 194, 42}, Frame{28, 20, 218, 420}));
    // 42 points square at (10, 7) in the 42-point card: 7 points above its top edge.
    const QRect expectedPicture = inContent({12 + 10, 280 + 7, 42, 42}, leftCard);
    // pictureGeometry() is relative to the card's parent, not to the card, so the parent's offset
    // is what has to be added.
    EXPECT_EQ(cards[0]->pictureGeometry().translated(
                  cards[0]->parentWidget()->mapTo(content(), QPoint(0, 0))),
              expectedPicture);
    // The pet's picture is drawn over the accent of the selected card.
    int picturePixels = 0;
    // The picture spans y 211 to 252 and the card starts at 218, so the overlap is 42 × 35 = 1470
    // pixels. The 7 rows above the card are left out, since the accent isn't behind them.
    const QRect overCard = expectedPicture.intersected(card);
    for (int x = overCard.left(); x <= overCard.right(); ++x) {
        for (int y = overCard.top(); y <= overCard.bottom(); ++y) {
            // Counts pixels that differ from the accent. The wide tolerance of 24 keeps slightly
            // blended accent pixels from passing as picture.
            picturePixels += near(pixel(QPoint(x, y)), library_style::accent, 24) ? 0 : 1;
        }
    }
    EXPECT_GT(picturePixels, 100) << "the picture shows on the card";
    // The tile's name is in the label colour, black at 85 %, over the tile's white.
    const auto tiles = content()->findChildren<PetCollectionTileView*>();
    ASSERT_EQ(tiles.size(), 2);
    const QRect tile(tiles[0]->mapTo(content(), QPoint(0, 0)), tiles[0]->size());
    EXPECT_EQ(tile, inContent({24, 102, 82, 96}, rightCard));
    // The channel sum of pure white, 765, so the first pixel that is darker replaces it.
    int darkest = 255 * 3;
    QColor darkestColour;
    // Scans a strip near the tile's bottom where the name is drawn, 8 pixels clear of both sides.
    // The darkest pixel there lies inside a stroke and is the least thinned by antialiasing, so it
    // comes closest to the text's true colour.
    for (int x = tile.left() + 8; x < tile.right() - 8; ++x) {
        for (int y = tile.bottom() - 19; y < tile.bottom() - 4; ++y) {
            const QColor c = pixel(QPoint(x, y));
            if (c.red() + c.green() + c.blue() < darkest) {
                darkest = c.red() + c.green() + c.blue();
                darkestColour = c;
            }
        }
    }
    // Ink would be a warm brown (82, 60, 49); the label colour is a neutral near-black.
    EXPECT_LT(darkestColour.red() - darkestColour.blue(), 12) << darkestColour.name().toStdString();
    // Black at 85 % over white gives about 255 × 0.15 = 38, well below 70. The brown would fail
    // here with 82 and in the check before with 82 - 49 = 33.
    EXPECT_LT(darkestColour.red(), 70) << darkestColour.name().toStdString();
    EXPECT_EQ(testing::buttonTitled(content(), "设为当前")->isEnabled(), true);
}

class LibraryStateGrabTest : public LibraryLookBase,
                             public ::testing::WithParamInterface<LookState> {};

// Each state opens with its own texts; the grab is kept for a person to look at.
TEST_P(LibraryStateGrabTest, OpensWithItsTexts) {
    open(GetParam());
    switch (GetParam()) {
    case LookState::emptyLibrary:
        EXPECT_TRUE(testing::showsText(content(), "让第一只桌宠入住吧"));
        break;
    case LookState::onePet:
        EXPECT_TRUE(testing::showsText(content(), "糯米团子"));
        break;
    case LookState::severalPets:
        EXPECT_TRUE(testing::showsText(content(), longName));
        break;
    case LookState::customActions:
        // The pop-up's text isn't in a QLabel, so showsText() wouldn't find it and the pop-up is
        // read directly.
        EXPECT_EQ(application.libraryActionPopup->currentText().toStdString(),
                  "点击互动 · 已自定义");
        EXPECT_TRUE(application.libraryRestoreButton->isEnabled());
        break;
    case LookState::collectionOverview:
        EXPECT_TRUE(testing::showsText(content(), "森林好友"));
        break;
    case LookState::fiveCollections:
        EXPECT_EQ(content()->findChildren<PetCollectionCardView*>().size(), 3);
        break;
    }
}

INSTANTIATE_TEST_SUITE_P(States, LibraryStateGrabTest,
                         ::testing::Values(LookState::emptyLibrary, LookState::onePet,
                                           LookState::severalPets, LookState::customActions,
                                           LookState::collectionOverview,
                                           LookState::fiveCollections),
                         [](const auto& info) {
                             // Test names may not contain hyphens, so "one-pet" becomes "one_pet"
                             // here while the picture's file keeps the hyphen.
                             std::string name = stateName(info.param);
                             std::replace(name.begin(), name.end(), '-', '_');
                             return name;
                         });

} // namespace
} // namespace velvo
