// The panel's content on Qt's offscreen platform: what each tab holds, what its controls call,
// and grabs of each tab whose accent pixels are probed (the grabs are kept in
// build/test-artifacts for a person to look at).
#include "panel/pet_control_buttons.h"
#include "panel/pet_control_panel_view_controller.h"
#include "panel/pet_control_views.h"

#include "support/x_session.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QScrollArea>
#include <QScrollBar>
#include <QWheelEvent>
#include <gtest/gtest.h>

namespace velvo {
namespace {

std::vector<PetControlActionItem> actionItems(int count) {
    const char* ids[] = {"idle",    "lookaround", "sleep",  "react", "walk",
                         "greet",   "observe",    "pickup", "land",  "petted",
                         "stretch", "kiss",       "hug",    "hoist", "propose"};
    const char* titles[] = {"待机眨眼", "视线跟随", "呼呼大睡", "点击互动", "桌面散步",
                            "回来问候", "好奇观察", "拖起悬空", "松手落地", "抚摸反应",
                            "伸懒腰",   "亲亲",     "抱抱",     "举高高",   "求婚"};
    // The three arrays are read with the same index and have to stay in step. greet and propose
    // share cell 12, react and petted cell 3.
    const int cells[] = {0, 1, 2, 3, 4, 12, 5, 6, 7, 3, 8, 9, 10, 11, 12};
    std::vector<PetControlActionItem> items;
    for (int i = 0; i < count; ++i) {
        // The remainder keeps the index inside the 15 entries; a count above 15 would repeat ids
        // from the start.
        items.push_back({.id = ids[i % 15], .title = titles[i % 15], .iconIndex = cells[i % 15]});
    }
    return items;
}

QImage scenePicture(QColor top, QColor bottom) {
    QImage image(200, 100, QImage::Format_ARGB32);
    for (int y = 0; y < 100; ++y) {
        for (int x = 0; x < 200; ++x) {
            // The upper 60 rows and the lower 40 differ in colour, so a probe near the top of a
            // preview can tell the picture's sky from its ground.
            image.setPixelColor(x, y, y < 60 ? top : bottom);
        }
    }
    return image;
}

PetControlPanelContent content(int actions, PetControlLibraryButton library) {
    return {
        .petName = "糯米团子",
        .actions = actionItems(actions),
        .scenes = {{.index = std::nullopt, .title = "透明桌宠", .isActive = true, .preview = {}},
                   {.index = 0,
                    .title = "春日草地",
                    .isActive = false,
                    .preview = scenePicture(QColor(150, 200, 250), QColor(90, 180, 90))},
                   {.index = 1,
                    .title = "星空小夜",
                    .isActive = false,
                    .preview = scenePicture(QColor(40, 40, 90), QColor(30, 30, 60))}},
        .quietMode = false,
        .smartBehavior = true,
        .library = library};
}

// Colours as drawn, allowing for antialiasing.
bool near(QColor actual, QColor expected, int tolerance = 6) {
    // Each channel has to lie within the tolerance by itself. Alpha is not compared, so
    // transparency is checked separately where it matters.
    return std::abs(actual.red() - expected.red()) <= tolerance &&
           std::abs(actual.green() - expected.green()) <= tolerance &&
           std::abs(actual.blue() - expected.blue()) <= tolerance;
}

std::string describe(QColor color) {
    // Gives the colour as "#rrggbb" for the failure messages.
    return color.name().toStdString();
}

class PanelControllerTest : public ::testing::Test {
protected:
    // Runs the event loop until `done` holds or a generous deadline passes.
    template <typename Predicate> static bool processEventsUntil(Predicate done) {
        QElapsedTimer timer;
        timer.start();
        // The loop ends as soon as the condition holds; the 30 seconds are spent only when it
        // fails. Each pass handles events for about 20 ms at most, so the condition is looked at
        // often.
        while (!done() && timer.elapsed() < 30000) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        }
        return done();
    }

