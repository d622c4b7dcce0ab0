/*
 * Checks SHA-256 digests of strings and files, and the single hash that stands for a whole folder
 * tree, against the sha256sum command as an independent judge. A tree is first walked into a list
 * of entries, each a relative path and the digest of that file. The entries are sorted by path,
 * written as lines of path, tab, digest and newline, and that text is hashed again. The tests
 * follow the same path: single files first, then the text built from entries, then whole trees
 * with what must be refused or skipped. Each test works in a private temporary folder of its own.
 */
#include "account_link/pet_link_content_hash.h"
#include "library/pet_pack_import_error.h"
#include "platform/files.h"

#include <algorithm>
#include <cstdio>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <future>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace velvo {
namespace {

namespace fs = std::filesystem;

// Expected wherever there is nothing to hash: a file of no bytes, a list without entries, a tree
// that holds folders alone.
const std::string emptySHA256 = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";

// The sha256sum command's digest of a file.
std::string sha256sum(const fs::path& file) {
    // The single quotes keep the shell from splitting or expanding the path, so the path itself
    // must not contain one.
    std::string command = "sha256sum '" + file.string() + "'";
    FILE* pipe = popen(command.c_str(), "r");
    EXPECT_NE(pipe, nullptr);
    // Room for 64 hex digits and a closing zero byte. The read takes exactly 64 bytes, so the file
    // name that the command prints after the digest stays out of the result.
    char digest[65] = {};
    EXPECT_EQ(fread(digest, 1, 64, pipe), 64u);
    pclose(pipe);
    return digest;
}

void writeFile(const fs::path& file, const std::string& bytes) {
    fs::create_directories(file.parent_path());
    // The stream is a temporary: it is flushed and closed at the end of this statement, so the
    // caller can hash the file at once.
    std::ofstream(file, std::ios::binary) << bytes;
}

std::string patterned(std::size_t size) {
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i) {
        // i * 7 alone repeats every 256 bytes, which would make all 1 MiB chunks alike. The slower
        // i / 251 term shifts the pattern: byte 0 is 0, while byte 1,048,576 is 4177 & 0xFF = 81.
        // A chunk hashed twice or left out therefore changes the digest.
        bytes[i] = static_cast<char>((i * 7 + i / 251) & 0xFF);
    }
    return bytes;
}

class PetLinkContentHash : public ::testing::Test {
protected:
    platform::PrivateTemporaryDirectory folder{"velvo-hash-test-"};
    // Not created here; a test makes it by writing into it. It lies one level down so that files
    // put beside it do not belong to the tree.
    fs::path root() const { return folder.path() / "pet"; }
};

