// Waiting for something a test cannot be told about: the condition is looked at again and again
// until it holds or a generous deadline passes.
#pragma once

#include <chrono>
#include <functional>
#include <thread>

namespace velvo::testing {

inline bool waitFor(std::chrono::milliseconds timeout, const std::function<bool()>& condition) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
        if (condition()) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return condition();
}

} // namespace velvo::testing