    void build(int actions, PetControlLibraryButton library = PetControlLibraryButton::shown) {
        // A test may call build again. The controller and host are replaced, so widgets found
        // earlier must not be used afterwards.
        controller = std::make_unique<PetControlPanelViewController>(content(actions, library));
        host = std::make_unique<QWidget>();
        host->setAttribute(Qt::WA_TranslucentBackground);
        // The host is higher than the tallest panel of 229, so no tab is cut off.
        host->resize(190, 300);
        controller->setViewHost(host.get(), {0, 0});
        // Each callback adds a line to one shared list, so a test can compare both what was called
        // and in which order.
        controller->onAction = [this](const std::string& id) { calls.push_back("action " + id); };
        controller->onScene = [this](std::optional<int> index) {
            calls.push_back("scene " + (index ? std::to_string(*index) : std::string("none")));
        };
        controller->onQuietMode = [this](bool on) {
            calls.push_back(on ? "quiet on" : "quiet off");
        };
        controller->onSmartBehavior = [this](bool on) {
            calls.push_back(on ? "smart on" : "smart off");
        };
        controller->onOpenLibrary = [this] { calls.push_back("library"); };
        controller->onQuit = [this] { calls.push_back("quit"); };
        controller->onDismissRequested = [this] { calls.push_back("dismiss"); };
        controller->onPreferredSizeChanged = [this](QSizeF size) { sizes.push_back(size); };
        // The host and callbacks are in place before the view is loaded, so nothing it reports
        // while loading is lost or called without a receiver.
        controller->loadView();
        // Any size reported during loading is dropped, so a test counts the changes it causes
        // itself.
        sizes.clear();
    }

    // The view is fetched anew on each call, because pressing the gear or changing tabs can
    // replace it.
    QWidget& root() { return *controller->view(); }

    template <typename T> std::vector<T*> all() {
        // The search goes through all levels below the view. Tests pick results by position and so
        // depend on the order in which the controls were added.
        const QList<T*> found = root().findChildren<T*>();
        return {found.begin(), found.end()};
    }

    QImage grab(const std::string& name) {
        QImage image = root().grab().toImage();
        const auto folder = testing::buildDirectory() / "test-artifacts";
        std::filesystem::create_directories(folder);
        // The result of saving is not checked: the probes read the image in memory, and the file
        // is for viewing.
        image.save(QString::fromStdString((folder / ("panel-" + name + ".png")).string()));
        return image;
    }

    // Tag 0 is actions, 1 scenes and 2 settings.
    void selectTab(int tag) { controller->tabChanged(tag); }

