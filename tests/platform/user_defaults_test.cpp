/*
 * These tests check a key-value store kept in one JSON file, both through its calls and through
 * the raw bytes on disk. The fixture gives each test its own temporary folder, in which the
 * store's file and its parent folder do not yet exist. A test then either plants bytes before it
 * builds a store or lets the store write. What reached the disk is usually checked through a
 * second store on the same path, since the first could answer from memory. The last test uses the
 * process-wide instance instead and depends on XDG_CONFIG_HOME being set.
 */
#include "platform/files.h"
#include "platform/paths.h"
#include "platform/user_defaults.h"

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>
#include <limits>
#include <sys/stat.h>
#include <thread>

namespace velvo::platform {
namespace {

namespace fs = std::filesystem;

class UserDefaultsTest : public ::testing::Test {
protected:
    // Must stay declared before the path below, whose initializer calls folder.path(); members are
    // initialized in declaration order.
    PrivateTemporaryDirectory folder{"velvo-defaults-test-"};
    fs::path file = folder.path() / "Velvo" / "defaults.json";

    // An ofstream creates no folders, so the parent comes first. The temporary stream closes at
    // the end of its statement, so the bytes are in the file before this returns.
    void writeRaw(const std::string& bytes) {
        fs::create_directories(file.parent_path());
        std::ofstream(file, std::ios::binary) << bytes;
    }
    // A failed read gives a marker that is not valid JSON, so a test that parses or compares the
    // result fails. An empty string would not do, because an empty file is one of the damaged
    // inputs below.
    std::string readRaw() const { return readRegularFile(file, 1 << 20).value_or("<unreadable>"); }
    std::vector<std::string> folderEntries() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(file.parent_path())) {
            names.push_back(entry.path().filename().string());
        }
        return names;
    }
};

TEST_F(UserDefaultsTest, MissingFileReadsAsEmpty) {
    UserDefaults defaults(file);
    EXPECT_FALSE(defaults.contains("Velvo.displayScale"));
    EXPECT_FALSE(defaults.value("Velvo.displayScale"));
    EXPECT_FALSE(defaults.number("Velvo.displayScale"));
    EXPECT_FALSE(fs::exists(file)); // reading creates nothing
}

TEST_F(UserDefaultsTest, TypedValuesRoundTripAndSurviveAReload) {
    {
        // The scope destroys the writing instance before the reload, so the values below can only
        // come from the file.
        UserDefaults defaults(file);
        defaults.setNumber("Velvo.displayScale", 1.2);
        defaults.setBoolean("Velvo.quietMode", true);
        defaults.setText("Velvo.activeSceneID", "beach 海滩");
        defaults.setValue("Velvo.custom", nlohmann::json{{"a", 1}});
    }
    UserDefaults reloaded(file);
    EXPECT_EQ(reloaded.number("Velvo.displayScale"), 1.2);
    EXPECT_EQ(reloaded.boolean("Velvo.quietMode"), true);
    EXPECT_EQ(reloaded.text("Velvo.activeSceneID"), "beach 海滩");
    // The extra parentheses keep the comma inside the braces from splitting the macro's arguments.
    EXPECT_EQ(reloaded.value("Velvo.custom"), (nlohmann::json{{"a", 1}}));
    EXPECT_TRUE(reloaded.contains("Velvo.quietMode"));
}

TEST_F(UserDefaultsTest, ValuesOfAnotherTypeReadAsAbsent) {
    writeRaw(R"({"number": 1.5, "integer": 3, "bool": false, "text": "0.7", "null": null,
                 "array": [1], "object": {}})");
    UserDefaults defaults(file);
    // At most one flag is true per row. Null, array and object match no typed getter yet still
    // count as present; only "missing" is not contained.
    struct Case {
        const char* key;
        bool isNumber, isBoolean, isText;
    };
    const Case cases[] = {
        {"number", true, false, false},  {"integer", true, false, false},
        {"bool", false, true, false},    {"text", false, false, true},
        {"null", false, false, false},   {"array", false, false, false},
        {"object", false, false, false}, {"missing", false, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        EXPECT_EQ(defaults.number(c.key).has_value(), c.isNumber);
        EXPECT_EQ(defaults.boolean(c.key).has_value(), c.isBoolean);
        EXPECT_EQ(defaults.text(c.key).has_value(), c.isText);
        // Converted to std::string because comparing two const char pointers would compare
        // addresses.
        EXPECT_EQ(defaults.contains(c.key), std::string(c.key) != "missing");
    }
    EXPECT_EQ(defaults.number("integer"), 3.0);
    EXPECT_EQ(defaults.boolean("bool"), false); // a stored false is present
}

