#include "custom_actions/custom_video_error.h"
#include "custom_actions/video_frame_reader.h"
#include "custom_actions/video_pixel_bounds.h"
#include "custom_actions/video_processor.h"
#include "platform/file_descriptor.h"
#include "platform/image_source.h"
#include "platform/log.h"
#include "support/test_files.h"
#include "support/video_test_media.h"

#include <fcntl.h>
#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <thread>
#include <unistd.h>

namespace velvo {
namespace {

// The movie open for reading, as the reader takes it.
platform::FileDescriptor openMovie(const std::filesystem::path& file) {
    platform::FileDescriptor opened(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
    EXPECT_TRUE(opened.valid()) << file;
    return opened;
}

namespace fs = std::filesystem;
using testing::entryNames;
using testing::makeLavfiVideo;
using testing::ScratchFolder;

RgbaBuffer framePixels(const fs::path& file) {
    const QImage image = platform::decodeImage(file);
    EXPECT_FALSE(image.isNull()) << file;
    return rgbaPixels(image).value_or(RgbaBuffer{});
}

// The bounds of the pixels of one colour in a frame.
std::optional<PixelBounds> boundsOfColor(const RgbaBuffer& frame,
                                         bool (*matches)(const std::uint8_t*)) {
    RgbaBuffer mask = RgbaBuffer::zeroed(frame.width, frame.height);
    for (int y = 0; y < frame.height; ++y) {
        for (int x = 0; x < frame.width; ++x) {
            if (matches(frame.pixel(x, y))) {
                mask.pixel(x, y)[3] = 255;
            }
        }
    }
    return visiblePixelBounds(mask);
}

bool isRed(const std::uint8_t* p) {
    return p[0] > 180 && p[1] < 80 && p[2] < 80 && p[3] > 200;
}

void expectNear(const PixelBounds& actual, const PixelBounds& expected, int slack) {
    EXPECT_NEAR(actual.minX, expected.minX, slack);
    EXPECT_NEAR(actual.minY, expected.minY, slack);
    EXPECT_NEAR(actual.maxX, expected.maxX, slack);
    EXPECT_NEAR(actual.maxY, expected.maxY, slack);
}

void expectFrameFiles(const fs::path& folder, int count) {
    std::vector<std::string> expected;
    for (int i = 0; i < count; ++i) {
        expected.push_back(customVideoFrameName(i));
    }
    EXPECT_EQ(entryNames(folder), expected);
    for (const auto& name : expected) {
        const auto size = platform::imagePixelSize(folder / name);
        ASSERT_TRUE(size) << name;
        EXPECT_EQ(size->width, 256);
        EXPECT_EQ(size->height, 277);
    }
}

class VideoRender : public ::testing::Test {
protected:
    ScratchFolder scratch;
    fs::path output = scratch.path() / "frames";

    fs::path movie(const std::string& name) const { return scratch.path() / name; }

    // Nothing of the conversion is left in the temporary folder, whatever happened.
    void TearDown() override {
        EXPECT_EQ(entryNames(scratch.temporary()), std::vector<std::string>{});
    }
};

TEST_F(VideoRender, GreenScreenIsKeyedToTheBox) {
    // An 80 × 120 red box on green: it is cropped and fitted by min(244/80, 265/120) = 2.2083
    // to 176.7 × 265, centred, 6 pixels from the top and the bottom.
    ASSERT_TRUE(makeLavfiVideo(movie("green.mp4"),
                               "color=c=0x00ff00:s=320x240:d=1:r=24,"
                               "drawbox=x=100:y=60:w=80:h=120:color=red:t=fill"));
    const RenderedVideoFrames result =
        CustomVideoProcessor::renderFrames(movie("green.mp4"), output, 12);
    EXPECT_EQ(result.frameCount, 12);
    EXPECT_DOUBLE_EQ(result.fps, 12);
    expectFrameFiles(output, 12);
    for (int i = 0; i < result.frameCount; ++i) {
        const RgbaBuffer frame = framePixels(output / customVideoFrameName(i));
        const auto visible = visiblePixelBounds(frame);
        ASSERT_TRUE(visible);
        expectNear(*visible, {40, 6, 215, 270}, 3);
        // The green around the box is gone; the box keeps its colour.
        EXPECT_EQ(frame.pixel(10, 138)[3], 0);
        EXPECT_EQ(frame.pixel(245, 138)[3], 0);
        EXPECT_TRUE(isRed(frame.pixel(128, 138)));
    }
}

TEST_F(VideoRender, OpaqueMovieIsNotKeyed) {
    // Test bars have no green border; the whole 320 × 240 frame is fitted to 244 × 183.
    ASSERT_TRUE(makeLavfiVideo(movie("bars.mp4"), "testsrc=s=320x240:d=1:r=30"));
    const RenderedVideoFrames result =
        CustomVideoProcessor::renderFrames(movie("bars.mp4"), output, 6);
    EXPECT_EQ(result.frameCount, 6);
    EXPECT_DOUBLE_EQ(result.fps, 6);
    expectFrameFiles(output, 6);
    for (int i = 0; i < result.frameCount; ++i) {
        const RgbaBuffer frame = framePixels(output / customVideoFrameName(i));
        EXPECT_EQ(visiblePixelBounds(frame), (PixelBounds{6, 88, 249, 270}));
        EXPECT_EQ(frame.pixel(128, 180)[3], 255);
    }
}

TEST_F(VideoRender, KeyDecidedOnTheFirstFrameHoldsForTheWholeMovie) {
    // Half a second of a box on green, then half a second of plain grey: the movie is keyed
    // throughout, the grey stays opaque and makes the union the whole frame.
    ASSERT_TRUE(testing::runFfmpeg(
        {"-f", "lavfi", "-i",
         "color=c=0x00ff00:s=160x120:d=0.5:r=24,drawbox=x=60:y=40:w=40:h=40:color=red:t=fill", "-f",
         "lavfi", "-i", "color=c=gray:s=160x120:d=0.5:r=24", "-filter_complex",
         "[0:v][1:v]concat=n=2:v=1", "-c:v", "libx264", "-pix_fmt", "yuv420p",
         movie("mixed.mp4").string()}));
    const RenderedVideoFrames result =
        CustomVideoProcessor::renderFrames(movie("mixed.mp4"), output, 12);
    ASSERT_EQ(result.frameCount, 12);
    const RgbaBuffer first = framePixels(output / customVideoFrameName(0));
    EXPECT_EQ(first.pixel(20, 100)[3], 0);
    EXPECT_TRUE(isRed(first.pixel(128, 88 + 91)));
    const RgbaBuffer last = framePixels(output / customVideoFrameName(11));
    EXPECT_EQ(visiblePixelBounds(last), (PixelBounds{6, 88, 249, 270}));
}

TEST_F(VideoRender, RotatedClipComesOutUpright) {
    // A 320 × 160 clip holding a wide 100 × 40 box, tagged to be shown turned a quarter.
    ASSERT_TRUE(makeLavfiVideo(movie("plain.mp4"),
                               "color=c=0x00ff00:s=320x160:d=1:r=12,"
                               "drawbox=x=20:y=60:w=100:h=40:color=red:t=fill"));
    ASSERT_TRUE(testing::runFfmpeg({"-i", movie("plain.mp4").string(), "-c", "copy",
                                    "-metadata:s:v:0", "rotate=90", movie("turned.mp4").string()}));
    // ffmpeg's own upright rendering of the first frame is the reference.
    ASSERT_TRUE(testing::runFfmpeg(
        {"-i", movie("turned.mp4").string(), "-frames:v", "1", movie("reference.png").string()}));
    const RgbaBuffer reference = framePixels(movie("reference.png"));
    ASSERT_EQ(reference.width, 160);
    ASSERT_EQ(reference.height, 320);
    const auto expectedBox = boundsOfColor(reference, isRed);
    ASSERT_TRUE(expectedBox);

    const platform::FileDescriptor file = openMovie(movie("turned.mp4"));
    VideoFrameReader reader(file.get());
    EXPECT_TRUE(reader.displayTransform().swapsAxes());
    int seen = 0;
    reader.readFrames({0.0}, 768, [&](std::size_t, const RgbaBuffer& frame) {
        ++seen;
        ASSERT_EQ(frame.width, 160);
        ASSERT_EQ(frame.height, 320);
        const auto box = boundsOfColor(frame, isRed);
        ASSERT_TRUE(box);
        expectNear(*box, *expectedBox, 2);
    });
    EXPECT_EQ(seen, 1);

    // Fitted, the box now stands tall: 40 × 100 scaled by 2.65 to 106 × 265.
    const RenderedVideoFrames result =
        CustomVideoProcessor::renderFrames(movie("turned.mp4"), output, 12);
    ASSERT_GE(result.frameCount, 2);
    const auto visible = visiblePixelBounds(framePixels(output / customVideoFrameName(0)));
    ASSERT_TRUE(visible);
    expectNear(*visible, {75, 6, 180, 270}, 3);
}

// Frame n of the counting clip has red n mod 256 and green 40 × ⌊n / 256⌋.
int frameNumberOf(const std::uint8_t* p) {
    return p[0] + 256 * ((p[1] + 20) / 40);
}

TEST_F(VideoRender, LongClipGivesTheCappedCountAtTheRightTimes) {
    ASSERT_TRUE(makeLavfiVideo(movie("count.mov"),
                               "nullsrc=s=64x48:r=30:d=20,format=rgb24,"
                               "geq=r='mod(N,256)':g='40*trunc(N/256)':b=128",
                               {"-c:v", "png"}));
    const RenderedVideoFrames result =
        CustomVideoProcessor::renderFrames(movie("count.mov"), output, 12);
    ASSERT_EQ(result.frameCount, 144);
    expectFrameFiles(output, 144);
    // Frame i is taken at i/12 s, which shows source frame ⌊2.5 i⌋; the last at 11.917 s.
    for (int i = 0; i < result.frameCount; ++i) {
        const RgbaBuffer frame = framePixels(output / customVideoFrameName(i));
        EXPECT_EQ(frameNumberOf(frame.pixel(128, 200)), (5 * i) / 2) << "frame " << i;
    }
}

TEST_F(VideoRender, ReaderDecodesOncePerCallForAllTimes) {
    ASSERT_TRUE(makeLavfiVideo(movie("count.mov"),
                               "nullsrc=s=64x48:r=30:d=2,format=rgb24,"
                               "geq=r='mod(N,256)':g=0:b=128",
                               {"-c:v", "png"}));
    const platform::FileDescriptor file = openMovie(movie("count.mov"));
    VideoFrameReader reader(file.get());
    EXPECT_NEAR(reader.durationSeconds(), 2.0, 0.05);
    // Slow frames serve several times; a time past the end is left out.
    std::vector<std::pair<std::size_t, int>> got;
    reader.readFrames({0, 0.01, 0.5, 1.0, 1.99, 5.0}, 768,
                      [&](std::size_t index, const RgbaBuffer& frame) {
                          got.emplace_back(index, frame.pixel(0, 0)[0]);
                      });
    EXPECT_EQ(
        got, (std::vector<std::pair<std::size_t, int>>{{0, 0}, {1, 0}, {2, 15}, {3, 30}, {4, 59}}));
}

TEST_F(VideoRender, FramesConvertedOnOtherThreadsMatchTheReadingThreads) {
    // Scaled down, of a pixel aspect other than 1, turned a quarter, and some slow frames
    // standing for several sample times.
    ASSERT_TRUE(makeLavfiVideo(movie("plain.mp4"), "testsrc2=s=1280x720:r=9:d=2,setsar=4/3"));
    ASSERT_TRUE(testing::runFfmpeg({"-i", movie("plain.mp4").string(), "-c", "copy",
                                    "-metadata:s:v:0", "rotate=90", movie("turned.mp4").string()}));
    std::vector<double> times;
    for (int i = 0; i < 24; ++i) {
        times.push_back(i / 12.0);
    }
    const platform::FileDescriptor file = openMovie(movie("turned.mp4"));

    std::map<std::size_t, std::vector<std::uint8_t>> here;
    VideoFrameReader(file.get())
        .readFrames(times, 768,
                    [&](std::size_t index, const RgbaBuffer& frame) { here[index] = frame.bytes; });
    ASSERT_EQ(here.size(), times.size());

    std::vector<std::pair<std::vector<std::size_t>, DecodedVideoFrame>> decoded;
    VideoFrameReader(file.get())
        .readDecodedFrames(times,
                           [&](const std::vector<std::size_t>& served, DecodedVideoFrame frame) {
                               decoded.emplace_back(served, std::move(frame));
                           });
    EXPECT_LT(decoded.size(), times.size());
    // Converted all at once, each on a thread of its own.
    std::vector<RgbaBuffer> elsewhere(decoded.size());
    std::vector<std::thread> threads;
    for (std::size_t k = 0; k < decoded.size(); ++k) {
        threads.emplace_back([&, k] { elsewhere[k] = decoded[k].second.rgba(768); });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    std::size_t served = 0;
    for (std::size_t k = 0; k < decoded.size(); ++k) {
        ASSERT_FALSE(elsewhere[k].isEmpty());
        for (std::size_t index : decoded[k].first) {
            ++served;
            EXPECT_TRUE(elsewhere[k].bytes == here[index]) << "sample " << index;
        }
    }
    EXPECT_EQ(served, times.size());
}

TEST_F(VideoRender, ConversionGivesTheSameBytesEveryRun) {
    // Keyed, with frames that show the same source frame: the jobs finish in another order each
    // run, the files may not change.
    ASSERT_TRUE(testing::runFfmpeg(
        {"-filter_complex",
         "color=c=0x00ff00:s=640x360:r=5:d=3[screen];color=c=red:s=100x140:r=5:d=3[box];"
         "[screen][box]overlay=x='40+20*t':y=60",
         "-c:v", "libx264", "-pix_fmt", "yuv420p", movie("keyed.mp4").string()}));
    std::vector<std::vector<std::string>> runs;
    for (int run = 0; run < 3; ++run) {
        const fs::path folder = scratch.path() / ("run-" + std::to_string(run));
        const RenderedVideoFrames result =
            CustomVideoProcessor::renderFrames(movie("keyed.mp4"), folder, 12);
        ASSERT_EQ(result.frameCount, 36);
        std::vector<std::string> files;
        for (int i = 0; i < result.frameCount; ++i) {
            files.push_back(testing::readBytes(folder / customVideoFrameName(i)));
        }
        runs.push_back(std::move(files));
    }
    EXPECT_TRUE(runs[1] == runs[0]);
    EXPECT_TRUE(runs[2] == runs[0]);
    // At 5 source frames a second, samples 0 and 1 (0 s and 1/12 s) show the same one.
    EXPECT_EQ(runs[0][0], runs[0][1]);
    EXPECT_NE(runs[0][0], runs[0][3]);
}

TEST_F(VideoRender, LargeFramesAreBoundedTo768) {
    ASSERT_TRUE(makeLavfiVideo(movie("wide.mp4"), "testsrc=s=1920x1080:d=0.5:r=12"));
    const platform::FileDescriptor file = openMovie(movie("wide.mp4"));
    VideoFrameReader reader(file.get());
    int seen = 0;
    reader.readFrames({0}, 768, [&](std::size_t, const RgbaBuffer& frame) {
        ++seen;
        EXPECT_EQ(frame.width, 768);
        EXPECT_EQ(frame.height, 432);
    });
    EXPECT_EQ(seen, 1);
}

void expectVideoError(const fs::path& movie, const fs::path& output, CustomVideoError::Case kind) {
    try {
        CustomVideoProcessor::renderFrames(movie, output, 12);
        ADD_FAILURE() << "no error for " << movie;
    } catch (const CustomVideoError& error) {
        EXPECT_EQ(error.kind(), kind) << caseName(error.kind());
    }
}

TEST_F(VideoRender, VeryShortClipIsTooShort) {
    // One frame at 30 per second: ⌈12 × 1/30⌉ = 1 frame to take.
    ASSERT_TRUE(makeLavfiVideo(movie("short.mp4"), "color=c=red:s=64x48:r=30",
                               {"-frames:v", "1", "-c:v", "libx264", "-pix_fmt", "yuv420p"}));
    expectVideoError(movie("short.mp4"), output, CustomVideoError::Case::videoTooShort);
    EXPECT_FALSE(fs::exists(output));
}

TEST_F(VideoRender, TransparentMovieHasNoVisibleFrames) {
    ASSERT_TRUE(makeLavfiVideo(movie("clear.mov"), "color=c=black@0.0:s=64x48:d=1:r=12,format=argb",
                               {"-c:v", "qtrle"}));
    expectVideoError(movie("clear.mov"), output, CustomVideoError::Case::noVisibleFrames);
}

// One second at 12 frames per second, transparent but for a 20 × 20 red box from frame
// `firstVisible` on.
bool makeLateBoxMovie(const fs::path& file, int firstVisible) {
    return makeLavfiVideo(file,
                          "nullsrc=s=64x48:r=12:d=1,format=rgba,geq=r=255:g=0:b=0:a='if(gte(N\\," +
                              std::to_string(firstVisible) +
                              ")*between(X\\,10\\,29)*between(Y\\,10\\,29)\\,255\\,0)'",
                          {"-c:v", "qtrle", "-pix_fmt", "argb"});
}

TEST_F(VideoRender, FramesWithoutVisiblePixelsAreLeftOutAndTheRestNumberedWithoutGaps) {
    ASSERT_TRUE(makeLateBoxMovie(movie("late.mov"), 6));
    const RenderedVideoFrames result =
        CustomVideoProcessor::renderFrames(movie("late.mov"), output, 12);
    EXPECT_EQ(result.frameCount, 6);
    expectFrameFiles(output, 6);
    for (int i = 0; i < result.frameCount; ++i) {
        // The square box alone is the union: scaled by 244 / 20 to 244 × 244.
        const auto visible = visiblePixelBounds(framePixels(output / customVideoFrameName(i)));
        ASSERT_TRUE(visible) << i;
        expectNear(*visible, {6, 27, 249, 270}, 2);
    }
}

TEST_F(VideoRender, OneVisibleFrameIsNotEnough) {
    ASSERT_TRUE(makeLateBoxMovie(movie("last.mov"), 11));
    expectVideoError(movie("last.mov"), output, CustomVideoError::Case::noVisibleFrames);
}

TEST_F(VideoRender, SoundWithoutPicturesIsUnreadable) {
    ASSERT_TRUE(makeLavfiVideo(movie("tone.m4a"), "sine=d=1", {"-c:a", "aac"}));
    expectVideoError(movie("tone.m4a"), output, CustomVideoError::Case::unreadableVideo);
}

// The user reads the system's own message, not the media libraries' "Invalid data found when
// processing input"; that text goes to the log.
TEST_F(VideoRender, FileThatIsNotAMovieIsUnreadable) {
    { std::ofstream(movie("notes.mp4")) << "these are notes, not a movie\n"; }
    platform::LogCapture log;
    expectVideoError(movie("notes.mp4"), output, CustomVideoError::Case::unreadableVideo);
    expectVideoError(movie("missing.mp4"), output, CustomVideoError::Case::unreadableVideo);
    expectVideoError(scratch.path(), output, CustomVideoError::Case::unreadableVideo);
    EXPECT_FALSE(fs::exists(output));
    EXPECT_TRUE(log.contains("Invalid data found when processing input"));
}

// Only the open file is read: what its path names later makes no difference.
TEST_F(VideoRender, ReadsTheOpenFileWhateverItsPathNamesLater) {
    ASSERT_TRUE(makeLavfiVideo(movie("bars.mp4"), "testsrc=s=64x48:d=1:r=12"));
    const int descriptor = ::open(movie("bars.mp4").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(descriptor, 0);
    { std::ofstream(movie("notes.mp4")) << "these are notes, not a movie\n"; }
    fs::rename(movie("notes.mp4"), movie("bars.mp4"));
    const RenderedVideoFrames rendered = CustomVideoProcessor::renderFrames(descriptor, output, 12);
    EXPECT_EQ(rendered.frameCount, 12);
    // The descriptor stays the caller's, open and where it was.
    EXPECT_EQ(::lseek(descriptor, 0, SEEK_CUR), 0);
    ::close(descriptor);
}

TEST_F(VideoRender, OutputFolderThatCannotBeMadeLeavesNoTemporaryFolder) {
    ASSERT_TRUE(makeLavfiVideo(movie("bars.mp4"), "testsrc=s=64x48:d=1:r=12"));
    std::ofstream(scratch.path() / "a-file") << "x";
    EXPECT_THROW(CustomVideoProcessor::renderFrames(movie("bars.mp4"),
                                                    scratch.path() / "a-file" / "frames", 12),
                 fs::filesystem_error);
}

TEST_F(VideoRender, ExistingFramesOfTheSameNamesAreReplaced) {
    ASSERT_TRUE(makeLavfiVideo(movie("bars.mp4"), "testsrc=s=64x48:d=1:r=12"));
    fs::create_directories(output);
    std::ofstream(output / "0000.png") << "stale";
    EXPECT_EQ(CustomVideoProcessor::renderFrames(movie("bars.mp4"), output, 6).frameCount, 6);
    expectFrameFiles(output, 6);
}

TEST_F(VideoRender, AbandonedTemporaryFoldersAreCleared) {
    // One left by a crashed run (its lock file no longer held), and a fresh lockless one that
    // may belong to a run that is just starting.
    fs::create_directory(scratch.temporary() / "velvo-video-crashed");
    std::ofstream(scratch.temporary() / "velvo-video-crashed" / ".in-use");
    std::ofstream(scratch.temporary() / "velvo-video-crashed" / "0000.png") << "x";
    fs::create_directory(scratch.temporary() / "velvo-video-starting");
    ASSERT_TRUE(makeLavfiVideo(movie("bars.mp4"), "testsrc=s=64x48:d=1:r=12"));
    CustomVideoProcessor::renderFrames(movie("bars.mp4"), output, 12);
    EXPECT_EQ(entryNames(scratch.temporary()), std::vector<std::string>{"velvo-video-starting"});
    fs::remove(scratch.temporary() / "velvo-video-starting");
}

} // namespace
} // namespace velvo
