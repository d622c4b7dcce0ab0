// Driving the real program's library window on a private X desktop: waiting for what the screen
// shows, clicking, and opening the window from the pet's control panel.
#pragma once

#include "panel/pet_control_window.h"
#include "player_mode/installed_velvo.h"

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>

namespace velvo::testing {

// Polls `done` until it holds or a generous deadline passes; each try is one look at the screen.
template <typename Predicate>
bool eventually(Predicate done, std::chrono::seconds limit = std::chrono::seconds(30)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        if (done()) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return done();
}

inline void clickAt(XSession& session, int x, int y, int button = 1) {
    session.run("xdotool", {"mousemove", std::to_string(x), std::to_string(y)});
    session.run("xdotool", {"click", std::to_string(button)});
}

inline std::optional<unsigned long> libraryWindowOf(XSession& session, InstalledVelvo& velvo) {
    for (unsigned long window :
         session.windowsOfProcess(velvo.process().pid(), std::chrono::seconds(1))) {
        if (session.windowProperty(window, "_NET_WM_NAME").find("我的桌宠") != std::string::npos) {
            return window;
        }
    }
    return std::nullopt;
}

// Starts the first instance and waits for its one window, the pet's.
inline std::optional<unsigned long> startAndWaitForPet(XSession& session, InstalledVelvo& velvo) {
    velvo.start(session);
    if (!velvo.process().started()) {
        return std::nullopt;
    }
    const auto windows = session.windowsOfProcess(velvo.process().pid(), std::chrono::seconds(30));
    if (windows.size() != 1) {
        return std::nullopt;
    }
    return windows.front();
}

// The library window on the screen: its frame and where its 820 × 560 content begins, below the
// main menu's bar.
struct LibraryOnScreen {
    unsigned long window = 0;
    QRect frame;
    QPoint origin;
    // A point given in the content's own coordinates (top-left origin).
    QPoint at(int x, int y) const { return origin + QPoint(x, y); }
};

// The library window once it is mapped, waiting a generous while.
inline std::optional<LibraryOnScreen> waitForLibraryOnScreen(XSession& session,
                                                             InstalledVelvo& velvo) {
    std::optional<LibraryOnScreen> library;
    eventually([&] {
        const auto window = libraryWindowOf(session, velvo);
        const auto frame = window ? session.windowGeometry(*window) : std::nullopt;
        if (frame) {
            library =
                LibraryOnScreen{.window = *window,
                                .frame = *frame,
                                .origin = frame->topLeft() + QPoint(0, frame->height() - 560)};
        }
        return library.has_value();
    });
    return library;
}

// Another start of the program, as from a launcher: it hands over to the running instance, which
// raises its library window.
inline std::optional<LibraryOnScreen> raiseLibraryBySecondStart(XSession& session,
                                                                InstalledVelvo& velvo) {
    ChildProcessHandle second = velvo.launch(session, (velvo.prefix() / "bin/velvo").string(), {},
                                             velvo.home() / "second.log");
    if (second.waitForExit(std::chrono::seconds(60)) != 0) {
        return std::nullopt;
    }
    return waitForLibraryOnScreen(session, velvo);
}

// Right-clicks the pet at its window's centre and presses the control panel's "打开桌宠管理"
// button, until the library window is there.
inline std::optional<unsigned long> openLibraryFromPetPanel(XSession& session,
                                                            InstalledVelvo& velvo,
                                                            unsigned long petWindow,
                                                            const QPoint& petCentre) {
    using namespace std::chrono_literals;
    std::optional<unsigned long> window;
    eventually(
        [&] {
            clickAt(session, petCentre.x(), petCentre.y(), 3);
            std::optional<QRect> card;
            if (!eventually(
                    [&] {
                        for (unsigned long id :
                             session.windowsOfProcess(velvo.process().pid(), 1s)) {
                            if (id == petWindow) {
                                continue;
                            }
                            if (const auto geometry = session.windowGeometry(id)) {
                                card = geometry->adjusted(
                                    petControlShadowMargin, petControlShadowMargin,
                                    -petControlShadowMargin, -petControlShadowMargin);
                                return true;
                            }
                        }
                        return false;
                    },
                    5s)) {
                return false;
            }
            clickAt(session, card->left() + 10 + 70, card->bottom() + 1 - 28 + 10);
            return eventually(
                [&] { return (window = libraryWindowOf(session, velvo)).has_value(); }, 5s);
        },
        60s);
    return window;
}

// Starts the first instance, waits for its pet and opens the library window from the pet's
// control panel: the start most library tests share.
struct PetAndLibrary {
    unsigned long petWindow = 0;
    LibraryOnScreen library;
};
inline std::optional<PetAndLibrary> startAndOpenLibraryFromPetPanel(XSession& session,
                                                                    InstalledVelvo& velvo) {
    const auto pet = startAndWaitForPet(session, velvo);
    const auto petFrame = pet ? session.windowGeometry(*pet) : std::nullopt;
    if (!petFrame || !openLibraryFromPetPanel(session, velvo, *pet, petFrame->center())) {
        return std::nullopt;
    }
    const auto library = waitForLibraryOnScreen(session, velvo);
    if (!library) {
        return std::nullopt;
    }
    return PetAndLibrary{.petWindow = *pet, .library = *library};
}

} // namespace velvo::testing
