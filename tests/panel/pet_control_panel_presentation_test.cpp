// The panel of a real pet view on Qt's offscreen platform: what it lists, where and when it
// appears, what its controls do to the pet, and when it closes (presses of our own windows
// through the application, other presses through a fake desktop).
#include "panel/pet_control_panel_presentation.h"
#include "panel/pet_control_window.h"

#include "living_pet/living_pet_fixture.h"

#include "platform/dispatch.h"

#include <QApplication>
#include <QKeyEvent>
#include <QWheelEvent>

namespace velvo {
namespace {

using testing::LivingPetTest;

// The server time of the next press that reaches a native window.
class PressTimeCatcher : public QObject {
public:
    // A filter on the application object sees events before the objects they are sent to. The
    // destructor takes it off again, so it lasts as long as the catcher's scope.
    PressTimeCatcher() { qApp->installEventFilter(this); }
    ~PressTimeCatcher() override { qApp->removeEventFilter(this); }
    // Empty until a press is seen; a later press overwrites the earlier time.
    std::optional<unsigned long> time;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        // A press goes to the QWindow first and is then passed on to a widget. The cast lets the
        // first delivery through and ignores the second.
        if (event->type() == QEvent::MouseButtonPress && qobject_cast<QWindow*>(watched)) {
            time = static_cast<QMouseEvent*>(event)->timestamp();
        }
        // Returning false lets the event go on to its receiver, so watching doesn't change what
        // the press does.
        return false;
    }
};

class PanelPresentationTest : public LivingPetTest {
protected:
    void SetUp() override {
        // The base set-up runs first because the steps below use the fixture's pack.
        LivingPetTest::SetUp();
        nlohmann::json animations;
        for (const char* id : {"sleep", "idle", "react", "custom-2", "custom-10", "dance"}) {
            animations[id] = animation(pack, id, 4, 10, std::string(id) == "idle");
        }
        // The spaces around the name are deliberate: the list is expected to show it without them.
        animations["dance"]["name"] = " 跳舞 ";
        // Scene "b" has no name, so the panel has to list it by its number.
        pack.writeManifest({{"name", "团子"},
                            {"animations", animations},
                            {"scenes",
                             {{{"id", "a"}, {"name", "草地"}, {"file", "a.png"}},
                              {{"id", "b"}, {"file", "b.png"}}}}});
        pack.writePicture("a.png", 40, 30);
        pack.writePicture("b.png", 40, 30);
        // The manifest and pictures are written before the view is made, since the view's actions
        // and scenes come from them.
        makeWindowedView({{40, 100}, {200, 200}});
        // Starting from "idle" makes a later "react" a visible change.
        view->play("idle", false);
    }

    // Opens the panel with the pointer at `pointer` and waits until it is shown.
    PetControlWindow* present(platform::Point pointer) {
        // The pointer moves first because the call below takes no position: the panel opens beside
        // wherever the pointer is.
        movePointer(pointer);
        presentPetControlPanel(*view, {});
        auto* panel = qobject_cast<PetControlWindow*>(view->controlPanel.data());
        EXPECT_TRUE(panel);
        // A missing panel is reported above and returned as null, so a caller that goes on to use
        // it should check it first.
        if (panel) {
            EXPECT_FALSE(panel->isVisible()) << "it appears a moment later";
            EXPECT_TRUE(QTest::qWaitFor([&] { return panel->isVisible(); }, 10000));
        }
        return panel;
    }

    static std::vector<PetControlWindow*> visiblePanels() {
        std::vector<PetControlWindow*> panels;
        // The search covers the application's windows, not the view's own pointer, so it also
        // finds an old panel that the view has let go of.
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (auto* panel = qobject_cast<PetControlWindow*>(widget);
                panel && panel->isVisible()) {
                panels.push_back(panel);
            }
        }
        return panels;
    }

