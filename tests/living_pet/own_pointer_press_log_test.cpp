#include "pet/own_pointer_press_log.h"

#include <gtest/gtest.h>

namespace velvo {
namespace {

TEST(OwnPointerPressLog, RecognisesTheEchoOfTheWindowsOwnPress) {
    OwnPointerPressLog log;
    EXPECT_FALSE(log.isEchoOfOwnPress(100));
    log.noteOwnPress(100);
    EXPECT_TRUE(log.isEchoOfOwnPress(100.05)); // reported after the window's event
    EXPECT_TRUE(log.isEchoOfOwnPress(99.8));   // or just before it
    EXPECT_FALSE(log.isEchoOfOwnPress(101));   // a later press elsewhere
    for (int i = 1; i <= 10; ++i) {
        log.noteOwnPress(100 + i);
    }
    EXPECT_TRUE(log.isEchoOfOwnPress(110.2));
    EXPECT_FALSE(log.isEchoOfOwnPress(100)); // long forgotten
}

} // namespace
} // namespace velvo