TEST_F(UserDefaultsTest, NonFiniteNumbersReadAsAbsentButTheKeyIsPresent) {
    // Both exceed the range of a double, whose largest value is about 1.8e308, so there is no
    // finite number to return.
    writeRaw(R"({"huge": 1e999, "small": -1e999})");
    {
        UserDefaults defaults(file);
        EXPECT_FALSE(defaults.number("huge"));
        EXPECT_FALSE(defaults.number("small"));
    }
    UserDefaults defaults(file);
    // JSON has no literal for NaN or infinity, so these calls must store something that number()
    // then reports as absent.
    defaults.setNumber("nan", std::numeric_limits<double>::quiet_NaN());
    defaults.setNumber("inf", std::numeric_limits<double>::infinity());
    EXPECT_FALSE(defaults.number("nan"));
    EXPECT_FALSE(defaults.number("inf"));
    EXPECT_TRUE(defaults.contains("nan"));
    // What is written stays valid JSON that the next instance reads.
    EXPECT_FALSE(nlohmann::json::parse(readRaw(), nullptr, false).is_discarded());
}

TEST_F(UserDefaultsTest, DamagedFileReadsAsEmptyAndIsKeptUntilTheNextWrite) {
    // A truncated object, two valid documents that are not objects, an empty file, and bytes that
    // are not UTF-8. Each round overwrites what the previous round's setBoolean left.
    const char* damaged[] = {"{\"Velvo.quietMode\": tru", "[1, 2, 3]", "\"text\"", "", "\xff\xfe"};
    for (const char* bytes : damaged) {
        SCOPED_TRACE(bytes);
        writeRaw(bytes);
        UserDefaults defaults(file);
        EXPECT_FALSE(defaults.contains("Velvo.quietMode"));
        EXPECT_FALSE(defaults.boolean("Velvo.quietMode"));
        // Checked after the reads and before the write: reading alone must not repair or clear the
        // file.
        EXPECT_EQ(readRaw(), bytes);
        defaults.setBoolean("Velvo.smartBehavior", true);
        EXPECT_EQ(UserDefaults(file).boolean("Velvo.smartBehavior"), true);
    }
}

TEST_F(UserDefaultsTest, SymlinkedOrHugeFileReadsAsEmpty) {
    fs::create_directories(file.parent_path());
    const fs::path elsewhere = folder.path() / "elsewhere.json";
    // The target is well-formed and holds the key, so a reader that followed the link would find
    // it.
    std::ofstream(elsewhere) << R"({"Velvo.quietMode": true})";
    fs::create_symlink(elsewhere, file);
    EXPECT_FALSE(UserDefaults(file).contains("Velvo.quietMode"));

    // Removes the link, not its target. Otherwise writeRaw would write through it into
    // elsewhere.json.
    fs::remove(file);
    // Well-formed JSON of 5,242,880 padding bytes plus 11 for the rest, so it is the size and not
    // the syntax that is refused.
    writeRaw("{\"pad\": \"" + std::string(5 * 1024 * 1024, 'x') + "\"}");
    EXPECT_FALSE(UserDefaults(file).contains("pad"));
}

TEST_F(UserDefaultsTest, EveryWriteReplacesTheFileWholeAndLeavesNoTemporaryFiles) {
    UserDefaults defaults(file);
    for (int i = 0; i < 20; ++i) {
        // The same key is rewritten on each pass and ends at 19 / 20.0 = 0.95, while the text keys
        // pile up beside it.
        defaults.setNumber("Velvo.scenePetOffsetX", i / 20.0);
        defaults.setText("key" + std::to_string(i), "value");
    }
    defaults.remove("key3");
    // Removing an absent key must neither throw nor change the count checked below.
    defaults.remove("never-there");
    EXPECT_EQ(folderEntries(), std::vector<std::string>{"defaults.json"});
    const auto stored = nlohmann::json::parse(readRaw());
    EXPECT_EQ(stored.size(), 20u); // 19 keys plus the offset
    EXPECT_FALSE(stored.contains("key3"));
    EXPECT_EQ(stored["Velvo.scenePetOffsetX"], 19 / 20.0);
}

