// The pointer as the desktop reports its motion against the pointer read at every refresh: fed
// the same pointer path on the same simulated display, the pet shows the same frames at the
// same moments, while a resting pointer wakes nothing and is never asked for.
#include "living_pet_fixture.h"

#include "pet/render_log.h"
#include "support/scratch_directory.h"
#include "support/test_files.h"

#include <sstream>

namespace velvo {
namespace {

using platform::PointerMotionReports;
using testing::FakeWorkspace;
using testing::LivingPetTest;

constexpr double refreshRateHz = 60;

// One thing that happens to the pet, `at` seconds after the start. The pointer moves either
// beside the pet (only the desktop reports it) or over it (the toolkit reports it too, as the
// pointer enters, moves over and leaves the pet's window).
struct PathStep {
    enum class Kind {
        move,
        reportWithoutMoving,
        play,
        enterPet,
        moveOverPet,
        leavePet,
        // The window comes under a resting pointer: the toolkit reports the enter, the desktop
        // no motion.
        petComesUnderPointer,
        // A left click where the pointer is over the pet.
        clickOnPet,
    };
    double at = 0;
    Kind kind = Kind::move;
    // The pointer's place, from the pet's eyes, in points (y up).
    double dx = 0;
    double dy = 0;
    std::string action;
    bool userInitiated = false;
};

PathStep moveTo(double at, double dx, double dy) {
    return {.at = at,
            .kind = PathStep::Kind::move,
            .dx = dx,
            .dy = dy,
            .action = {},
            .userInitiated = false};
}
PathStep reportWithoutMovingAt(double at) {
    return {.at = at,
            .kind = PathStep::Kind::reportWithoutMoving,
            .dx = 0,
            .dy = 0,
            .action = {},
            .userInitiated = false};
}
PathStep overPet(PathStep::Kind kind, double at, double dx, double dy) {
    return {.at = at, .kind = kind, .dx = dx, .dy = dy, .action = {}, .userInitiated = false};
}
PathStep playAt(double at, std::string action, bool userInitiated) {
    return {.at = at,
            .kind = PathStep::Kind::play,
            .dx = 0,
            .dy = 0,
            .action = std::move(action),
            .userInitiated = userInitiated};
}

// How a run drove the pet.
enum class Drive {
    // The pointer read at every tick, a tick at every refresh.
    everyRefresh,
    // The pet's own pacing: at every refresh only when it asks, else at its resting tick's time.
    ownPacing,
};

// A stretch of the path, in seconds from the start.
struct Stretch {
    double from = 0;
    double until = 0;
    bool contains(double since) const { return since >= from && since < until; }
};

struct RunResult {
    // One simulated refresh: when, whether the pet ticked, and how often it asked where the
    // pointer is since the refresh before.
    struct Refresh {
        double since = 0;
        bool ticked = false;
        int pointerQueries = 0;
    };

    // The render log without the redraws that left the shown frame as it was.
    std::vector<std::string> shownLines;
    std::vector<Refresh> refreshes;
    int pointerQueries = 0;

    int ticks(Stretch stretch = {.from = 0, .until = 1e9}) const {
        return static_cast<int>(std::count_if(refreshes.begin(), refreshes.end(), [&](auto& r) {
            return r.ticked && stretch.contains(r.since);
        }));
    }
    long linesWith(const std::string& text) const {
        return std::count_if(shownLines.begin(), shownLines.end(), [&](const std::string& line) {
            return line.find(text) != std::string::npos;
        });
    }
    int pointerQueriesIn(Stretch stretch) const {
        int count = 0;
        for (const Refresh& refresh : refreshes) {
            count += stretch.contains(refresh.since) ? refresh.pointerQueries : 0;
        }
        return count;
    }
};

class PetViewPointerMotionTest : public LivingPetTest {
protected:
    void SetUp() override {
        LivingPetTest::SetUp();
        nlohmann::json directions{{"e", 0}, {"ne", 1}, {"n", 2}, {"nw", 3},
                                  {"w", 4}, {"sw", 5}, {"s", 6}, {"se", 7}};
        // Idle's 20 frames at 10 fps hold the gaze back for 2 s after the user asks for idle.
        writePet({{"idle", 20}, {"look", 8}, {"react", 4}, {"petted", 4}},
                 {{"gaze_tracking",
                   {{"action", "look"},
                    {"anchor", {{"x", 0.5}, {"y", 0.5}}},
                    {"direction_frames", directions}}}});
    }