    // A press delivered to a window of ours, at a screen point.
    static void pressOn(QWidget* topLevel, platform::Point at,
                        Qt::MouseButton button = Qt::LeftButton) {
        // The pointer is moved as well as the event aimed, because whether a press counts as
        // inside the panel is judged by the pointer.
        movePointer(at);
        // toQtPoint turns the point, whose y grows upwards, into Qt's coordinates, whose y grows
        // downwards.
        const QPoint local = topLevel->mapFromGlobal(platform::toQtPoint(at));
        // The press is sent to the native window and not straight to a widget, so it passes the
        // application's handling of window events on its way.
        QTest::mousePress(topLevel->windowHandle(), button, Qt::NoModifier, local);
        QTest::mouseRelease(topLevel->windowHandle(), button, Qt::NoModifier, local);
    }

    platform::Point petCenter() const {
        const platform::Rect frame = windowFrame();
        return {frame.midX(), frame.midY()};
    }
};

TEST_F(PanelPresentationTest, ListsThePetsActionsAndScenes) {
    const PetControlPanelContent content = petControlPanelContent(*view);
    EXPECT_EQ(content.petName, "团子");
    std::vector<std::string> titles;
    for (const PetControlActionItem& item : content.actions) {
        titles.push_back(item.title);
    }
    // Well-known actions come first in the table's order, not the manifest's, which lists sleep
    // before idle. The two unnamed custom ids share a title and sort before the named one.
    EXPECT_EQ(titles, (std::vector<std::string>{"待机眨眼", "呼呼大睡", "点击互动", "自定义动作",
                                                "自定义动作", "跳舞"}));
    ASSERT_EQ(content.scenes.size(), 3u);
    EXPECT_EQ(content.scenes[0].title, "透明桌宠");
    EXPECT_TRUE(content.scenes[0].isActive);
    EXPECT_EQ(content.scenes[1].title, "草地");
    EXPECT_TRUE(content.scenes[1].preview);
    EXPECT_EQ(content.scenes[2].title, "场景 2");
    EXPECT_FALSE(content.quietMode);
    EXPECT_TRUE(content.smartBehavior);
    EXPECT_EQ(content.library, PetControlLibraryButton::absent) << "single-pet mode";
}

