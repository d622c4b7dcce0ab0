/*
 * Checks the text of render log lines and the behaviour of the file they are appended to. The line
 * tests compare whole strings from the two formatting functions. The file tests each get their own
 * temporary folder, put something at the log's path or nothing at all, and then call openFresh,
 * which gives back either a usable log or an empty result.
 */
#include "pet/render_log.h"

#include "platform/files.h"

#include <fstream>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace velvo {
namespace {

std::string contents(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

TEST(RenderLogLine, FrameLineFormat) {
    // The time is cut to three decimals (1700000000.12345 gives .123) and an absent gaze is
    // written as nil, so every field is present on each line.
    EXPECT_EQ(
        renderFrameLogLine(1700000000.12345, "play:idle->walk", "walk", 3, std::nullopt, "walk:3"),
        "1700000000.123 src=play:idle->walk action=walk frame=3 gaze=nil shown=walk:3\n");
    EXPECT_EQ(renderFrameLogLine(1.5, "advance", "idle", 0, 2.345, "idle:0:unchanged"),
              "1.500 src=advance action=idle frame=0 gaze=2.35 shown=idle:0:unchanged\n");
}

TEST(RenderLogLine, GazeLineFormat) {
    // Coordinates come out as whole numbers, rounded to the nearest: 100.4 becomes 100, 200.6
    // becomes 201 and 20.6 becomes 21.
    EXPECT_EQ(gazeInputLogLine(2.0, 100.4, 200.6, 90, 180, 10.4, 20.6, "ne", 1),
              "2.000 src=gaze-input cursor=(100,201) anchor=(90,180) dx=10 dy=21 dir=ne "
              "target=1\n");
}

class RenderLogFileTest : public ::testing::Test {
protected:
    platform::PrivateTemporaryDirectory folder{"velvo-render-log-"};
};

TEST_F(RenderLogFileTest, StartsEmptyAndAppendsLines) {
    const auto file = folder.path() / "logs/Velvo-render.log";
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file) << "old content\n";
    auto log = RenderLog::openFresh(file);
    ASSERT_TRUE(log);
    // The log is still open at every read in this test, so write has to hand its bytes to the file
    // right away, not when the log is closed.
    EXPECT_EQ(contents(file), "");
    log->write("one\n");
    log->write("two\n");
    EXPECT_EQ(contents(file), "one\ntwo\n");
}

TEST_F(RenderLogFileTest, CreatesAPrivateFolder) {
    const auto file = folder.path() / "state/Velvo/Velvo-render.log";
    auto log = RenderLog::openFresh(file);
    ASSERT_TRUE(log);
    struct stat status {};
    ASSERT_EQ(::stat(file.parent_path().c_str(), &status), 0);
    // The mask drops the file type bits that st_mode also carries.
    EXPECT_EQ(status.st_mode & 0777, 0700u);
}

TEST_F(RenderLogFileTest, DoesNotFollowASymbolicLink) {
    const auto target = folder.path() / "precious.txt";
    std::ofstream(target) << "keep me";
    const auto file = folder.path() / "Velvo-render.log";
    std::filesystem::create_symlink(target, file);
    EXPECT_FALSE(RenderLog::openFresh(file));
    EXPECT_EQ(contents(target), "keep me");
}

TEST_F(RenderLogFileTest, RefusesAFifo) {
    const auto file = folder.path() / "Velvo-render.log";
    ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0);
    // Opening a FIFO for writing normally blocks until a reader comes, so this call must also
    // return promptly.
    EXPECT_FALSE(RenderLog::openFresh(file));
}

TEST_F(RenderLogFileTest, NeverGrowsPastItsLimit) {
    const auto file = folder.path() / "Velvo-render.log";
    auto log = RenderLog::openFresh(file, 1000);
    ASSERT_TRUE(log);
    // With its newline a line is 91 bytes: ten lines make 910, and an eleventh would make 1001,
    // one over the limit.
    const std::string line(90, 'x');
    for (int i = 0; i < 100; ++i) {
        log->write(line + "\n");
        EXPECT_LE(std::filesystem::file_size(file), 1000u);
    }
    // It started over, so the newest line is there.
    EXPECT_GT(std::filesystem::file_size(file), 0u);
    // A remainder of zero means the file holds whole lines only, none cut at the limit.
    EXPECT_EQ(contents(file).size() % 91, 0u);
}

} // namespace
} // namespace velvo