    std::unique_ptr<PetControlPanelViewController> controller;
    std::unique_ptr<QWidget> host;
    std::vector<std::string> calls;
    std::vector<QSizeF> sizes;
};

TEST_F(PanelControllerTest, ActionsTabShowsATileForEachActionUnderTheHeader) {
    build(5);
    EXPECT_EQ(controller->preferredContentSize(), QSizeF(190, 159));
    EXPECT_EQ(root().size(), QSize(190, 159));
    const auto tiles = all<PetControlTileButton>();
    ASSERT_EQ(tiles.size(), 5u);
    // The position is relative to the tiles' container, not the panel: column 1, row 1 of the
    // grid.
    EXPECT_EQ(tiles[4]->geometry(), QRect(58, 35, 54, 31));
    EXPECT_EQ(tiles[4]->text(), QStringLiteral("桌面散步"));
    EXPECT_TRUE(tiles[4]->image());
    auto* name = root().findChild<PetControlLabel*>(QStringLiteral("petName"));
    ASSERT_TRUE(name);
    EXPECT_EQ(name->text(), QStringLiteral("糯米团子"));
    EXPECT_EQ(name->geometry(), QRect(22, 8, 128, 17));

    const QImage image = grab("actions");
    // The selected tab is an orange pill; the others show the tab bar through.
    EXPECT_TRUE(near(image.pixelColor(14, 45), QColor(232, 145, 47)))
        << describe(image.pixelColor(14, 45));
    EXPECT_TRUE(near(image.pixelColor(72, 38), QColor(242, 238, 230)))
        << describe(image.pixelColor(72, 38));
    // A tile's light face, left of its icon.
    EXPECT_TRUE(near(image.pixelColor(14, 70), QColor(254, 253, 251), 6))
        << describe(image.pixelColor(14, 70));
    // Outside the rounded card's corner nothing is drawn.
    EXPECT_EQ(qAlpha(image.pixel(0, 0)), 0);
    // A point inside the card's top edge is nearly opaque, so the clear corner above isn't just an
    // empty grab.
    EXPECT_GT(qAlpha(image.pixel(95, 5)), 250);
}

TEST_F(PanelControllerTest, ThirteenActionsScrollInADocumentTallerThanTheArea) {
    build(13);
    EXPECT_EQ(root().height(), 229);
    auto* scroll = root().findChild<QScrollArea*>(QStringLiteral("actionScroll"));
    ASSERT_TRUE(scroll);
    EXPECT_EQ(scroll->geometry(), QRect(10, 61, 170, 136));
    // Five rows less the last gap, 5 * 35 - 4 = 171, leave 35 to scroll in an area of 136.
    EXPECT_EQ(scroll->widget()->height(), 171);
    auto* scroller = scroll->findChild<QScrollBar*>(QStringLiteral("petControlScroller"));
    ASSERT_TRUE(scroller);
    // The floating scroller shows as the panel opens, then hides itself over the tiles.
    EXPECT_FALSE(scroller->isHidden());
    // The scroller has to be hidden before the wheel turns; otherwise its being visible afterwards
    // could be left over from the opening.
    EXPECT_TRUE(processEventsUntil([&] { return scroller->isHidden(); }));
    // The wheel over the tiles scrolls them, and the floating scroller shows and follows.
    QWheelEvent wheel(QPointF(20, 20), QPointF(20, 20), QPoint(), QPoint(0, -120), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    // The event goes to the viewport, the widget that receives the wheel over the tiles. An angle
    // of -120 is one notch downwards.
    QCoreApplication::sendEvent(scroll->viewport(), &wheel);
    EXPECT_GT(scroll->verticalScrollBar()->value(), 0);
    EXPECT_EQ(scroller->value(), scroll->verticalScrollBar()->value());
    EXPECT_FALSE(scroller->isHidden());
    EXPECT_TRUE(processEventsUntil([&] { return scroller->isHidden(); }));
    // Twelve actions fill the area exactly, so the scroll area exists but has no floating
    // scroller. It is looked up again because the first one belonged to the replaced view.
    build(12);
    scroll = root().findChild<QScrollArea*>(QStringLiteral("actionScroll"));
    EXPECT_FALSE(scroll->findChild<QScrollBar*>(QStringLiteral("petControlScroller")));
}

TEST_F(PanelControllerTest, NoActionShowsTheEmptyText) {
    build(0);
    EXPECT_EQ(root().height(), 124);
    EXPECT_TRUE(all<PetControlTileButton>().empty());
    auto* empty = root().findChild<PetControlLabel*>(QStringLiteral("emptyActions"));
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->text(), QStringLiteral("这只桌宠还没有可播放的动作"));
    EXPECT_EQ(empty->geometry(), QRect(18, 71, 154, 11));
    grab("no-actions");
}

TEST_F(PanelControllerTest, ScenesTabMarksTheActiveSceneWithADot) {
    build(3);
    selectTab(1);
    // One tab change reports one size.
    ASSERT_EQ(sizes.size(), 1u);
    EXPECT_EQ(sizes[0], QSizeF(190, 221));
    const auto buttons = all<PetControlSceneButton>();
    ASSERT_EQ(buttons.size(), 3u);
    EXPECT_EQ(buttons[1]->geometry(), QRect(87, 0, 83, 62));
    EXPECT_TRUE(buttons[0]->selectedStyle);
    EXPECT_FALSE(buttons[1]->selectedStyle);

    const QImage image = grab("scenes");
    // The active scene's dot, at (w − 10, 6, 5, 5) of the first button (content starts at 10, 61).
    EXPECT_TRUE(near(image.pixelColor(85, 69), QColor(236, 144, 46)))
        << describe(image.pixelColor(85, 69));
    // The second button starts 87 further right, so its dot would be centred at 85 + 87 = 172.
    EXPECT_FALSE(near(image.pixelColor(85 + 87, 69), QColor(236, 144, 46)))
        << "only the active scene has a dot";
    // The second scene's picture fills its preview area: sky above.
    EXPECT_TRUE(near(image.pixelColor(97 + 40, 61 + 10), QColor(150, 200, 250), 8))
        << describe(image.pixelColor(137, 71));
    // The item without a scene shows the checkerboard.
    EXPECT_TRUE(near(image.pixelColor(10 + 4, 61 + 4), QColor(255, 255, 255), 24))
        << describe(image.pixelColor(14, 65));
    // Eight pixels further right the probe meets the other shade. Both probes are needed to tell
    // the checkerboard from a plain fill.
    EXPECT_TRUE(near(image.pixelColor(10 + 12, 61 + 4), QColor(239, 233, 224), 8))
        << describe(image.pixelColor(22, 65));
}

TEST_F(PanelControllerTest, HoverLightsAnUnselectedSceneWithoutTheDot) {
    build(3);
    selectTab(1);
    auto* second = all<PetControlSceneButton>()[1];
    // Hover is set directly, so the test needs no pointer movement.
    second->setHovered(true);
    const QImage image = grab("scene-hover");
    // The orange frame at the button's left edge (x 87 + 10), no dot.
    EXPECT_TRUE(near(image.pixelColor(97, 61 + 30), QColor(239, 151, 62), 30))
        << describe(image.pixelColor(97, 91));
    EXPECT_FALSE(near(image.pixelColor(172, 69), QColor(236, 144, 46)));
}

TEST_F(PanelControllerTest, SettingsTabHoldsTheTwoSwitchesInTheirState) {
    build(3);
    controller->settingsPressed();
    EXPECT_EQ(root().height(), 167);
    auto switches = all<PetControlSwitch>();
    ASSERT_EQ(switches.size(), 2u);
    EXPECT_FALSE(switches[0]->isChecked());
    EXPECT_TRUE(switches[1]->isChecked());
    EXPECT_EQ(switches[0]->geometry(), QRect(132, 68, 31, 18));
    const QImage image = grab("settings");
    // The smart-mode switch is on: orange track; the settings tab is the selected pill.
    EXPECT_TRUE(near(image.pixelColor(136, 99 + 16), QColor(232, 145, 47)))
        << describe(image.pixelColor(136, 115));
    EXPECT_TRUE(near(image.pixelColor(126, 45), QColor(232, 145, 47)))
        << describe(image.pixelColor(126, 45));

    // The list afterwards holds a single call, so a switch doesn't ask for the panel to be
    // dismissed.
    switches[0]->click();
    EXPECT_EQ(calls, (std::vector<std::string>{"quiet on"}));
    // Switching away and back shows the switch as it was left.
    selectTab(0);
    selectTab(2);
    // Changing tabs builds the controls again, so the switches have to be looked up anew.
    switches = all<PetControlSwitch>();
    EXPECT_TRUE(switches[0]->isChecked());
    switches[1]->click();
    EXPECT_EQ(calls, (std::vector<std::string>{"quiet on", "smart off"}));
    EXPECT_EQ(root().height(), 167) << "switches neither re-render nor dismiss";
}

TEST_F(PanelControllerTest, TheGearSelectsSettingsEvenWhenSelected) {
    build(3);
    controller->settingsPressed();
    QWidget* first = &root();
    controller->settingsPressed();
    EXPECT_NE(&root(), first) << "rebuilt";
    EXPECT_EQ(controller->selectedTab, PetControlTab::settings);
    // Each press reports a size, although the second finds the same tab and height.
    EXPECT_EQ(sizes.size(), 2u);
    controller->tabChanged(7);
    EXPECT_EQ(controller->selectedTab, PetControlTab::settings) << "unknown tags do nothing";
}

TEST_F(PanelControllerTest, ChoosingCallsThenDismisses) {
    build(4);
    all<PetControlTileButton>()[2]->click();
    // The order counts: the choice is reported before the request to dismiss.
    EXPECT_EQ(calls, (std::vector<std::string>{"action sleep", "dismiss"}));
    calls.clear();
    // With four actions and three scene items, 4 and 3 are the first positions past the end.
    controller->actionPressed(4);
    controller->actionPressed(-1);
    controller->scenePressed(3);
    EXPECT_TRUE(calls.empty()) << "positions outside the lists do nothing";

    selectTab(1);
    // The dismiss callback here just records the call, so the panel stays and a second button can
    // be clicked.
    all<PetControlSceneButton>()[0]->click();
    all<PetControlSceneButton>()[2]->click();
    // Item 0 passes no index, item 2 passes scene index 1.
    EXPECT_EQ(calls, (std::vector<std::string>{"scene none", "dismiss", "scene 1", "dismiss"}));
    calls.clear();

    root().findChild<PetControlFooterButton*>(QStringLiteral("libraryButton"))->click();
    EXPECT_EQ(calls, (std::vector<std::string>{"library", "dismiss"}));
    calls.clear();
    root().findChild<PetControlFooterButton*>(QStringLiteral("quitButton"))->click();
    // Quitting is reported without a dismiss request, unlike the other choices.
    EXPECT_EQ(calls, (std::vector<std::string>{"quit"}));
}

TEST_F(PanelControllerTest, FooterWithALibraryHoldsTheLibraryAndAnIconOnlyQuit) {
    build(3);
    auto* library = root().findChild<PetControlFooterButton*>(QStringLiteral("libraryButton"));
    auto* quit = root().findChild<PetControlFooterButton*>(QStringLiteral("quitButton"));
    ASSERT_TRUE(library && quit);
    // The footer starts 28 above the bottom of a panel of 124, at 96. The library button ends at
    // 150, and after a gap of 4 the quit button runs from 154 to 180, the right edge of the
    // content.
    EXPECT_EQ(library->geometry(), QRect(10, 96, 140, 20));
    EXPECT_EQ(library->text(), QStringLiteral("打开桌宠管理"));
    EXPECT_TRUE(library->icon());
    EXPECT_EQ(quit->geometry(), QRect(154, 96, 26, 20));
    EXPECT_EQ(quit->layout(), FooterButtonLayout::iconOnly);
    EXPECT_EQ(quit->toolTip(), QStringLiteral("退出桌宠"));
    grab("footer-library");
}

TEST_F(PanelControllerTest, FooterWithoutALibraryHoldsOneWideQuit) {
    build(3, PetControlLibraryButton::absent);
    EXPECT_FALSE(root().findChild<PetControlFooterButton*>(QStringLiteral("libraryButton")));
    auto* quit = root().findChild<PetControlFooterButton*>(QStringLiteral("quitButton"));
    ASSERT_TRUE(quit);
    // Without the library button, quit takes the whole content width of 170 and has room for its
    // title.
    EXPECT_EQ(quit->geometry(), QRect(10, 96, 170, 20));
    EXPECT_EQ(quit->text(), QStringLiteral("退出桌宠"));
    EXPECT_EQ(quit->layout(), FooterButtonLayout::iconAndTitle);
    EXPECT_TRUE(quit->icon());
    grab("footer-single-pet");
}

} // namespace
} // namespace velvo