TEST_F(PanelPresentationTest, OpensLeftOfThePointerCenteredOnIt) {
    PetControlWindow* panel = present({500, 300});
    ASSERT_TRUE(panel);
    const platform::Rect frame = panel->frame();
    EXPECT_EQ(frame.size, (platform::Size{190, 159})) << "six actions: two rows";
    // The tolerance of 1 allows for whole-pixel window positions: centring a height of 159 on 300
    // asks for an origin of 220.5.
    EXPECT_NEAR(frame.minX(), 500 - 190 - 8, 1);
    EXPECT_NEAR(frame.midY(), 300, 1);
    EXPECT_EQ(panel->monitoring(), OutsideClickMonitoring::on);
    EXPECT_TRUE(panel->windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_TRUE(panel->windowFlags() & Qt::FramelessWindowHint);
    EXPECT_TRUE(panel->windowFlags() & Qt::X11BypassWindowManagerHint);
    EXPECT_TRUE(panel->testAttribute(Qt::WA_TranslucentBackground));
}

TEST_F(PanelPresentationTest, NearTheLeftEdgeItOpensRightOfThePointer) {
    // The edge is read from the screen in use, so the test doesn't depend on the offscreen
    // platform's size.
    const platform::Rect visible = platform::mainScreen()->visibleFrame;
    PetControlWindow* panel = present({visible.minX() + 20, visible.midY()});
    ASSERT_TRUE(panel);
    EXPECT_NEAR(panel->frame().minX(), visible.minX() + 28, 1);
}

TEST_F(PanelPresentationTest, ASecondRightClickReplacesThePanel) {
    PetControlWindow* first = present({500, 300});
    // A QPointer turns null when its object is destroyed, which lets the test see the release
    // without touching the old panel.
    QPointer<PetControlWindow> weakFirst(first);
    PetControlWindow* second = present({520, 260});
    ASSERT_TRUE(second);
    EXPECT_NE(first, second);
    EXPECT_EQ(visiblePanels(), (std::vector<PetControlWindow*>{second}));
    EXPECT_TRUE(QTest::qWaitFor([&] { return weakFirst.isNull(); })) << "the old one is released";
    EXPECT_NEAR(second->frame().midY(), 260, 1);
}

TEST_F(PanelPresentationTest, TwoClicksBeforeTheFirstShowsLeaveOnePanel) {
    movePointer({500, 300});
    presentPetControlPanel(*view, {});
    QPointer<QWidget> first = view->controlPanel;
    // The event loop doesn't run between the two calls, so the first panel is still waiting to
    // appear when the second request replaces it.
    presentPetControlPanel(*view, {});
    auto* panel = qobject_cast<PetControlWindow*>(view->controlPanel.data());
    ASSERT_TRUE(panel);
    // Waiting for both conditions matters: counting panels earlier could miss a first one that was
    // yet to show.
    ASSERT_TRUE(QTest::qWaitFor([&] { return panel->isVisible() && first.isNull(); }));
    EXPECT_EQ(visiblePanels(), (std::vector<PetControlWindow*>{panel}));
}

TEST_F(PanelPresentationTest, ChoosingAnActionPlaysItAndCloses) {
    PetControlWindow* panel = present({500, 300});
    QPointer<PetControlWindow> weak(panel);
    // Position 2 in the panel's list is react, after idle and sleep.
    panel->contentViewController().actionPressed(2);
    EXPECT_EQ(view->currentAction, "react");
    EXPECT_FALSE(panel->isVisible());
    EXPECT_FALSE(view->controlPanel);
    // The closed panel can still be read here because its deletion waits for the event loop, which
    // runs in the wait below.
    EXPECT_EQ(panel->monitoring(), OutsideClickMonitoring::off);
    EXPECT_TRUE(QTest::qWaitFor([&] { return weak.isNull(); }));
}

TEST_F(PanelPresentationTest, ChoosingASceneShowsItAndCloses) {
    PetControlWindow* panel = present({500, 300});
    // Item 1 is scene index 0, as item 0 is the one without a scene.
    panel->contentViewController().scenePressed(1);
    EXPECT_EQ(view->activeSceneIndex, 0);
    EXPECT_FALSE(panel->isVisible());
    // The next panel marks it.
    const PetControlPanelContent content = petControlPanelContent(*view);
    EXPECT_FALSE(content.scenes[0].isActive);
    EXPECT_TRUE(content.scenes[1].isActive);
}

TEST_F(PanelPresentationTest, SwitchesActOnThePetAndLeaveThePanelOpen) {
    PetControlWindow* panel = present({500, 300});
    PetControlPanelViewController& controller = panel->contentViewController();
    controller.settingsPressed();
    EXPECT_EQ(panel->frame().size.height, 167);
    controller.quietChanged(true);
    EXPECT_TRUE(view->isQuietMode);
    // The switch also reaches the stored defaults, not just the view's own field.
    EXPECT_EQ(platform::UserDefaults::standard().boolean("Velvo.quietMode"), true);
    controller.smartChanged(false);
    EXPECT_FALSE(view->isSmartBehaviorEnabled);
    EXPECT_TRUE(panel->isVisible());
    EXPECT_EQ(view->controlPanel, panel);
}

TEST_F(PanelPresentationTest, SwitchingTabsKeepsTheTopEdge) {
    PetControlWindow* panel = present({500, 300});
    const double top = panel->frame().maxY();
    // Tag 1 is the scenes tab. Its three items take two rows, hence the height of 221.
    panel->contentViewController().tabChanged(1);
    EXPECT_EQ(panel->frame().size, (platform::Size{190, 221}));
    EXPECT_NEAR(panel->frame().maxY(), top, 1);
}

TEST_F(PanelPresentationTest, APressOnThePetClosesThePanelAndStillReachesThePet) {
    PetControlWindow* panel = present({500, 300});
    pressOn(window.get(), petCenter());
    EXPECT_FALSE(panel->isVisible());
    EXPECT_EQ(view->currentAction, "react") << "the click went on to the pet";
}

TEST_F(PanelPresentationTest, PressesInsideThePanelKeepItOpen) {
    PetControlWindow* panel = present({500, 300});
    const platform::Rect frame = panel->frame();
    // On the panel's own background, and in another of our windows at a point the panel
    // covers.
    pressOn(panel, {frame.minX() + 100, frame.maxY() - 4});
    EXPECT_TRUE(panel->isVisible());
    // The press below goes to the pet's window at (5, 5) while the pointer is over the panel. The
    // panel stays because the pointer's position decides, not the window that got the event.
    movePointer({frame.midX(), frame.midY()});
    QTest::mousePress(window->windowHandle(), Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
    QTest::mouseRelease(window->windowHandle(), Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
    EXPECT_TRUE(panel->isVisible());
}

TEST_F(PanelPresentationTest, MiddleClicksScrollingAndKeysKeepItOpen) {
    PetControlWindow* panel = present({500, 300});
    pressOn(window.get(), petCenter(), Qt::MiddleButton);
    QWheelEvent wheel(QPointF(5, 5), QPointF(platform::toQtPoint(petCenter())), QPoint(),
                      QPoint(0, 120), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(window->windowHandle(), &wheel);
    QTest::keyClick(panel->windowHandle(), Qt::Key_Escape);
    QTest::keyClick(panel->windowHandle(), Qt::Key_A);
    // Work queued by the events gets its turn before the check, so a late close would not be
    // missed.
    QCoreApplication::processEvents();
    EXPECT_TRUE(panel->isVisible());
}

TEST_F(PanelPresentationTest, APressElsewhereOnTheDesktopClosesItOneTurnLater) {
    PetControlWindow* panel = present({500, 300});
    movePointer({700, 500});
    // The fake desktop reports a press with a time that belongs to no press of our own in this
    // test, so it counts as one made elsewhere.
    emit workspace.mouseButtonDown(platform::MouseButton::left, 4242);
    EXPECT_TRUE(panel->isVisible()) << "the check runs on the main queue";
    EXPECT_TRUE(QTest::qWaitFor([&] { return !panel->isVisible(); }));
    EXPECT_FALSE(view->controlPanel);
}

TEST_F(PanelPresentationTest, TheDesktopsReportOfOurOwnPressIsNotActedOnAgain) {
    PetControlWindow* panel = present({500, 300});
    const platform::Rect frame = panel->frame();
    // The catcher has to exist before the press, whose time is needed for the report further down.
    PressTimeCatcher catcher;
    pressOn(panel, {frame.minX() + 100, frame.maxY() - 4});
    ASSERT_TRUE(catcher.time);
    // The desktop reports the same press after the pointer has moved off the panel.
    movePointer({700, 500});
    // The pointer is off the panel, so by position alone this report would close it. The time,
    // equal to that of the press already handled, is what keeps it open.
    emit workspace.mouseButtonDown(platform::MouseButton::left, *catcher.time);
    // The check was queued first; once this marker runs, it has run too.
    bool checked = false;
    platform::DispatchQueue::main().async([&checked] { checked = true; });
    // Without this wait the check below would pass even if a close were still in the queue.
    ASSERT_TRUE(QTest::qWaitFor([&] { return checked; }));
    EXPECT_TRUE(panel->isVisible());
}

TEST_F(PanelPresentationTest, OrderingOutReportsTheCloseOnce) {
    PetControlWindow* panel = present({500, 300});
    int closed = 0;
    // The view's own callback is kept and called from the replacement, so the usual clean-up still
    // happens while the closes are counted.
    const auto owner = panel->onPanelClosed;
    panel->onPanelClosed = [&closed, owner] {
        ++closed;
        owner();
    };
    panel->orderOut();
    // The second call finds the panel already out and must report nothing.
    panel->orderOut();
    EXPECT_EQ(closed, 1);
    EXPECT_EQ(panel->monitoring(), OutsideClickMonitoring::off);
}

TEST_F(PanelPresentationTest, ThePanelGoesWithItsPet) {
    PetControlWindow* panel = present({500, 300});
    QPointer<PetControlWindow> weak(panel);
    window.reset();
    // The view goes with its window, so the pointer is cleared before anything can use it again.
    view = nullptr;
    EXPECT_TRUE(QTest::qWaitFor([&] { return weak.isNull(); }));
}

} // namespace
} // namespace velvo
