/*
 * Checks how the desktop's sources for idle time and the frontmost application are chosen, how the
 * choice is put into a log line, and how idle time is worked out from notifications. The choosers
 * take a function that says whether a source answers, so the tables can play different desktops
 * without any of them running. IdleNotificationClock is given its times as plain numbers, which
 * makes its arithmetic exact and free of waiting.
 */
#include "platform/desktop_source_choice.h"
#include "support/row_names.h"

#include <gtest/gtest.h>
#include <set>
#include <vector>

namespace velvo::platform {
namespace {

using Idle = IdleTimeSource;
using Frontmost = FrontmostApplicationSource;

// One desktop as the chooser sees it. The name goes to RowNamedBy, which makes it part of the
// test's name, so names must be unique within the table and hold only characters GoogleTest
// accepts there.
struct IdleChoiceCase {
    const char* name;
    std::set<Idle> answering;
    std::optional<Idle> chosen;
    // The sources asked, in order: none past the first that answers.
    std::vector<Idle> asked;
};

class IdleChoiceTest : public ::testing::TestWithParam<IdleChoiceCase> {};

TEST_P(IdleChoiceTest, TakesTheFirstThatAnswersAndAsksNoFurther) {
    std::vector<Idle> asked;
    // The probe records each question before answering it, so the test sees the order and the
    // stopping point as well as the result.
    const auto chosen = chooseIdleTimeSource([&](Idle source) {
        asked.push_back(source);
        return GetParam().answering.count(source) > 0;
    });
    EXPECT_EQ(chosen, GetParam().chosen);
    // The choice alone would not reveal a needless probe. In the KdeX11 row Mutter is asked and
    // does not answer, ScreenSaverService does, and XScreenSaver must not be asked although it
    // would answer too.
    EXPECT_EQ(asked, GetParam().asked);
}

// Taken together the rows fix the whole order: MutterIdleMonitor, ScreenSaverService,
// WaylandIdleNotify, KdeWaylandIdle, XScreenSaver. A new source needs its place in the `asked`
// list of each row that reaches it, including the last row, where nothing answers and every source
// is tried.
INSTANTIATE_TEST_SUITE_P(
    Desktops, IdleChoiceTest,
    ::testing::Values(IdleChoiceCase{.name = "GnomeWayland",
                                     .answering = {Idle::MutterIdleMonitor},
                                     .chosen = Idle::MutterIdleMonitor,
                                     .asked = {Idle::MutterIdleMonitor}},
                      IdleChoiceCase{.name = "GnomeX11",
                                     .answering = {Idle::MutterIdleMonitor, Idle::XScreenSaver},
                                     .chosen = Idle::MutterIdleMonitor,
                                     .asked = {Idle::MutterIdleMonitor}},
                      IdleChoiceCase{.name = "KdeX11",
                                     .answering = {Idle::ScreenSaverService, Idle::XScreenSaver},
                                     .chosen = Idle::ScreenSaverService,
                                     .asked = {Idle::MutterIdleMonitor, Idle::ScreenSaverService}},
                      IdleChoiceCase{.name = "KdeWaylandRefusingTheScreenSaverCall",
                                     .answering = {Idle::WaylandIdleNotify, Idle::KdeWaylandIdle},
                                     .chosen = Idle::WaylandIdleNotify,
                                     .asked = {Idle::MutterIdleMonitor, Idle::ScreenSaverService,
                                               Idle::WaylandIdleNotify}},
                      IdleChoiceCase{.name = "OlderWlroots",
                                     .answering = {Idle::KdeWaylandIdle},
                                     .chosen = Idle::KdeWaylandIdle,
                                     .asked = {Idle::MutterIdleMonitor, Idle::ScreenSaverService,
                                               Idle::WaylandIdleNotify, Idle::KdeWaylandIdle}},
                      IdleChoiceCase{.name = "PlainX11",
                                     .answering = {Idle::XScreenSaver},
                                     .chosen = Idle::XScreenSaver,
                                     .asked = {Idle::MutterIdleMonitor, Idle::ScreenSaverService,
                                               Idle::WaylandIdleNotify, Idle::KdeWaylandIdle,
                                               Idle::XScreenSaver}},
                      IdleChoiceCase{.name = "Nothing",
                                     .answering = {},
                                     .chosen = std::nullopt,
                                     .asked = {Idle::MutterIdleMonitor, Idle::ScreenSaverService,
                                               Idle::WaylandIdleNotify, Idle::KdeWaylandIdle,
                                               Idle::XScreenSaver}}),
    velvo::testing::RowNamedBy<&IdleChoiceCase::name>());

// Unlike the idle table this one has no list of sources asked: the result is fixed, but not the
// order or number of probes.
struct FrontmostChoiceCase {
    const char* name;
    std::set<Frontmost> answering;
    std::optional<Frontmost> chosen;
};

class FrontmostChoiceTest : public ::testing::TestWithParam<FrontmostChoiceCase> {};

TEST_P(FrontmostChoiceTest, PrefersAFullViewOfTheDesktop) {
    const auto chosen = chooseFrontmostApplicationSource(
        [&](Frontmost source) { return GetParam().answering.count(source) > 0; });
    EXPECT_EQ(chosen, GetParam().chosen);
}

// Each row where two sources answer fixes one preference: X11ActiveWindow over KWinScript, and
// both WlrForeignToplevel and KWinScript over XWaylandActiveWindow. No row sets WlrForeignToplevel
// against KWinScript. XWaylandActiveWindow is still taken when it is the only one to answer.
INSTANTIATE_TEST_SUITE_P(
    Desktops, FrontmostChoiceTest,
    ::testing::Values(
        // KWin runs scripts on X11 too, but the X11 property there sees every window.
        FrontmostChoiceCase{.name = "KdeX11",
                            .answering = {Frontmost::X11ActiveWindow, Frontmost::KWinScript},
                            .chosen = Frontmost::X11ActiveWindow},
        FrontmostChoiceCase{
            .name = "Sway",
            .answering = {Frontmost::WlrForeignToplevel, Frontmost::XWaylandActiveWindow},
            .chosen = Frontmost::WlrForeignToplevel},
        FrontmostChoiceCase{.name = "KdeWayland",
                            .answering = {Frontmost::KWinScript, Frontmost::XWaylandActiveWindow},
                            .chosen = Frontmost::KWinScript},
        FrontmostChoiceCase{.name = "GnomeWayland",
                            .answering = {Frontmost::XWaylandActiveWindow},
                            .chosen = Frontmost::XWaylandActiveWindow},
        FrontmostChoiceCase{.name = "NoDisplay", .answering = {}, .chosen = std::nullopt}),
    velvo::testing::RowNamedBy<&FrontmostChoiceCase::name>());

TEST(DesktopSourcesLogLine, NamesEverySourceAndWhatIsMissing) {
    // The XWayland sources carry their limits in brackets, so a log shows that native windows are
    // not covered. The plain X11 sources below use the same property name without that note, and a
    // source that was not found reads "none".
    EXPECT_EQ(desktopSourcesLogLine(Idle::MutterIdleMonitor, Frontmost::XWaylandActiveWindow,
                                    PointerSource::XWayland),
              "desktop sources: idle time org.gnome.Mutter.IdleMonitor, frontmost application "
              "_NET_ACTIVE_WINDOW (X11 windows only), pointer XWayland (held over native "
              "windows)");
    EXPECT_EQ(
        desktopSourcesLogLine(Idle::XScreenSaver, Frontmost::X11ActiveWindow, PointerSource::X11),
        "desktop sources: idle time XScreenSaver, frontmost application _NET_ACTIVE_WINDOW, "
        "pointer X11");
    EXPECT_EQ(desktopSourcesLogLine(std::nullopt, std::nullopt, std::nullopt),
              "desktop sources: idle time none, frontmost application none, pointer none");
}

TEST(IdleNotificationClock, KeepsTheIdleTimeFromNotificationsAlone) {
    // The threshold is 4 seconds: the clock is told of idleness only once that much time has
    // passed without input.
    IdleNotificationClock clock(4);
    // Started at 100 with 1 second of idle time, which is below the threshold, so the clock does
    // not begin as idle.
    clock.start(100, 1);
    EXPECT_EQ(clock.secondsSinceLastInput(103), 0) << "input within the threshold reads as now";

    // A notification at 110 means the last input came at 110 - 4 = 106. At 706 that gives 706 -
    // 106 = 600 seconds, with no further notification needed.
    clock.idled(110);
    EXPECT_EQ(clock.secondsSinceLastInput(110), 4) << "idle since the threshold before";
    EXPECT_EQ(clock.secondsSinceLastInput(706), 600);

    clock.resumed();
    EXPECT_EQ(clock.secondsSinceLastInput(707), 0);
}

TEST(IdleNotificationClock, StartsIdleWhenTheSourceSaysSo) {
    IdleNotificationClock clock(4);
    // 700 seconds of idle time is past the threshold, so the clock is idle from the start, with
    // the last input at 1000 - 700 = 300. At 1010 that gives 710.
    clock.start(1000, 700);
    EXPECT_TRUE(clock.isIdle());
    EXPECT_EQ(clock.secondsSinceLastInput(1010), 710);

    // The notification that follows at once, as Mutter sends it for a watch added late.
    clock.idled(1000.5);
    EXPECT_EQ(clock.secondsSinceLastInput(1010), 710);

    // A later spell starts afresh from its own notification.
    clock.resumed();
    // After resumed() the start at 300 no longer counts: the last input is now 2000 - 4 = 1996,
    // which gives 14 at 2010.
    clock.idled(2000);
    EXPECT_EQ(clock.secondsSinceLastInput(2010), 14);
}

} // namespace
} // namespace velvo::platform
