/*
 * Exercises file writing, capped reading, kind checks, temporary folders and path confinement
 * against the real file system, including symlinks and fifos. The fixtures own a temporary folder
 * that is built anew for each test and removed with it, so tests share no files. Plain streams and
 * std::filesystem set up the scene, the functions under test act on it, and folder listings or
 * lstat modes then show what was left behind. A few tests change process-wide state, the umask or
 * TMPDIR, and put it back before their last expectations.
 */
#include "platform/files.h"

#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace velvo::platform {
namespace {

namespace fs = std::filesystem;

// Sorted because directory_iterator gives entries in no fixed order. Comparing the whole list also
// exposes leftover temporary files that a lookup by name would miss.
std::vector<std::string> entriesOf(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

// Uses lstat, so a symlink would report its own mode and not its target's. The mask drops the file
// type and keeps the permission, setuid, setgid and sticky bits. If lstat fails, the expectation
// records it and the zeroed struct makes the result 0.
mode_t modeOf(const fs::path& path) {
    struct stat info {};
    EXPECT_EQ(::lstat(path.c_str(), &info), 0);
    return info.st_mode & 07777;
}

class FilesTest : public ::testing::Test {
protected:
    PrivateTemporaryDirectory folder{"velvo-files-test-"};
    fs::path at(const std::string& name) const { return folder.path() / name; }
    // Writes with a plain stream so that reading tests do not depend on the atomic writer. The
    // temporary stream closes at the end of the statement, so the bytes are in the file before the
    // next call.
    void write(const std::string& name, const std::string& bytes) {
        std::ofstream(at(name), std::ios::binary) << bytes;
    }
};

TEST_F(FilesTest, AtomicWriteCreatesAndReplaces) {
    writeFileAtomically(at("a.json"), "first");
    EXPECT_EQ(readRegularFile(at("a.json"), 100), "first");
    // The explicit length 15 counts six letters, the nul and eight more characters; without it the
    // string would end at the nul and the test would prove nothing about binary content.
    writeFileAtomically(at("a.json"), std::string("second\0with nul", 15));
    EXPECT_EQ(readRegularFile(at("a.json"), 100), std::string("second\0with nul", 15));
    // Empty content must replace the old bytes, and reading it back must give a present, empty
    // string, not a missing result.
    writeFileAtomically(at("a.json"), "");
    EXPECT_EQ(readRegularFile(at("a.json"), 100), "");
    EXPECT_EQ(entriesOf(folder.path()), std::vector<std::string>{"a.json"});
}

TEST_F(FilesTest, AtomicWriteUsesTheGivenMode) {
    // The umask belongs to the whole process, so it is pinned to make the expected 0644
    // independent of the caller's shell. It has no bits in common with 0600, so the private mode
    // must come out unchanged.
    const mode_t old = ::umask(022);
    writeFileAtomically(at("default"), "x");
    writeFileAtomically(at("private"), "x", 0600);
    ::umask(old);
    EXPECT_EQ(modeOf(at("default")), 0644u);
    EXPECT_EQ(modeOf(at("private")), 0600u);
}

TEST_F(FilesTest, AtomicWriteLargeContent) {
    // The odd 17 bytes keep the size off any block boundary. Multiplying by 31 runs through all
    // 256 byte values before repeating, so a lost or shifted chunk shows unless the shift is a
    // multiple of 256.
    std::string big(3 * 1024 * 1024 + 17, '\0');
    for (std::size_t i = 0; i < big.size(); ++i) {
        big[i] = static_cast<char>(i * 31);
    }
    writeFileAtomically(at("big"), big);
    EXPECT_EQ(readRegularFile(at("big"), big.size()), big);
}

TEST_F(FilesTest, AtomicWriteFailuresThrowAndLeaveNothingBehind) {
    EXPECT_THROW(writeFileAtomically(at("missing/a.json"), "x"), std::system_error);
    fs::create_directory(at("folder"));
    // A file cannot take the place of a directory, so this fails at the target itself and not for
    // want of a parent folder. The listing afterwards proves that no temporary file stayed beside
    // it or inside it.
    EXPECT_THROW(writeFileAtomically(at("folder"), "x"), std::system_error);
    EXPECT_EQ(entriesOf(folder.path()), std::vector<std::string>{"folder"});
    EXPECT_TRUE(fs::is_empty(at("folder")));
    // Appending an empty name leaves a path with a trailing slash and no file name to write to.
    EXPECT_THROW(writeFileAtomically(folder.path() / "", "x"), std::system_error);
}

TEST_F(FilesTest, AtomicWriteReplacesASymlinkInsteadOfWritingThroughIt) {
    write("target", "untouched");
    fs::create_symlink(at("target"), at("link"));
    writeFileAtomically(at("link"), "new");
    EXPECT_EQ(readRegularFile(at("target"), 100), "untouched");
    EXPECT_TRUE(isRegularFileNotSymlink(at("link")));
    EXPECT_EQ(readRegularFile(at("link"), 100), "new");
}

TEST_F(FilesTest, ConcurrentAtomicWritersNeverLeaveAMixedFile) {
    // Each content is one repeated letter, so a single foreign byte or a short file makes the
    // result unequal to both.
    const std::string a(100000, 'a'), b(100000, 'b');
    std::vector<std::thread> writers;
    for (int t = 0; t < 4; ++t) {
        // The index is captured by value because the loop changes it while the threads run.
        // Threads 1 and 3 write a, threads 0 and 2 write b, forty writes in total.
        writers.emplace_back([&, t] {
            for (int i = 0; i < 10; ++i) {
                writeFileAtomically(at("shared"), t % 2 ? a : b);
            }
        });
    }
    for (auto& writer : writers) {
        writer.join();
    }
    // The cap is twice the length of one content, so even both contents run together would be read
    // and then fail the comparison.
    const auto content = readRegularFile(at("shared"), 200000);
    ASSERT_TRUE(content);
    EXPECT_TRUE(*content == a || *content == b);
    EXPECT_EQ(entriesOf(folder.path()), std::vector<std::string>{"shared"});
}

TEST_F(FilesTest, FsyncDirectory) {
    EXPECT_NO_THROW(fsyncDirectory(folder.path()));
    EXPECT_THROW(fsyncDirectory(at("missing")), std::system_error);
}

TEST_F(FilesTest, ReadRegularFileEnforcesItsCap) {
    write("ten", "0123456789");
    // The cap is inclusive: ten bytes pass with a cap of 10, while 9 gives no result at all
    // instead of a truncated one.
    EXPECT_EQ(readRegularFile(at("ten"), 10), "0123456789");
    // The largest cap must work too; a reader that asked for one byte more than the cap would wrap
    // around to zero here.
    EXPECT_EQ(readRegularFile(at("ten"), SIZE_MAX), "0123456789");
    EXPECT_FALSE(readRegularFile(at("ten"), 9));
    EXPECT_FALSE(readRegularFile(at("ten"), 0));
    write("empty", "");
    EXPECT_EQ(readRegularFile(at("empty"), 0), "");
}

TEST_F(FilesTest, ReadRegularFileRefusesWhatIsNotARegularFile) {
    write("real", "data");
    fs::create_symlink(at("real"), at("link"));
    fs::create_directory(at("dir"));
    ASSERT_EQ(::mkfifo(at("fifo").c_str(), 0600), 0);
    EXPECT_FALSE(readRegularFile(at("link"), 100));
    EXPECT_FALSE(readRegularFile(at("dir"), 100));
    EXPECT_FALSE(readRegularFile(at("fifo"), 100)); // and does not block waiting for a writer
    EXPECT_FALSE(readRegularFile(at("missing"), 100));
    // A device that can be opened and read but never reaches its end, so it has to be refused by
    // kind.
    EXPECT_FALSE(readRegularFile("/dev/zero", 100));
}

TEST_F(FilesTest, KindChecksDoNotFollowSymlinks) {
    write("file", "x");
    fs::create_directory(at("dir"));
    fs::create_symlink(at("file"), at("fileLink"));
    fs::create_symlink(at("dir"), at("dirLink"));
    ::mkfifo(at("fifo").c_str(), 0600);
    struct Case {
        const char* name;
        bool regular, directory;
    };
    const Case cases[] = {
        {"file", true, false},     {"dir", false, true},   {"fileLink", false, false},
        {"dirLink", false, false}, {"fifo", false, false}, {"missing", false, false},
    };
    // A symlink is neither kind, whatever it points to, and a missing path answers false twice
    // instead of throwing.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(isRegularFileNotSymlink(at(c.name)), c.regular);
        EXPECT_EQ(isDirectoryNotSymlink(at(c.name)), c.directory);
    }
}

TEST(PrivateTemporaryDirectory, IsPrivateUniqueAndRemovedWithItsContents) {
    PrivateTemporaryDirectory base("velvo-tmpdir-base-");
    const char* previous = std::getenv("TMPDIR");
    // Copied into a string because setenv may invalidate the pointer from getenv. Afterwards that
    // pointer only tells whether the variable was set, which decides between restoring and
    // unsetting it.
    const std::string saved = previous ? previous : "";
    ::setenv("TMPDIR", base.path().c_str(), 1);
    fs::path kept;
    {
        PrivateTemporaryDirectory one("velvo-unit-");
        PrivateTemporaryDirectory two("velvo-unit-");
        EXPECT_NE(one.path(), two.path());
        EXPECT_EQ(one.path().parent_path(), base.path());
        EXPECT_TRUE(one.path().filename().string().starts_with("velvo-unit-"));
        EXPECT_EQ(modeOf(one.path()), 0700u);
        fs::create_directories(one.path() / "a" / "b");
        std::ofstream(one.path() / "a" / "b" / "c") << "x";
        kept = two.path();

        // The path must survive the move, and the folder now goes away with the new owner.
        PrivateTemporaryDirectory moved(std::move(two));
        EXPECT_EQ(moved.path(), kept);
        PrivateTemporaryDirectory released("velvo-released-");
        // Releasing gives up ownership, so this folder outlives the block. It is the single entry
        // expected below; the moved folder and the one with nested contents must be gone. The base
        // folder, destroyed last, takes it along.
        kept = released.release();
    }
    if (previous) {
        ::setenv("TMPDIR", saved.c_str(), 1);
    } else {
        ::unsetenv("TMPDIR");
    }
    EXPECT_EQ(entriesOf(base.path()), std::vector<std::string>{kept.filename().string()});
}

TEST(PrivateTemporaryDirectory, RemovalDoesNotFollowSymlinks) {
    PrivateTemporaryDirectory outside("velvo-outside-");
    std::ofstream(outside.path() / "precious") << "keep";
    {
        PrivateTemporaryDirectory scratch("velvo-scratch-");
        // Removing the scratch folder must delete the link itself; descending through it would
        // delete the file outside.
        fs::create_directory_symlink(outside.path(), scratch.path() / "link");
    }
    EXPECT_TRUE(fs::exists(outside.path() / "precious"));
}

TEST(PrivateTemporaryDirectory, PrefixCannotLeaveTheTemporaryFolder) {
    PrivateTemporaryDirectory odd("../escape/");
    const char* tmpdir = std::getenv("TMPDIR");
    // An unset, empty or relative TMPDIR falls back to /tmp. The slashes and dots in the prefix
    // must not move the new folder out of this base.
    const fs::path base = tmpdir && tmpdir[0] == '/' ? fs::path(tmpdir) : fs::path("/tmp");
    EXPECT_EQ(odd.path().parent_path(), base);
    EXPECT_TRUE(isDirectoryNotSymlink(odd.path()));
}

class BeneathTest : public ::testing::Test {
protected:
    PrivateTemporaryDirectory folder{"velvo-beneath-test-"};
    // Initialised from the folder above, so the declaration order of these members matters.
    fs::path root = folder.path() / "root";
    fs::path outside = folder.path() / "outside";