TEST_F(PetLinkContentHash, BlocksAndDigests) {
    EXPECT_EQ(petLinkSHA256(""), emptySHA256);
    EXPECT_EQ(petLinkSHA256("abc"),
              "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    // 0x00 and 0x0f need their leading zero digit, and 0xa0 and 0xff have the top bit set, which
    // goes wrong if a byte is widened as a signed value.
    const unsigned char bytes[] = {0x00, 0x0f, 0xa0, 0xff};
    EXPECT_EQ(petLinkHexDigest(bytes), "000fa0ff");
}

TEST_F(PetLinkContentHash, FilesAroundTheChunkBoundaryMatchSha256sum) {
    const std::size_t mebibyte = petLinkHashChunkBytes;
    // The sizes below straddle the chunk boundary only while this constant is what the file reader
    // uses, so its value is pinned too.
    ASSERT_EQ(mebibyte, 1'048'576u);
    // No bytes, one byte, either side of one chunk, whole multiples that leave no partial last
    // chunk, and three chunks with a rest of 7 bytes.
    for (std::size_t size : {std::size_t{0}, std::size_t{1}, mebibyte - 1, mebibyte, mebibyte + 1,
                             2 * mebibyte, 3 * mebibyte + 7}) {
        const fs::path file = folder.path() / ("file-" + std::to_string(size));
        writeFile(file, patterned(size));
        EXPECT_EQ(petLinkSHA256OfFileAt(file), sha256sum(file)) << size;
    }
    EXPECT_EQ(petLinkSHA256OfFileAt(folder.path() / "file-0"), emptySHA256);
}

TEST_F(PetLinkContentHash, UnreadableFilesThrow) {
    EXPECT_THROW(petLinkSHA256OfFileAt(folder.path() / "missing"), std::system_error);
    EXPECT_THROW(petLinkSHA256OfFileAt(folder.path()), std::system_error); // a folder reads EISDIR
}

TEST_F(PetLinkContentHash, HashesOnlyRegularFilesAndNeverWaitsOnOne) {
    // What stands in a pet tree when the hash is taken need not be what the walk saw: a link or a
    // named pipe put there meanwhile is refused, not followed into another file or waited on.
    writeFile(folder.path() / "target.png", "elsewhere");
    fs::create_symlink(folder.path() / "target.png", folder.path() / "link.png");
    // The target is a readable regular file, so the refusal is due to the link itself.
    EXPECT_THROW(petLinkSHA256OfFileAt(folder.path() / "link.png"), std::system_error);
    // The device opens without trouble and reads as empty; without a check of the file type it
    // would pass for an empty file.
    EXPECT_THROW(petLinkSHA256OfFileAt("/dev/null"), std::system_error);

    const fs::path pipe = folder.path() / "pipe.png";
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    // Runs on a second thread so that an open that blocks shows up as a timeout here instead of
    // hanging the test.
    auto hashing = std::async(std::launch::async, [&] { return petLinkSHA256OfFileAt(pipe); });
    if (hashing.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
        ADD_FAILURE() << "hashing a named pipe waits for a writer";
        // A future from std::async waits for its thread in get() and in its destructor, so without
        // a writer the test would report its failure and then hang.
        int writer = ::open(pipe.c_str(), O_WRONLY); // lets the blocked open finish
        ::close(writer);
    }
    // get() rethrows on this thread what the hashing thread threw.
    EXPECT_THROW(hashing.get(), std::system_error);
}

TEST_F(PetLinkContentHash, ContentTextIsSortedByPathBytes) {
    // The content text takes digests as plain strings, so two easily told apart will do to show
    // which one went with which path.
    const std::string h1(64, '1');
    const std::string h2(64, '2');
    EXPECT_EQ(petLinkContentText({{"b.png", h1}, {"a.png", h2}}),
              "a.png\t" + h2 + "\nb.png\t" + h1 + "\n");
    // The order in which entries are handed over must not affect the hash.
    EXPECT_EQ(petLinkContentHash({{"b.png", h1}, {"a.png", h2}}),
              petLinkContentHash({{"a.png", h2}, {"b.png", h1}}));
    EXPECT_EQ(petLinkContentHash(std::vector<PetLinkFileIndexEntry>{}), emptySHA256);

    // Byte order, not text order: capitals before small letters, "-" < "." < "/", and anything
    // beyond ASCII last.
    std::vector<PetLinkFileIndexEntry> entries = {
        {"idle/1.png", h1}, {"\xc3\xa9t\xc3\xa9.png", h1},
        {"a/b.png", h1},    {"Idle/1.png", h1},
        {"a.png", h1},      {"a-b.png", h1},
        {"f.png", h1},      {"B.png", h1},
    };
    std::string expected;
    // After the shared "a" come 0x2d, 0x2e and 0x2f. The last path starts with 0xc3, which sorts
    // after the ASCII letters only if bytes compare as unsigned; as a signed char it would be -61
    // and come first.
    for (const char* path : {"B.png", "Idle/1.png", "a-b.png", "a.png", "a/b.png", "f.png",
                             "idle/1.png", "\xc3\xa9t\xc3\xa9.png"}) {
        expected += std::string(path) + "\t" + h1 + "\n";
    }
    EXPECT_EQ(petLinkContentText(entries), expected);

    // Composed and decomposed e-acute are different bytes, so different hashes.
    EXPECT_NE(petLinkContentHash({{"caf\xc3\xa9.png", h1}}),
              petLinkContentHash({{"cafe\xcc\x81.png", h1}}));
    // Equal paths keep their order (a stable sort).
    EXPECT_EQ(petLinkContentText({{"x", h2}, {"x", h1}}), "x\t" + h2 + "\nx\t" + h1 + "\n");
}

TEST_F(PetLinkContentHash, IndexOfATreeMatchesSha256sum) {
    // "a-b.png", "a.png" and "a/b.png" show that whole paths are sorted, not one folder after
    // another. One file is three bytes longer than a chunk, one is empty, one is hidden and one
    // lies three folders deep.
    const std::map<std::string, std::string> files = {
        {"manifest.json", R"({"name":"Mochi"})"},
        {".hidden", "dot file"},
        {"B.png", patterned(3000)},
        {"a.png", patterned(10)},
        {"a/b.png", patterned(20)},
        {"a-b.png", ""},
        {"idle/0001.png", patterned(petLinkHashChunkBytes + 3)},
        {"\xc3\xa9t\xc3\xa9/f.png", "accent"},
        {"deep/er/still/x.bin", "x"},
    };
    for (const auto& [path, bytes] : files) {
        writeFile(root() / path, bytes);
    }
    // A folder adds no entry of its own, which the comparison of sizes below confirms.
    fs::create_directories(root() / "empty-folder");

    auto index = petLinkFileIndex(root());
    ASSERT_EQ(index.size(), files.size());
    auto map = petLinkFileMap(index);
    std::string text;
    for (const auto& [path, bytes] : files) { // std::map iterates in byte order
        ASSERT_TRUE(map.count(path)) << path;
        const std::string digest = sha256sum(root() / path);
        EXPECT_EQ(map[path], digest) << path;
        text += path + "\t" + digest + "\n";
    }
    // The expected text is built from the command's digests and then hashed by the command, so no
    // part of the expected value comes from the code under test.
    writeFile(folder.path() / "content.txt", text);
    EXPECT_EQ(petLinkContentHash(index), sha256sum(folder.path() / "content.txt"));
}

TEST_F(PetLinkContentHash, EmptyTreesHashTheEmptyText) {
    fs::create_directories(root() / "only" / "folders");
    auto index = petLinkFileIndex(root());
    EXPECT_TRUE(index.empty());
    EXPECT_TRUE(petLinkFileMap(index).empty());
    EXPECT_EQ(petLinkContentHash(index), emptySHA256);
}

TEST_F(PetLinkContentHash, RefusesSymbolicLinksAnywhere) {
    struct Case {
        const char* name;
        // Receives the root of a small tree that is otherwise acceptable and adds one link to it.
        std::function<void(const fs::path&)> make;
    } cases[] = {
        {"link to a file inside",
         [](const fs::path& r) { fs::create_symlink("a.png", r / "link.png"); }},
        {"link to a folder inside",
         [](const fs::path& r) { fs::create_directory_symlink("sub", r / "alias"); }},
        {"link deep down",
         [](const fs::path& r) { fs::create_symlink("/etc/passwd", r / "sub" / "p"); }},
        {"dangling link", [](const fs::path& r) { fs::create_symlink("nowhere", r / "gone"); }},
    };
    for (const auto& c : cases) {
        // Each case starts from a new tree, so the link it adds is the sole reason for a refusal.
        // remove_all deletes links themselves and does not follow them.
        fs::remove_all(root());
        writeFile(root() / "a.png", "a");
        writeFile(root() / "sub" / "b.png", "b");
        c.make(root());
        try {
            petLinkFileIndex(root());
            ADD_FAILURE() << c.name << " was indexed";
        } catch (const PetPackImportError& error) {
            EXPECT_EQ(error.kind(), PetPackImportError::Case::unsafeContents) << c.name;
        }
    }
}

TEST_F(PetLinkContentHash, RefusesRootsThatCannotBeListedAndNamesThatAreNotUTF8) {
    EXPECT_THROW(petLinkFileIndex(folder.path() / "missing"), PetPackImportError);
    writeFile(folder.path() / "plain-file", "x");
    // A root that is a plain file is an error, not a tree with one entry.
    EXPECT_THROW(petLinkFileIndex(folder.path() / "plain-file"), PetPackImportError);

    writeFile(root() / "ok.png", "x");
    // The byte 0xff occurs nowhere in valid UTF-8. One such name refuses the whole tree, although
    // ok.png beside it is fine.
    writeFile(root() / "bad-\xff.png", "x");
    try {
        petLinkFileIndex(root());
        ADD_FAILURE() << "a name that is not UTF-8 was indexed";
    } catch (const PetPackImportError& error) {
        EXPECT_EQ(error.kind(), PetPackImportError::Case::unsafeContents);
    }
}

TEST_F(PetLinkContentHash, SkipsWhatIsNeitherFileNorFolder) {
    writeFile(root() / "a.png", "a");
    // In a tree walk a pipe is passed over without an error, whereas hashing one directly throws.
    ASSERT_EQ(mkfifo((root() / "pipe").c_str(), 0600), 0);
    auto index = petLinkFileIndex(root());
    ASSERT_EQ(index.size(), 1u);
    EXPECT_EQ(index[0].path, "a.png");
}

TEST_F(PetLinkContentHash, UnreadableFilesFailTheIndex) {
    // Root is not bound by permission bits, so the file below would be readable and nothing would
    // throw.
    if (geteuid() == 0) {
        GTEST_SKIP() << "root reads every file";
    }
    writeFile(root() / "secret.png", "x");
    fs::permissions(root() / "secret.png", fs::perms::none);
    // An unreadable file fails the whole index; leaving it out would give a hash for a tree that
    // does not exist.
    EXPECT_THROW(petLinkFileIndex(root()), std::system_error);
}

TEST_F(PetLinkContentHash, AcceptsTenThousandFilesAndNoMore) {
    ASSERT_EQ(petLinkFileIndexMaximumEntries, 10'000u);
    fs::create_directories(root() / "f");
    for (int i = 0; i < 10'000; ++i) {
        std::ofstream(root() / "f" / (std::to_string(i) + ".png")) << i;
    }
    EXPECT_EQ(petLinkFileIndex(root()).size(), 10'000u);
    // The limit counts the whole tree: 10,000 files lie in the folder f, and this one above it
    // makes 10,001.
    std::ofstream(root() / "one-more.png") << "x";
    try {
        petLinkFileIndex(root());
        ADD_FAILURE() << "10,001 files were indexed";
    } catch (const PetPackImportError& error) {
        EXPECT_EQ(error.kind(), PetPackImportError::Case::archiveTooManyEntries);
    }
}

} // namespace
} // namespace velvo