TEST_F(UserDefaultsTest, RemoveMakesTheKeyAbsent) {
    UserDefaults defaults(file);
    defaults.setNumber("Velvo.scenePetScale", 0.8);
    EXPECT_TRUE(defaults.contains("Velvo.scenePetScale"));
    defaults.remove("Velvo.scenePetScale");
    EXPECT_FALSE(defaults.contains("Velvo.scenePetScale"));
    EXPECT_FALSE(UserDefaults(file).contains("Velvo.scenePetScale"));
}

TEST_F(UserDefaultsTest, InstancesSeeEachOthersWrites) {
    UserDefaults first(file);
    UserDefaults second(file);
    first.setNumber("a", 1);
    // The second instance was built before this write, so it must notice that the file has
    // changed.
    EXPECT_EQ(second.number("a"), 1.0);
    second.setNumber("b", 2); // must not drop what the first wrote
    EXPECT_EQ(first.number("a"), 1.0);
    EXPECT_EQ(first.number("b"), 2.0);
    // Rewrites in quick succession catch a reader that notices changes only by a coarse file time.
    // ASSERT stops at the first stale value.
    for (int i = 0; i < 50; ++i) {
        first.setNumber("a", i);
        ASSERT_EQ(second.number("a"), static_cast<double>(i));
    }
}

TEST_F(UserDefaultsTest, ConcurrentWritersLoseNothing) {
    UserDefaults defaults(file);
    std::vector<std::thread> writers;
    for (int t = 0; t < 8; ++t) {
        // t is captured by value because the loop goes on changing it while the threads run. Every
        // thread writes its own 20 keys, so an update lost between two writers shows up as one of
        // the 160 keys missing.
        writers.emplace_back([&, t] {
            for (int i = 0; i < 20; ++i) {
                defaults.setNumber("w" + std::to_string(t) + "." + std::to_string(i), i);
                (void)defaults.number("w0.0");
            }
        });
    }
    for (auto& writer : writers) {
        writer.join();
    }
    UserDefaults reloaded(file);
    for (int t = 0; t < 8; ++t) {
        for (int i = 0; i < 20; ++i) {
            EXPECT_EQ(reloaded.number("w" + std::to_string(t) + "." + std::to_string(i)),
                      static_cast<double>(i));
        }
    }
}

TEST_F(UserDefaultsTest, InvalidUtf8TextIsStoredReadably) {
    UserDefaults defaults(file);
    // The byte 0xff never occurs in UTF-8, and a JSON string must be valid Unicode. The test asks
    // only that some text comes back, not which replacement is used.
    defaults.setText("name", std::string("bad \xff byte"));
    EXPECT_TRUE(UserDefaults(file).text("name").has_value());
}

TEST_F(UserDefaultsTest, UnwritableFolderThrowsAndKeepsTheOldFile) {
    UserDefaults defaults(file);
    // Creates the folder and file while writing is still allowed, so there is an old value to
    // keep.
    defaults.setNumber("kept", 1);
    if (::geteuid() == 0) {
        GTEST_SKIP() << "root writes into read-only folders";
    }
    ::chmod(file.parent_path().c_str(), 0500);
    // EXPECT rather than ASSERT, so that the folder's permissions are restored even if nothing is
    // thrown.
    EXPECT_THROW(defaults.setNumber("kept", 2), std::system_error);
    ::chmod(file.parent_path().c_str(), 0700);
    EXPECT_EQ(UserDefaults(file).number("kept"), 1.0);
    // The instance whose write failed must also answer with the old value, not the 2 it could not
    // store.
    EXPECT_EQ(defaults.number("kept"), 1.0);
}

TEST(UserDefaultsStandard, LivesInTheConfigFolder) {
    const char* config = std::getenv("XDG_CONFIG_HOME");
    ASSERT_NE(config, nullptr); // the test main gives every run its own
    EXPECT_EQ(UserDefaults::standard().file(), fs::path(config) / "Velvo" / "defaults.json");
    // Compares addresses: repeated calls must give the same object.
    EXPECT_EQ(&UserDefaults::standard(), &UserDefaults::standard());
}

} // namespace
} // namespace velvo::platform