    void SetUp() override {
        fs::create_directories(root / "frames" / "idle");
        fs::create_directories(outside);
        std::ofstream(root / "frames" / "idle" / "0.png") << "png";
        std::ofstream(root / "manifest.json") << "{}";
        std::ofstream(outside / "secret") << "secret";
        fs::create_directory_symlink(outside, root / "dirLink");
        fs::create_symlink(outside / "secret", root / "fileLink");
        fs::create_directory_symlink(outside, root / "frames" / "nestedLink");
        // The relative target resolves inside the root, yet paths through this link are still
        // refused: the rule forbids symlinks altogether, not just those that lead out.
        fs::create_symlink("frames", root / "relativeLink");
    }
};

TEST_F(BeneathTest, Table) {
    struct Case {
        const char* relative;
        bool beneath;
    };
    // Dots are allowed while the path stays below the root: frames/idle/../idle never climbs past
    // frames, but frames/idle/../.. arrives at the root itself, which does not count as beneath.
    const Case cases[] = {
        {"manifest.json", true},
        {"frames/idle/0.png", true},
        {"frames/idle", true},
        {"frames/./idle/0.png", true},
        {"frames/idle/../idle/0.png", true},
        {"frames/idle/new.png", true}, // not there yet
        {"new/folder/file.png", true}, // not there yet either
        {"frames/", true},
        {"", false},
        {".", false},
        {"frames/..", false}, // the root itself
        {"frames/idle/../..", false},
        {"..", false},
        {"../outside/secret", false},
        {"frames/../../outside/secret", false},
        {"frames/idle/../../../outside", false},
        {"/etc/passwd", false},
        {"//etc/passwd", false},
        {"dirLink", false},
        {"dirLink/secret", false},
        {"fileLink", false},
        {"frames/nestedLink/secret", false},
        {"relativeLink/idle/0.png", false},
        {"dirLink/../manifest.json", false}, // the kernel would climb from the link target
        {"manifest.json/x", false},          // a file is no folder
    };
    for (const auto& c : cases) {
        EXPECT_EQ(isBeneathWithoutSymlinks(root, c.relative), c.beneath)
            << '"' << c.relative << '"';
    }
}

TEST_F(BeneathTest, EmbeddedNulIsRefused) {
    // The nine bytes hold a nul after "frames". A C call would stop there and see an acceptable
    // folder, while the full path says something else.
    EXPECT_FALSE(isBeneathWithoutSymlinks(root, fs::path(std::string("frames\0/x", 9))));
}

TEST_F(BeneathTest, RootGivenWithATrailingSlash) {
    EXPECT_TRUE(isBeneathWithoutSymlinks(root.string() + "/", "manifest.json"));
    EXPECT_FALSE(isBeneathWithoutSymlinks(root.string() + "/", "../outside"));
}

} // namespace
} // namespace velvo::platform
