/*
 * Checks that LogCapture collects what systemLog and petLog write while it exists, in nested
 * scopes and from several threads, and that a message cannot break into a second line.
 */
#include "platform/log.h"

#include <gtest/gtest.h>
#include <thread>

namespace velvo::platform {
namespace {

TEST(Log, CaptureCollectsSystemAndPetLines) {
    LogCapture capture;
    systemLog("Loaded pet Mochi.");
    petLog("[pet] loaded Mochi from /pets/mochi");
    // systemLog puts "Velvo: " in front of its text; petLog passes its line on as it is.
    EXPECT_EQ(capture.systemLines(), std::vector<std::string>{"Velvo: Loaded pet Mochi."});
    EXPECT_EQ(capture.petLines(), std::vector<std::string>{"[pet] loaded Mochi from /pets/mochi"});
    EXPECT_TRUE(capture.contains("Loaded pet"));
    EXPECT_TRUE(capture.contains("[pet] loaded"));
    EXPECT_FALSE(capture.contains("nothing like this"));
}

TEST(Log, LinesStayOneLine) {
    LogCapture capture;
    // The line feed becomes a space, so text from outside cannot pose as an entry of its own.
    systemLog("first\nVelvo: forged line");
    EXPECT_EQ(capture.systemLines(), std::vector<std::string>{"Velvo: first Velvo: forged line"});
}

TEST(Log, CapturesNestAndEndWithTheirScope) {
    LogCapture outer;
    {
        LogCapture inner;
        systemLog("both");
        EXPECT_TRUE(inner.contains("both"));
    }
    systemLog("outer only");
    // The outer capture saw both lines: an inner one does not take lines away from it.
    EXPECT_EQ(outer.systemLines().size(), 2u);
}

TEST(Log, CaptureIsThreadSafe) {
    LogCapture capture;
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        // t is captured by value because the loop goes on changing it while the thread runs.
        threads.emplace_back([t] {
            for (int i = 0; i < 100; ++i) {
                systemLog("thread " + std::to_string(t));
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(capture.systemLines().size(), 800u);
}

} // namespace
} // namespace velvo::platform