    // Runs the whole path on a fresh view and clock. Refreshes come every 1/60 s from a start
    // 3 ms after the view began (off the 10 fps frame grid, so no frame falls due exactly on a
    // refresh).
    RunResult run(PointerMotionReports reports, Drive drive, const std::vector<PathStep>& path,
                  double seconds) {
        // A click puts Qt's cursor where it was; the next run starts from the same place.
        const QPoint cursorAtStart = QCursor::pos();
        FakeWorkspace desktop;
        desktop.motionReports = reports;
        setPetWorkspace(&desktop);
        // Each run is a session of its own: the petting's pause does not carry over.
        PetView::sessionPettedCount = 0;
        PetView::sessionLastPettedAt.reset();
        clock = std::make_shared<ManualPetTimeSource>(1000, testing::localDate(12));
        makeWindowedView({{300, 200}, {200, 200}});
        const std::filesystem::path logFile = scratch / ("render-" + std::to_string(runs++));
        view->renderLogHandleStorage = RenderLog::openFresh(logFile);
        view->play("idle", false);
        const platform::Point eyes = *view->gazeAnchorOnScreen();
        desktop.pointerAt = platform::Point{eyes.x + 150, eyes.y};
        if (drive == Drive::ownPacing) {
            view->startAnimationClock();
        }

        RunResult result;
        const double start = clock->uptime() + 0.003;
        const auto advanceTo = [&](double uptime) { clock->advance(uptime - clock->uptime()); };
        std::size_t next = 0;
        const int refreshes = static_cast<int>(seconds * refreshRateHz);
        for (int k = 0; k <= refreshes; ++k) {
            const double t = start + k / refreshRateHz;
            for (; next < path.size() && start + path[next].at <= t; ++next) {
                const PathStep& step = path[next];
                advanceTo(start + step.at);
                switch (step.kind) {
                case PathStep::Kind::move:
                    desktop.movePointerTo({eyes.x + step.dx, eyes.y + step.dy});
                    break;
                case PathStep::Kind::reportWithoutMoving:
                    desktop.reportMotion();
                    break;
                case PathStep::Kind::play:
                    view->play(step.action, step.userInitiated);
                    break;
                case PathStep::Kind::enterPet:
                case PathStep::Kind::moveOverPet:
                case PathStep::Kind::leavePet:
                    // The desktop hears the motion first, then the window reports it; both
                    // in whole pixels, as a real pointer moves.
                    desktop.movePointerTo(platform::fromQtPoint(
                        QPointF(platform::toQtPoint({eyes.x + step.dx, eyes.y + step.dy}))));
                    sendToolkitPointerEvent(step.kind, *desktop.pointerAt);
                    break;
                case PathStep::Kind::petComesUnderPointer:
                    desktop.pointerAt = platform::fromQtPoint(
                        QPointF(platform::toQtPoint({eyes.x + step.dx, eyes.y + step.dy})));
                    sendToolkitPointerEvent(PathStep::Kind::enterPet, *desktop.pointerAt);
                    break;
                case PathStep::Kind::clickOnPet:
                    sendToolkitPointerEvent(step.kind, *desktop.pointerAt);
                    break;
                }
            }
            advanceTo(t);
            const int queriesBefore = desktop.pointerQueries;
            bool ticked = true;
            if (drive == Drive::everyRefresh || view->isTickingEveryRefresh()) {
                view->tick();
            } else if (const auto due = view->restingTickDueUptime(); due && *due <= t) {
                view->restingTick();
            } else {
                ticked = false;
            }
            result.refreshes.push_back({.since = t - start,
                                        .ticked = ticked,
                                        .pointerQueries = desktop.pointerQueries - queriesBefore});
        }
        result.pointerQueries = desktop.pointerQueries;

        window.reset();
        view = nullptr;
        setPetWorkspace(&workspace);
        QCursor::setPos(cursorAtStart);
        std::istringstream log(testing::readBytes(logFile));
        for (std::string line; std::getline(log, line);) {
            if (line.find(":unchanged") == std::string::npos) {
                result.shownLines.push_back(line);
            }
        }
        return result;
    }

