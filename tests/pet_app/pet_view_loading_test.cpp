// Loading a manifest into a pet view, the still picture, and the frames the view shows.
#include "pet/pet_image_view.h"
#include "pet/pet_view.h"
#include "support/pet_pack_fixture.h"

#include "platform/log.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace velvo {
namespace {

using ::testing::Contains;
using ::testing::HasSubstr;
using testing::PetPackFixture;

// Each test writes its pack first and loads the view afterwards, since loading reads the files as
// they are at that moment. The log capture exists before the test body runs, so it sees the lines
// written while loading, and it is the only evidence for some of the outcomes.
class PetViewLoadingTest : public ::testing::Test {
protected:
    // Constructing the view does not load the animations; the explicit call does. The caller owns
    // the view and has to keep it for as long as it uses references into its sequences.
    std::unique_ptr<PetView> loadedView() {
        auto view = std::make_unique<PetView>(platform::Rect{{0, 0}, {120, 120}}, pack.directory(),
                                              nullptr, nullptr);
        view->loadAnimationFrames();
        return view;
    }

    PetPackFixture pack;
    platform::LogCapture log;
};

TEST_F(PetViewLoadingTest, SummaryLineCountsDeclaredAndLoaded) {
    nlohmann::json animations;
    animations["idle"] = PetPackFixture::animation(pack.writeFrames("idle", 2), 6, true);
    animations["walk"] = PetPackFixture::animation(pack.writeFrames("walk", 2), 6, true);
    // Declared but without frames, so it raises the declared count to 3 and leaves the loaded
    // count at 2.
    animations["empty"] = PetPackFixture::animation(nlohmann::json::array(), 6, false);
    pack.writeManifest({{"animations", animations}});
    auto view = loadedView();
    EXPECT_EQ(view->sequences.size(), 2u);
    // Contains with a plain string compares the whole line, so the runs of spaces are part of what
    // is expected.
    EXPECT_THAT(log.petLines(),
                Contains("[pet] actions declared=3             loaded=2 | scenes declared=0"
                         "             loaded=0"));
}

TEST_F(PetViewLoadingTest, ScenesThatDoNotLoadAreLeftOut) {
    nlohmann::json animations;
    animations["idle"] = PetPackFixture::animation(pack.writeFrames("idle", 1), 6, true);
    pack.writePicture("scenes/a.png", 160, 90);
    // Scene b names a picture that was never written and c a path that leaves the pack's
    // directory. Both count as declared, giving 3 declared and 1 loaded, and neither stops a from
    // loading.
    pack.writeManifest({{"animations", animations},
                        {"scenes",
                         {{{"id", "a"}, {"name", "A"}, {"file", "scenes/a.png"}},
                          {{"id", "b"}, {"file", "scenes/missing.png"}},
                          {{"id", "c"}, {"file", "../outside.png"}}}}});
    auto view = loadedView();
    ASSERT_EQ(view->scenes.size(), 1u);
    EXPECT_EQ(view->scenes[0].id, "a");
    EXPECT_EQ(view->scenes[0].name, "A");
    EXPECT_THAT(log.petLines(), Contains(HasSubstr("scenes declared=3             loaded=1")));
}

TEST_F(PetViewLoadingTest, MissingIdleLoadsTheOthers) {
    nlohmann::json animations;
    // An idle action without frames gives no sequence, but it must not keep the other actions from
    // loading.
    animations["idle"] = PetPackFixture::animation(nlohmann::json::array(), 6, true);
    animations["walk"] = PetPackFixture::animation(pack.writeFrames("walk", 2), 6, true);
    pack.writeManifest({{"animations", animations}});
    auto view = loadedView();
    EXPECT_FALSE(view->sequences.count("idle"));
    EXPECT_TRUE(view->sequences.count("walk"));
}

TEST_F(PetViewLoadingTest, ActionNamesAndPetNameAreTrimmed) {
    nlohmann::json animations;
    auto idle = PetPackFixture::animation(pack.writeFrames("idle", 1), 6, true);
    idle["name"] = "  发呆  ";
    auto blank = PetPackFixture::animation(pack.writeFrames("blank", 1), 6, true);
    // Only spaces: trimming leaves nothing, and an empty name is not stored, so the action has no
    // entry at all instead of an empty one.
    blank["name"] = "   ";
    animations["idle"] = idle;
    animations["blank"] = blank;
    pack.writeManifest({{"name", "\n 团子 \t"}, {"animations", animations}});
    auto view = loadedView();
    EXPECT_EQ(view->actionNames.at("idle"), "发呆");
    EXPECT_FALSE(view->actionNames.count("blank"));
    EXPECT_EQ(view->manifestName, "团子");
}

TEST_F(PetViewLoadingTest, UnreadableManifestLogsTheDecodingProblem) {
    // The walk action has no fps. One missing required field makes the whole manifest unreadable,
    // and the log line gives the path of the field.
    pack.writeText("manifest.json",
                   "{\"animations\": {\"walk\": {\"loop\": true, \"frames\": []}}}");
    auto view = loadedView();
    EXPECT_TRUE(view->sequences.empty());
    EXPECT_TRUE(log.contains("Velvo: cannot load manifest.json of pet test-pet: 缺少必填字段 "
                             "animations.walk.fps"));
}

TEST_F(PetViewLoadingTest, ManifestWithoutAnimationsSection) {
    pack.writeManifest({{"name", "x"}});
    auto view = loadedView();
    EXPECT_TRUE(log.contains("Velvo: manifest.json of pet test-pet has no animations section"));
    // The manifest does give a name, but without an animations section not even that is kept.
    EXPECT_FALSE(view->manifestName);
}

TEST_F(PetViewLoadingTest, GazeSectionProblemsAreReportedInOrder) {
    nlohmann::json animations;
    animations["idle"] = PetPackFixture::animation(pack.writeFrames("idle", 1), 6, true);
    animations["look"] = PetPackFixture::animation(pack.writeFrames("look", 12), 6, true);
    // The look action has 12 frames, so valid indexes run from 0 to 11 and e=12 is one too far; nw
    // is left out altogether. Both problems appear in a single log line, and either way gaze
    // tracking stays off.
    nlohmann::json directions{{"n", 0}, {"ne", 1}, {"e", 12}, {"se", 3},
                              {"s", 4}, {"sw", 5}, {"w", 6}};
    pack.writeManifest({{"animations", animations},
                        {"gaze_tracking",
                         {{"action", "look"},
                          {"anchor", {{"x", 0.5}, {"y", 0.5}}},
                          {"direction_frames", directions}}}});
    auto view = loadedView();
    EXPECT_FALSE(view->gazeTracking);
    EXPECT_TRUE(log.contains("Velvo: gaze tracking of pet test-pet disabled: "
                             "direction_frames.e=12 out of 0..<12; direction_frames.nw missing"));
}

TEST_F(PetViewLoadingTest, GazeActionNotLoadedReportsOnlyThatAndTheAnchor) {
    nlohmann::json animations;
    animations["idle"] = PetPackFixture::animation(pack.writeFrames("idle", 1), 6, true);
    // Without the look action there is no frame count to check indexes against, so the empty
    // direction_frames is not reported as eight missing directions. The anchor does not depend on
    // the action and is still checked; the whole number 2 is printed as 2.0.
    pack.writeManifest({{"animations", animations},
                        {"gaze_tracking",
                         {{"action", "look"},
                          {"anchor", {{"x", 1.5}, {"y", 2}}},
                          {"direction_frames", nlohmann::json::object()}}}});
    auto view = loadedView();
    EXPECT_FALSE(view->gazeTracking);
    EXPECT_TRUE(log.contains("Velvo: gaze tracking of pet test-pet disabled: action \"look\" is "
                             "not loaded; anchor.x=1.5 out of [0,1]; anchor.y=2.0 out of [0,1]"));
}

TEST_F(PetViewLoadingTest, ValidGazeSectionTurnsGazeOn) {
    nlohmann::json animations;
    animations["idle"] = PetPackFixture::animation(pack.writeFrames("idle", 1), 6, true);
    animations["look"] = PetPackFixture::animation(pack.writeFrames("look", 8), 6, true);
    nlohmann::json directions;
    // The position in this list becomes the frame index, from e=0 to se=7. All eight directions
    // are present and fit the eight frames, which a valid section needs.
    const char* names[] = {"e", "ne", "n", "nw", "w", "sw", "s", "se"};
    for (int i = 0; i < 8; ++i) {
        directions[names[i]] = i;
    }
    pack.writeManifest({{"animations", animations},
                        {"gaze_tracking",
                         {{"action", "look"},
                          {"anchor", {{"x", 0.5}, {"y", 0.4}}},
                          {"direction_frames", directions}}}});
    auto view = loadedView();
    ASSERT_TRUE(view->gazeTracking);
    EXPECT_EQ(view->gazeTracking->action, "look");
}

TEST_F(PetViewLoadingTest, NoGazeSectionIsLogged) {
    nlohmann::json animations;
    animations["idle"] = PetPackFixture::animation(pack.writeFrames("idle", 1), 6, true);
    pack.writeManifest({{"animations", animations}});
    // The view is destroyed at once; only the line it logged while loading matters here.
    loadedView();
    EXPECT_TRUE(
        log.contains("Velvo: pet test-pet declares no gaze_tracking, gaze follow stays off"));
}

TEST_F(PetViewLoadingTest, MissingFrameKeepsThePreviousPictureAndIsReportedOnce) {
    // Frames 0 and 1 exist on disk; the entry added next becomes frame 2 and names a file that
    // does not.
    nlohmann::json frames = pack.writeFrames("idle", 2);
    frames.push_back("idle/missing.png");
    nlohmann::json animations;
    animations["idle"] = PetPackFixture::animation(frames, 10, true);
    pack.writeManifest({{"animations", animations}});
    auto view = loadedView();
    const RuntimeAnimation& idle = view->sequences.at("idle");
    // displayFrame returns the key of the frame it showed, action and index, or "none" when the
    // frame could not be shown.
    EXPECT_EQ(view->displayFrame("idle", idle, 1), "idle:1");
    // QImage's cacheKey identifies the image data and is shared by unmodified copies, so an equal
    // key later means the view still holds this very picture and was not given a blank or redrawn
    // one.
    const qint64 shown = view->imageView->image().cacheKey();
    EXPECT_EQ(view->displayFrame("idle", idle, 2), "none");
    // Asked for a second time on purpose: the failure repeats, but the count below must stay at
    // one report.
    EXPECT_EQ(view->displayFrame("idle", idle, 2), "none");
    EXPECT_EQ(view->imageView->image().cacheKey(), shown);
    // The key follows what is on screen, not what was last asked for, so a failed frame leaves it
    // alone.
    EXPECT_EQ(view->lastRenderedFrameKey, "idle:1");
    int reports = 0;
    for (const std::string& line : log.systemLines()) {
        // The comparison adds 1 for a matching line and 0 for others.
        reports += line == "Velvo: animation idle frame 2 is unavailable, keeping previous frame";
    }
    EXPECT_EQ(reports, 1);
}

TEST_F(PetViewLoadingTest, StillPictureIsShown) {
    pack.writePicture("pet.png", 64, 64);
    PetView view({{0, 0}, {100, 100}}, pack.directory(), nullptr, nullptr);
    // Needs no manifest: the pack holds only pet.png.
    view.loadFallbackCharacter();
    EXPECT_FALSE(view.imageView->image().isNull());
}

// The bob lifts the picture by -3 to 7 points: all of it moves, and only the view's own edge can
// hide a part of it (5 points of margin, so 2 rows at the top of the swing).
TEST_F(PetViewLoadingTest, TheBobMovesTheWholePicture) {
    pack.writePicture("pet.png", 64, 64);
    PetView view({{0, 0}, {200, 200}}, pack.directory(), nullptr, nullptr);
    view.loadFallbackCharacter();
    // The picture fills rows 5 to 194 at rest, 190 in all. A lift of -3 starts it at row 8 and 4
    // at row 1, both with 190 rows; 7 would start it at row -2, so it begins at row 0 with 188
    // rows left.
    for (int lift : {-3, 0, 4, 7}) {
        SCOPED_TRACE(lift);
        view.setFallbackBobOffset(lift);
        // grab renders the view without showing it. Its rows are pixels, which equal the view's
        // points only at a device pixel ratio of 1.
        const QImage shot = view.grab().toImage();
        int firstRow = -1;
        int rows = 0;
        for (int y = 0; y < shot.height(); ++y) {
            // Column 100 is the middle of the view, well inside the picture. The exact comparison
            // relies on the fixture's picture having this one colour there, which scaling leaves
            // unchanged.
            if (shot.pixelColor(100, y) == QColor(200, 120, 80)) {
                // Keeps the first matching row; it stays -1 if the picture is nowhere in the
                // column.
                firstRow = firstRow < 0 ? y : firstRow;
                ++rows;
            }
        }
        EXPECT_EQ(rows, 190 - std::max(0, lift - 5));
        EXPECT_EQ(firstRow, std::max(0, 5 - lift));
    }
}

TEST_F(PetViewLoadingTest, StillPictureThroughASymbolicLinkIsNotShown) {
    pack.writePicture("real.png", 64, 64);
    // A relative link target is resolved from the link's own directory, so this link does lead to
    // a valid picture. The picture is refused because pet.png is a link, not because the file is
    // missing.
    std::filesystem::create_symlink("real.png", pack.directory() / "pet.png");
    PetView view({{0, 0}, {100, 100}}, pack.directory(), nullptr, nullptr);
    view.loadFallbackCharacter();
    EXPECT_TRUE(view.imageView->image().isNull());
}

TEST_F(PetViewLoadingTest, ImageViewSitsFivePointsInside) {
    PetView view({{0, 0}, {100, 100}}, pack.directory(), nullptr, nullptr);
    // Five points on each side: 100 - 2 * 5 = 90. The scene view has no margin, and it is hidden
    // because no scene has been shown yet.
    EXPECT_EQ(view.imageView->geometry(), QRect(5, 5, 90, 90));
    EXPECT_EQ(view.sceneView->geometry(), QRect(0, 0, 100, 100));
    EXPECT_TRUE(view.sceneView->isHidden());
}

} // namespace
} // namespace velvo
