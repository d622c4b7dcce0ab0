// Gaze tracking in a pet window: the pointer's direction picks the gaze frame, the first input
// jumps there, later ones move smoothly, the dead zone and other actions leave it alone.
#include "living_pet_fixture.h"

#include "platform/log.h"

namespace velvo {
namespace {

using testing::LivingPetTest;

class PetViewGazeTest : public LivingPetTest {
protected:
    void SetUp() override {
        LivingPetTest::SetUp();
        // Eight gaze frames, one per direction; the anchor in the middle of the picture.
        nlohmann::json directions{{"e", 0}, {"ne", 1}, {"n", 2}, {"nw", 3},
                                  {"w", 4}, {"sw", 5}, {"s", 6}, {"se", 7}};
        writePet({{"idle", 4}, {"look", 8}, {"react", 4}}, {{"gaze_tracking",
                                                             {{"action", "look"},
                                                              {"anchor", {{"x", 0.5}, {"y", 0.5}}},
                                                              {"direction_frames", directions}}}});
        makeWindowedView({{300, 200}, {200, 200}});
        ASSERT_TRUE(view->gazeTracking);
        view->play("idle", false);
        const auto anchor = view->gazeAnchorOnScreen();
        ASSERT_TRUE(anchor);
        eyes = *anchor;
    }
    void pointAt(double dx, double dy) { movePointer({eyes.x + dx, eyes.y + dy}); }

    platform::Point eyes;
};

TEST_F(PetViewGazeTest, AnchorIsTheMiddleOfTheWindow) {
    const platform::Rect frame = windowFrame();
    EXPECT_NEAR(eyes.x, frame.midX(), 1);
    EXPECT_NEAR(eyes.y, frame.midY(), 1);
}

TEST_F(PetViewGazeTest, FirstInputJumpsThenMovesSmoothlyAndShowsTheFrame) {
    pointAt(0, 150); // straight above: "n", frame 2
    tickAfter(1.0 / 60);
    ASSERT_TRUE(view->gazeFramePosition);
    EXPECT_DOUBLE_EQ(*view->gazeFramePosition, 2);
    EXPECT_EQ(view->lastRenderedFrameKey, "look:2");

    pointAt(-150, 0); // left: "w", frame 4
    view->lastTickUptime = clock->uptime();
    tickAfter(1.0 / 60);
    // 4 % of the distance, at least 0.08 of a frame: 2.08.
    EXPECT_NEAR(*view->gazeFramePosition, 2.08, 1e-9);
    EXPECT_EQ(view->lastRenderedFrameKey, "look:2");
    for (int i = 0; i < 200; ++i) {
        tickAfter(1.0 / 60);
    }
    EXPECT_NEAR(*view->gazeFramePosition, 4, 0.01);
    EXPECT_EQ(view->lastRenderedFrameKey, "look:4");
}

TEST_F(PetViewGazeTest, DirectionsOfThePointer) {
    struct Case {
        double dx, dy;
        double frame;
    };
    for (const Case& c : {Case{150, 0, 0}, Case{0, 150, 2}, Case{-150, 0, 4}, Case{0, -150, 6},
                          Case{150, 150 * std::tan(30 * M_PI / 180), 1},
                          Case{150, -150 * std::tan(10 * M_PI / 180), 0}}) {
        view->gazeFramePosition.reset(); // each case's first input jumps to its target
        pointAt(c.dx, c.dy);
        tickAfter(1.0 / 60);
        ASSERT_TRUE(view->gazeFramePosition) << c.dx << "," << c.dy;
        EXPECT_DOUBLE_EQ(*view->gazeFramePosition, c.frame) << c.dx << "," << c.dy;
    }
}

TEST_F(PetViewGazeTest, DeadZoneAndOtherActionsLeaveTheGaze) {
    pointAt(150, 0);
    tickAfter(1.0 / 60);
    ASSERT_DOUBLE_EQ(*view->gazeFramePosition, 0);
    // Within 9 % of the larger side (18 points) of the eyes: unchanged.
    pointAt(-17, 0);
    tickAfter(1.0 / 60);
    EXPECT_DOUBLE_EQ(*view->gazeFramePosition, 0);

    pointAt(-150, 0);
    view->play("react", true);
    tickAfter(1.0 / 60);
    EXPECT_DOUBLE_EQ(*view->gazeFramePosition, 0) << "another action plays";
    view->play("idle", false);
    view->dragStartScreenPoint = eyes;
    tickAfter(1.0 / 60);
    EXPECT_DOUBLE_EQ(*view->gazeFramePosition, 0) << "a press is in progress";
    view->dragStartScreenPoint.reset();

    // After the user asks for idle, the idle animation plays through first (4 frames at 10 fps:
    // 0.5 s at least).
    view->play("idle", true);
    tickAfter(0.3);
    EXPECT_DOUBLE_EQ(*view->gazeFramePosition, 0);
    tickAfter(0.3);
    EXPECT_NE(*view->gazeFramePosition, 0);
}

TEST_F(PetViewGazeTest, SettledGazeDoesNoWork) {
    pointAt(0, 150);
    tickAfter(1.0 / 60);
    const std::string key = *view->lastRenderedFrameKey;
    // Nothing moved: the render log would get no gaze line; the target stays.
    view->lastGazeTargetFrame = 2;
    tickAfter(1.0 / 60);
    EXPECT_EQ(view->lastRenderedFrameKey, key);
    EXPECT_EQ(view->lastGazeCursor, (platform::Point{eyes.x, eyes.y + 150}));
}

TEST_F(PetViewGazeTest, HoldsItsFrameWhileThePointerCannotBeSeen) {
    pointAt(0, 150); // "n", frame 2
    tickAfter(1.0 / 60);
    ASSERT_DOUBLE_EQ(*view->gazeFramePosition, 2);

    // Over a window of a Wayland desktop the position read is where the pointer left us.
    workspace.pointer = platform::PointerReading::Stale;
    pointAt(-150, 0);
    for (int i = 0; i < 30; ++i) {
        tickAfter(1.0 / 60);
    }
    EXPECT_DOUBLE_EQ(*view->gazeFramePosition, 2);
    EXPECT_EQ(view->lastRenderedFrameKey, "look:2");

    workspace.pointer = platform::PointerReading::Current;
    tickAfter(1.0 / 60);
    EXPECT_GT(*view->gazeFramePosition, 2) << "seen again, the gaze turns towards it";
}

} // namespace
} // namespace velvo
