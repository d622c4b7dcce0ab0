/*
 * Exercises the life of work folders on the real file system: private creation under a prefix,
 * removal when the owning object goes out of scope, and the sweep that clears what dead processes
 * left behind. Each test builds its own scratch folder and judges the outcome by what still exists
 * there. The sweep has to spare folders in use, and it judges folders without a lock by their age.
 */
#include "custom_actions/video_work_folder.h"
#include "support/video_test_media.h"

#include <algorithm>
#include <fstream>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace velvo {
namespace {

namespace fs = std::filesystem;
using testing::entryNames;

mode_t permissionsOf(const fs::path& path) {
    // lstat describes a symbolic link itself, not its target. The mask drops the file type but
    // keeps the set-id and sticky bits, so comparing with 0700 also shows that none of those are
    // set.
    struct stat info {};
    EXPECT_EQ(::lstat(path.c_str(), &info), 0);
    return info.st_mode & 07777;
}

TEST(VideoWorkFolder, TemporaryFolderIsPrivateAndGoesAway) {
    testing::ScratchFolder scratch;
    fs::path kept;
    {
        const VideoWorkFolder folder = VideoWorkFolder::temporary("velvo-video-");
        // The path is copied out because the folder object ends with this block, and the check
        // after it needs the name.
        kept = folder.path();
        EXPECT_EQ(kept.parent_path(), scratch.temporary());
        EXPECT_EQ(kept.filename().string().rfind("velvo-video-", 0), 0u);
        EXPECT_EQ(permissionsOf(kept), 0700u);
        // In use: a sweep leaves it alone.
        sweepAbandonedWorkFolders(scratch.temporary(), "velvo-video-");
        EXPECT_TRUE(fs::exists(kept));
    }
    EXPECT_FALSE(fs::exists(kept));
}

TEST(VideoWorkFolder, FolderInsideIsNamedWithAnUpperCaseUuid) {
    testing::ScratchFolder scratch;
    const VideoWorkFolder folder = VideoWorkFolder::inside(scratch.path(), ".custom-work-");
    const std::string name = folder.path().filename().string();
    ASSERT_EQ(name.size(), std::string(".custom-work-").size() + 36);
    // The prefix is 13 characters long; the 36 after it are 32 hexadecimal digits and 4 hyphens.
    // The size assertion above has to come first, as substr throws when the start lies past the
    // end.
    const std::string uuid = name.substr(13);
    for (std::size_t i = 0; i < uuid.size(); ++i) {
        const char c = uuid[i];
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            EXPECT_EQ(c, '-');
        } else {
            EXPECT_TRUE(std::isdigit(static_cast<unsigned char>(c)) || (c >= 'A' && c <= 'F'))
                << uuid;
        }
    }
    EXPECT_EQ(permissionsOf(folder.path()), 0700u);
}

TEST(VideoWorkFolder, FolderOfACrashedProcessIsSwept) {
    testing::ScratchFolder scratch;
    // A child makes a work folder and dies without cleaning up; its lock dies with it.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const VideoWorkFolder folder = VideoWorkFolder::inside(scratch.path(), ".custom-work-");
        std::ofstream(folder.path() / "half-written.png") << "x";
        // _exit ends the child without running destructors, so the folder stays behind, and
        // without returning into the test runner the child inherited from fork.
        _exit(0);
    }
    int status = 0;
    // The child must be gone before the sweep, or its lock could still be held.
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_EQ(entryNames(scratch.path()).size(), 2u); // tmp and the abandoned folder

    const VideoWorkFolder live = VideoWorkFolder::inside(scratch.path(), ".custom-work-");
    // Not ours to judge: other prefixes, plain files, and a fresh folder without a lock yet.
    fs::create_directory(scratch.path() / ".custom-work-starting");
    std::ofstream(scratch.path() / ".custom-work-file");
    fs::create_directory(scratch.path() / "unrelated");
    sweepAbandonedWorkFolders(scratch.path(), ".custom-work-");
    std::vector<std::string> expected = {".custom-work-file", ".custom-work-starting",
                                         live.path().filename().string(), "tmp", "unrelated"};
    // The live folder's name goes on with a digit or A to F after the prefix, which sorts ahead of
    // the lower-case names listed before it.
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(entryNames(scratch.path()), expected);

    // A lockless folder counts as abandoned once it is old enough.
    sweepAbandonedWorkFolders(scratch.path(), ".custom-work-", std::chrono::seconds(-1));
    EXPECT_FALSE(fs::exists(scratch.path() / ".custom-work-starting"));
    EXPECT_TRUE(fs::exists(live.path()));
}

TEST(VideoWorkFolder, SymbolicLinksAreNotFollowed) {
    testing::ScratchFolder scratch;
    fs::create_directory(scratch.path() / "precious");
    std::ofstream(scratch.path() / "precious" / "keep.txt") << "x";
    fs::create_directory_symlink(scratch.path() / "precious", scratch.path() / ".custom-work-link");
    // The limit of minus one second makes even a new entry old enough, so age cannot be what
    // spares the link.
    sweepAbandonedWorkFolders(scratch.path(), ".custom-work-", std::chrono::seconds(-1));
    EXPECT_TRUE(fs::exists(scratch.path() / "precious" / "keep.txt"));
    EXPECT_TRUE(fs::is_symlink(scratch.path() / ".custom-work-link"));
}

} // namespace
} // namespace velvo
