#include "pet/pet_manifest_file.h"
#include "support/test_files.h"

#include "platform/files.h"

#include <cerrno>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace velvo {
namespace {

class PetManifestFileTest : public ::testing::Test {
protected:
    platform::PrivateTemporaryDirectory folder_{"velvo-manifest-"};
    std::filesystem::path pet_ = folder_.path() / "pet";

    void SetUp() override { std::filesystem::create_directories(pet_); }

    // The sentence loading the pet's manifest fails with, or "loaded".
    std::string loadFailure() {
        try {
            loadPetManifest(pet_);
        } catch (const std::exception& error) {
            return describeManifestDecodingFailure(error);
        }
        return "loaded";
    }
};

TEST_F(PetManifestFileTest, LoadsAndDecodesTheManifest) {
    testing::writeBytes(pet_ / "manifest.json", R"({"name": "团子"})");
    EXPECT_EQ(loadPetManifest(pet_).name, "团子");
}

TEST_F(PetManifestFileTest, DecodingFailuresKeepTheirSentence) {
    testing::writeBytes(pet_ / "manifest.json", "");
    EXPECT_EQ(loadFailure(), "不是合法的 JSON");
}

TEST_F(PetManifestFileTest, RefusesWhatIsNotARegularFileOfBoundedSize) {
    const auto manifest = pet_ / "manifest.json";
    EXPECT_EQ(loadFailure(), "No such file or directory");

    testing::writeBytes(folder_.path() / "elsewhere.json", "{}");
    std::filesystem::create_symlink(folder_.path() / "elsewhere.json", manifest);
    EXPECT_NE(loadFailure().find("不是普通文件"), std::string::npos);
    std::filesystem::remove(manifest);

    ASSERT_EQ(mkfifo(manifest.c_str(), 0600), 0); // would block a plain read for ever
    EXPECT_NE(loadFailure().find("不是普通文件"), std::string::npos);
    std::filesystem::remove(manifest);

    std::filesystem::create_directory(manifest);
    EXPECT_NE(loadFailure().find("不是普通文件"), std::string::npos);
    std::filesystem::remove(manifest);

    testing::writeBytes(manifest, std::string(64, ' ') + "{}");
    try {
        readManifestBytes(manifest, 32);
        ADD_FAILURE() << "read a file above the cap";
    } catch (const std::system_error& error) {
        EXPECT_EQ(error.code(), std::errc::file_too_large);
    }
    EXPECT_EQ(readManifestBytes(manifest, 66).size(), 66u);
}

// A named pipe is never opened: an open, even one that does not wait, would release a writer
// blocked on the pipe. inotify reports every open of the pipe, so none must be reported.
TEST_F(PetManifestFileTest, NamedPipeIsRefusedWithoutBeingOpened) {
    const auto manifest = pet_ / "manifest.json";
    ASSERT_EQ(mkfifo(manifest.c_str(), 0600), 0);
    const int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    ASSERT_GE(inotify_add_watch(watch, manifest.c_str(), IN_OPEN), 0);

    for (FinalSymlink finalSymlink : {FinalSymlink::refuse, FinalSymlink::follow}) {
        try {
            readManifestFile(manifest, finalSymlink);
            ADD_FAILURE() << "read a named pipe";
        } catch (const ManifestReadError& error) {
            EXPECT_STREQ(error.what(), "不是普通文件");
        }
    }
    EXPECT_NE(loadFailure().find("不是普通文件"), std::string::npos);

    alignas(inotify_event) char events[4096];
    EXPECT_EQ(::read(watch, events, sizeof events), -1) << "the pipe was opened";
    EXPECT_EQ(errno, EAGAIN);
    // The watch itself sees opens: one by the test shows up.
    const int reader = ::open(manifest.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    EXPECT_GT(::read(watch, events, sizeof events), 0);
    ::close(reader);
    ::close(watch);
}

} // namespace
} // namespace velvo