    // What the toolkit tells the view when the pointer enters, moves over or leaves its window.
    void sendToolkitPointerEvent(PathStep::Kind kind, platform::Point screenPoint) {
        const QPointF global = platform::toQtPoint(screenPoint);
        const QPointF local = view->mapFromGlobal(global);
        if (kind == PathStep::Kind::enterPet) {
            QEnterEvent enter(local, local, global);
            QCoreApplication::sendEvent(view, &enter);
        } else if (kind == PathStep::Kind::moveOverPet) {
            QMouseEvent move(QEvent::MouseMove, local, local, global, Qt::NoButton, Qt::NoButton,
                             Qt::NoModifier);
            QCoreApplication::sendEvent(view, &move);
        } else if (kind == PathStep::Kind::clickOnPet) {
            QCursor::setPos(global.toPoint());
            QMouseEvent press(QEvent::MouseButtonPress, local, local, global, Qt::LeftButton,
                              Qt::LeftButton, Qt::NoModifier);
            QCoreApplication::sendEvent(view, &press);
            QMouseEvent release(QEvent::MouseButtonRelease, local, local, global, Qt::LeftButton,
                                Qt::NoButton, Qt::NoModifier);
            QCoreApplication::sendEvent(view, &release);
        } else {
            QEvent leave(QEvent::Leave);
            QCoreApplication::sendEvent(view, &leave);
        }
    }

    // Turns around the eyes, 150 points out, from `from` for `seconds`, a step every 16 ms.
    static void circle(std::vector<PathStep>& path, double from, double seconds,
                       double radius = 150) {
        for (double at = from; at < from + seconds; at += 0.016) {
            const double angle = 2 * M_PI * (at - from) / 1.2;
            path.push_back(moveTo(at, radius * std::cos(angle), radius * std::sin(angle)));
        }
    }

    static std::string firstDifference(const std::vector<std::string>& expected,
                                       const std::vector<std::string>& actual) {
        for (std::size_t i = 0; i < std::max(expected.size(), actual.size()); ++i) {
            const std::string want = i < expected.size() ? expected[i] : "(nothing)";
            const std::string got = i < actual.size() ? actual[i] : "(nothing)";
            if (want != got) {
                return "line " + std::to_string(i) + ": polled \"" + want + "\", reported \"" +
                       got + "\"";
            }
        }
        return "none";
    }

