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

} // namespace velvo::testing
