// Scenes and the display scale on a pet window: switching scenes resizes the window, the wheel
// resizes the window, the pet or the scene's opacity, and the keys are stored and restored.
#include "living_pet_fixture.h"

#include "platform/log.h"

#include <QWheelEvent>
#include <algorithm>

namespace velvo {
namespace {

using testing::LivingPetTest;

class PetViewScenesTest : public LivingPetTest {
protected:
    void SetUp() override {
        LivingPetTest::SetUp();
        writePet({{"idle", 4}, {"walk", 4}},
                 {{"scenes",
                   {{{"id", "meadow"}, {"name", "草地"}, {"file", "scenes/meadow.png"}},
                    {{"id", "wide"}, {"file", "scenes/wide.png"}}}}});
        pack.writePicture("scenes/meadow.png", 1600, 900);
        pack.writePicture("scenes/wide.png", 2000, 100);
    }
    void wheel(QPoint at, QPoint angleDelta, QPoint pixelDelta = {}) {
        QWheelEvent event(QPointF(at), QPointF(view->mapToGlobal(at)), pixelDelta, angleDelta,
                          Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(view, &event);
    }
    platform::UserDefaults& defaults() { return platform::UserDefaults::standard(); }
};

TEST_F(PetViewScenesTest, EnteringAndLeavingASceneResizesTheWindow) {
    makeWindowedView({{200, 100}, {255, 255}});
    const platform::Rect before = windowFrame();
    view->activateScene(0);
    EXPECT_EQ(view->activeSceneIndex, 0);
    EXPECT_TRUE(view->sceneView->isVisible());
    EXPECT_EQ(defaults().text("Velvo.activeSceneID"), "meadow");
    const platform::Rect inScene = windowFrame();
    EXPECT_NEAR(inScene.width(), 453.3, 1);
    EXPECT_NEAR(inScene.height(), 255, 1);
    EXPECT_NEAR(inScene.midX(), before.midX(), 1);
    EXPECT_NEAR(inScene.minY(), before.minY(), 1);
    // The pet keeps its apparent size: 245 of 255.
    EXPECT_NEAR(view->scenePetScale, 245.0 / 255, 1e-9);

    view->activateScene(std::nullopt);
    EXPECT_FALSE(view->activeSceneIndex);
    EXPECT_FALSE(view->sceneView->isVisible());
    EXPECT_FALSE(defaults().contains("Velvo.activeSceneID"));
    const platform::Rect after = windowFrame();
    // Square, 10 points larger than the pet was in the scene.
    EXPECT_NEAR(after.width(), 255 * 245.0 / 255 + 10, 1);
    EXPECT_NEAR(after.width(), after.height(), 0.5);
    EXPECT_NEAR(after.midX(), inScene.midX(), 1);
    EXPECT_NEAR(after.minY(), inScene.minY(), 1);
}

// Beside the pet the window lets the pointer through; in a scene all of it takes the pointer,
// since the wheel beside the pet fades the scene.
TEST_F(PetViewScenesTest, TheWindowTakesThePointerWhereThePetIsOrAllOverInAScene) {
    writePet({{"idle", 4}}, {{"scenes", {{{"id", "meadow"}, {"file", "scenes/meadow.png"}}}}});
    pack.writePicture("idle/0.png", 40, 80); // a narrow, fully opaque first frame
    makeWindowedView({{200, 100}, {200, 200}});
    view->play("idle", false);
    ASSERT_TRUE(window->petShape());
    // The frame is fitted into the 190-point picture view: 95 wide, centred.
    EXPECT_EQ(window->petShape()->boundingRect(), QRect(53, 5, 95, 190));
    EXPECT_FALSE(window->petShape()->contains(QPoint(10, 100)));

    view->activateScene(0);
    EXPECT_FALSE(window->petShape()) << "the whole window in a scene";
    view->activateScene(std::nullopt);
    ASSERT_TRUE(window->petShape());
    EXPECT_FALSE(window->petShape()->contains(QPoint(2, 2)));
}

TEST_F(PetViewScenesTest, AnIndexBeyondTheScenesShowsNone) {
    makeWindowedView({{200, 100}, {255, 255}});
    view->activateScene(0);
    view->activateScene(7);
    EXPECT_FALSE(view->activeSceneIndex);
    EXPECT_FALSE(defaults().contains("Velvo.activeSceneID"));
}

TEST_F(PetViewScenesTest, AWideSceneStaysOnTheScreen) {
    makeWindowedView({{200, 100}, {255, 255}});
    view->activateScene(1);
    const platform::Rect frame = windowFrame();
    const platform::Rect visible = platform::allScreens().front().visibleFrame;
    EXPECT_LE(frame.width(), visible.width() + 1);
    EXPECT_GE(frame.minX(), visible.minX() - 1);
    EXPECT_LE(frame.maxX(), visible.maxX() + 1);
    EXPECT_GT(frame.height(), 0);
}

TEST_F(PetViewScenesTest, StoredSceneComesBackWhenTheViewIsInItsWindow) {
    defaults().setText("Velvo.activeSceneID", "meadow");
    makeView();
    EXPECT_FALSE(view->activeSceneIndex) << "not before the view has a window";
    EXPECT_EQ(view->pendingSceneRestoreID, "meadow");
    ownedView.reset();
    makeWindowedView({{200, 100}, {255, 255}});
    EXPECT_EQ(view->activeSceneIndex, 0);
    EXPECT_FALSE(view->pendingSceneRestoreID);

    defaults().setText("Velvo.activeSceneID", "gone");
    makeWindowedView({{200, 100}, {255, 255}});
    EXPECT_FALSE(view->activeSceneIndex);
    EXPECT_EQ(view->pendingSceneRestoreID, "gone");
}

TEST_F(PetViewScenesTest, WheelResizesTheWindowWithinItsBoundsAndStoresTheScale) {
    makeWindowedView({{200, 100}, {200, 200}});
    ASSERT_DOUBLE_EQ(view->displayScale, 0.85);
    wheel({100, 100}, {0, 120}); // one notch up: 2 %
    EXPECT_NEAR(view->displayScale, 0.85 * 1.02, 1e-9);
    EXPECT_NEAR(windowFrame().width(), 204, 1);
    EXPECT_EQ(defaults().number("Velvo.displayScale"), view->displayScale);
    wheel({100, 100}, {}, {0, 10}); // a touchpad's 10 points: 1.6 %
    EXPECT_NEAR(view->displayScale, 0.85 * 1.02 * 1.016, 1e-9);

    for (int i = 0; i < 100; ++i) {
        wheel({100, 100}, {0, 120});
    }
    EXPECT_DOUBLE_EQ(view->displayScale, 1.6);
    const platform::Rect visible = platform::allScreens().front().visibleFrame;
    EXPECT_LE(windowFrame().maxX(), visible.maxX() + 1);
    EXPECT_LE(windowFrame().maxY(), visible.maxY() + 1);
    for (int i = 0; i < 200; ++i) {
        wheel({10, 10}, {0, -120});
    }
    EXPECT_DOUBLE_EQ(view->displayScale, 0.4);
    EXPECT_NEAR(windowFrame().width(), 200 * 0.4 / 0.85, 2);
}

TEST_F(PetViewScenesTest, WheelInASceneZoomsThePetOrFadesTheScene) {
    makeWindowedView({{200, 100}, {255, 255}});
    view->activateScene(0);
    const double scale = view->scenePetScale;
    const QPoint onPet = view->imageView->geometry().center();
    wheel(onPet, {0, -120});
    EXPECT_NEAR(view->scenePetScale, scale - 0.02, 1e-9);
    EXPECT_TRUE(view->isScenePetScaleCustom);
    EXPECT_EQ(defaults().number("Velvo.scenePetScale"), view->scenePetScale);

    const QPoint beside(3, 3);
    ASSERT_FALSE(view->imageView->geometry().contains(beside));
    for (int i = 0; i < 50; ++i) {
        wheel(beside, {0, -120});
    }
    EXPECT_DOUBLE_EQ(view->sceneOpacity, 0.15);
    EXPECT_EQ(defaults().number("Velvo.sceneOpacity"), 0.15);
    EXPECT_DOUBLE_EQ(view->sceneView->opacity(), 0.15);

    // The user zoomed once: entering a scene again keeps the stored scale.
    view->activateScene(std::nullopt);
    view->activateScene(0);
    EXPECT_NEAR(view->scenePetScale, scale - 0.02, 1e-9);
}

TEST_F(PetViewScenesTest, SceneSwitchStopsAWalk) {
    makeWindowedView({{200, 100}, {200, 200}});
    view->beginWalk(true);
    ASSERT_EQ(view->currentAction, "walk");
    view->activateScene(0);
    EXPECT_EQ(view->currentAction, "idle");
    EXPECT_FALSE(view->walkTargetX);
    EXPECT_FALSE(view->isMirrored);
}

// A read-only or full home: every change the user makes still takes effect, nothing stops the
// program, and each setting that cannot be saved is logged once.
TEST_F(PetViewScenesTest, WithSettingsThatCannotBeSavedThePetCarriesOn) {
    defaults().setText("Velvo.activeSceneID", "meadow");
    const platform::Rect frame{{200, 100}, {255, 255}};
    window = std::make_unique<PetWindow>(frame);
    view = new PetView({{0, 0}, frame.size}, pack.directory(), nullptr, {}, clock);
    view->setRandomSource(random);
    view->loadAnimationFrames();
    ASSERT_EQ(view->pendingSceneRestoreID, "meadow");

    testing::UnwritableSettingsFolder unwritable;
    platform::LogCapture log;
    // The saved scene comes back, which stores its id again.
    window->setContentView(view);
    window->orderFrontRegardless();
    QCoreApplication::processEvents();
    ASSERT_EQ(view->activeSceneIndex, 0);

    // The wheel beside the pet fades the scene.
    wheel({3, 3}, {0, -120});
    EXPECT_NEAR(view->sceneOpacity, 0.98, 1e-9);

    // Dragging the pet in the scene.
    const QRect pet = view->imageView->geometry();
    const platform::Point onPet = viewPoint(pet.center().x(), pet.center().y());
    press(onPet);
    dragTo({onPet.x - 40, onPet.y});
    release({onPet.x - 40, onPet.y});
    EXPECT_LT(view->scenePetOffset.x, 0.5);

    // The end of a walk in the scene.
    view->play("idle", true);
    ASSERT_TRUE(view->play("walk", true));
    view->walkTargetSceneX = view->scenePetOffset.x + 0.01;
    for (int tick = 0; tick < 100 && view->currentAction == "walk"; ++tick) {
        tickAfter(1.0 / 60);
    }
    EXPECT_EQ(view->currentAction, "idle");
    EXPECT_FALSE(view->walkTargetSceneX);

    // Leaving the scene, one wheel notch over the pet, the quiet and smart switches.
    view->activateScene(std::nullopt);
    wheel({100, 100}, {0, 120});
    EXPECT_NEAR(view->displayScale, 0.85 * 1.02, 1e-9);
    view->setQuietMode(true);
    view->setSmartBehavior(false);

    // The rest of this run reads what the user chose.
    const PetSettings& settings = PetSettings::standard();
    EXPECT_FALSE(settings.activeSceneID());
    EXPECT_NEAR(settings.sceneOpacity(), 0.98, 1e-9);
    EXPECT_DOUBLE_EQ(settings.displayScale(), 0.85); // snapped to a preset, as at a start
    EXPECT_TRUE(settings.isQuietMode());
    EXPECT_FALSE(settings.isSmartBehaviorEnabled());

    const auto lines = log.systemLines();
    for (const char* key : {"Velvo.activeSceneID", "Velvo.sceneOpacity", "Velvo.scenePetOffsetX",
                            "Velvo.displayScale", "Velvo.quietMode", "Velvo.smartBehavior"}) {
        const auto count = std::count_if(lines.begin(), lines.end(), [&](const std::string& line) {
            return line.find(std::string(key) + " ") != std::string::npos;
        });
        EXPECT_EQ(count, 1) << key;
    }
}

} // namespace
} // namespace velvo
