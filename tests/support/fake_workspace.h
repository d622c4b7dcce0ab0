#pragma once

// A workspace whose answers and notifications a test sets by hand.

#include "platform/workspace.h"

namespace velvo::testing {

class FakeWorkspace : public platform::Workspace {
public:
    double idleSeconds = 0;
    std::optional<platform::RunningApplication> frontmost;
    bool lowPower = false;
    unsigned buttons = 0;
    platform::PointerReading pointer = platform::PointerReading::Current;

    double secondsSinceLastInput() override { return idleSeconds; }
    std::optional<platform::RunningApplication> frontmostApplication() override {
        return frontmost;
    }
    bool isLowPowerModeEnabled() override { return lowPower; }
    unsigned pressedMouseButtons() override { return buttons; }
    platform::PointerReading pointerReading() override { return pointer; }

    void activate(platform::RunningApplication application) {
        frontmost = application;
        emit applicationActivated(application);
    }
};

} // namespace velvo::testing