    testing::ScratchDirectory scratch;
    int runs = 0;
};

TEST_F(PetViewPointerMotionTest, ReportedMotionShowsTheFramesThePolledPointerShows) {
    std::vector<PathStep> path;
    // Resting first (the eyes jump to "e" and stay), then the pointer circles the pet.
    circle(path, 2.0051, 2.5);
    // Still from 4.5 s (the eyes settle by about 5.2 s), then a report without movement, a
    // move inside the dead zone, and a move far above in three steps.
    path.push_back(reportWithoutMovingAt(7.0023));
    path.push_back(moveTo(7.5037, 10, 5));
    for (const double dy : {40.0, 90.0, 160.0}) {
        path.push_back(moveTo(8.0041 + dy / 1000, 0, dy));
    }
    // Another action plays while the pointer moves; the gaze waits for idle.
    path.push_back(playAt(10.0013, "react", true));
    path.push_back(moveTo(10.1017, -150, 0));
    // The user asks for idle: the gaze holds back for 2 s, longer than the ticks at every
    // refresh that the pointer's moving keeps up, so the gaze comes back at a resting tick.
    path.push_back(playAt(12.0029, "idle", true));
    path.push_back(moveTo(12.2031, 0, -150));
    circle(path, 15.0043, 1.0, 60);
    // Over the pet: in at its right, around its eyes 50 points out (beyond the dead zone, inside
    // the window) until 17.3 s, resting there until the petting (2 s later), a few moves more
    // and out again to its right.
    path.push_back(overPet(PathStep::Kind::enterPet, 16.5007, 90, 0));
    for (double at = 16.5167; at < 17.3; at += 0.016) {
        const double angle = 2 * M_PI * (at - 16.5167) / 1.2;
        path.push_back(
            overPet(PathStep::Kind::moveOverPet, at, 50 * std::cos(angle), 50 * std::sin(angle)));
    }
    for (const double dy : {-20.0, -40.0, -60.0}) {
        path.push_back(overPet(PathStep::Kind::moveOverPet, 19.9053 - dy / 1000, -50, dy));
    }
    path.push_back(overPet(PathStep::Kind::leavePet, 20.5011, 160, 0));
    std::sort(path.begin(), path.end(),
              [](const PathStep& a, const PathStep& b) { return a.at < b.at; });

    const RunResult polled = run(PointerMotionReports::none, Drive::everyRefresh, path, 21.5);
    const RunResult reported = run(PointerMotionReports::events, Drive::ownPacing, path, 21.5);

    EXPECT_EQ(polled.shownLines, reported.shownLines)
        << "first difference: " << firstDifference(polled.shownLines, reported.shownLines);
    // The path did make the pet turn, smoothly and in jumps, and play.
    const auto count = [&](const std::string& text) { return polled.linesWith(text); };
    EXPECT_GT(count("src=gaze action=idle"), 10);
    EXPECT_GT(count("src=gaze-input"), 50);
    EXPECT_EQ(count("src=gaze-initial"), 1);
    EXPECT_EQ(count("src=play:idle->react"), 1);
    EXPECT_GT(count("src=advance action=idle"), 10) << "idle's own frames while the gaze waits";
    EXPECT_EQ(count("src=play:idle->petted"), 1) << "the pointer resting on the pet pets it";

    // Still pointer, settled eyes: the reported pet neither ticks nor asks where the pointer is.
    const Stretch still{.from = 6.2, .until = 7.5};
    EXPECT_EQ(reported.ticks(still), 0);
    EXPECT_EQ(reported.pointerQueriesIn(still), 0);
    EXPECT_GT(polled.pointerQueriesIn(still), 0);
    // Over the pet the toolkit's reports are the position: the desktop is not asked. Resting
    // there, once the eyes have settled (about 1.7 s after the last move, with the second of
    // refresh ticks that follows) the pet waits for the petting without ticking.
    EXPECT_EQ(reported.pointerQueriesIn({.from = 16.52, .until = 20.5}), 0);
    const Stretch waitingForThePetting{.from = 19.05, .until = 19.29};
    EXPECT_EQ(reported.ticks(waitingForThePetting), 0);
    EXPECT_GT(polled.ticks(waitingForThePetting), 10);
    // At most one question per report of motion (one per burst), and fewer ticks.
    const auto reports = std::count_if(path.begin(), path.end(), [](const PathStep& step) {
        return step.kind != PathStep::Kind::play;
    });
    EXPECT_LE(reported.pointerQueries, reports + 1);
    EXPECT_LT(reported.ticks(), polled.ticks());
}

// The window coming under a resting pointer, and a click there: the pointer that stays where it
// let go pets the pet 2 s later, at the same refresh whether the pointer is polled or reported.
TEST_F(PetViewPointerMotionTest, APointerRestingOnThePetAfterAClickPetsIt) {
    // The click comes before the enter's 2 s are up and starts them again.
    const std::vector<PathStep> path = {
        overPet(PathStep::Kind::petComesUnderPointer, 1.0007, 30, 0),
        overPet(PathStep::Kind::clickOnPet, 2.5031, 0, 0),
    };
    const RunResult polled = run(PointerMotionReports::none, Drive::everyRefresh, path, 9);
    const RunResult reported = run(PointerMotionReports::events, Drive::ownPacing, path, 9);
    EXPECT_EQ(polled.shownLines, reported.shownLines)
        << "first difference: " << firstDifference(polled.shownLines, reported.shownLines);
    EXPECT_EQ(reported.linesWith("src=play:idle->react"), 1);
    const auto petted = std::find_if(
        reported.shownLines.begin(), reported.shownLines.end(),
        [](const std::string& line) { return line.find("->petted") != std::string::npos; });
    ASSERT_NE(petted, reported.shownLines.end());
    EXPECT_EQ(petted->substr(0, 14), "1781524804.520") << "2 s after the click, at a refresh";
    EXPECT_LT(reported.ticks(), polled.ticks() / 2);
}

// Without motion reports (an X server without XInput 2) the resting pet keeps asking where the
// pointer is, at least every 0.1 s, and so still turns to it.
TEST_F(PetViewPointerMotionTest, WithoutMotionReportsTheRestingPetPollsThePointer) {
    const std::vector<PathStep> path = {moveTo(3.0047, 0, 150)};
    const RunResult polled = run(PointerMotionReports::none, Drive::ownPacing, path, 4);
    const Stretch still{.from = 1.5, .until = 3};
    EXPECT_GE(polled.ticks(still), 14) << "1.5 s of rest, a tick at least every 0.1 s";
    EXPECT_GE(polled.pointerQueriesIn(still), polled.ticks(still));
    const auto turned = std::find_if(
        polled.shownLines.begin(), polled.shownLines.end(),
        [](const std::string& line) { return line.find("dir=n") != std::string::npos; });
    EXPECT_NE(turned, polled.shownLines.end()) << "the eyes follow the pointer up";
}

// A pet that does not look (another action plays) leaves reports unread, so the desktop stops
// sending them; back at idle it asks once and looks where the pointer went meanwhile.
TEST_F(PetViewPointerMotionTest, APetThatDoesNotLookLeavesTheReportsUnread) {
    FakeWorkspace desktop;
    desktop.motionReports = PointerMotionReports::events;
    setPetWorkspace(&desktop);
    makeWindowedView({{300, 200}, {200, 200}});
    view->play("idle", false);
    const platform::Point eyes = *view->gazeAnchorOnScreen();
    desktop.pointerAt = platform::Point{eyes.x + 150, eyes.y};
    view->startAnimationClock();
    tickAfter(1.0 / 60);
    ASSERT_EQ(view->lastRenderedFrameKey, "look:0");
    ASSERT_TRUE(view->play("react", true));
    const int queries = desktop.pointerQueries;
    for (int step = 1; step <= 5; ++step) {
        desktop.movePointerTo({eyes.x, eyes.y + 30.0 * step});
        tickAfter(1.0 / 60);
    }
    EXPECT_EQ(desktop.pointerQueries, queries) << "no one asked while the pet reacted";
    view->play("idle", false);
    EXPECT_EQ(desktop.pointerQueries, queries + 1);
    EXPECT_TRUE(view->isTickingEveryRefresh()) << "the pointer moved meanwhile";
    tickAfter(1.0 / 60);
    EXPECT_EQ(view->lastGazeTargetFrame, 2) << "straight above: n";
    window.reset();
    view = nullptr;
    setPetWorkspace(&workspace);
}

} // namespace
} // namespace velvo
