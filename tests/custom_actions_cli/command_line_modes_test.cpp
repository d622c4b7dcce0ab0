// The velvo program run as a user would: `velvo --replace-custom-video DIR ACTION VIDEO` and
// `velvo --restore-custom-action DIR ACTION`, on a copy of the sample pet the build generates.
#include "library/pet_directory_validation.h"
#include "support/sample_pet.h"
#include "support/video_test_media.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <set>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

namespace velvo {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::readBytes;
using testing::treeContents;

// Runs the built program as a child process on a scratch copy of the sample pet, then judges it by
// exit status, the two output streams and the files left behind. SetUp copies the pet first and
// then picks the action and its frame folder from the copied manifest. replace and restore both go
// through velvo(), which builds the arguments and environment, spawns the program, waits for it
// and reads the captured output. Tests snapshot the pet before a run and compare afterwards, and
// TearDown checks that no working files stay behind.
fs::path buildDirectory() {
    const char* configured = std::getenv("VELVO_BUILD_DIR");
    // The environment variable wins over the path compiled in; one that is set but empty counts as
    // unset.
    return fs::path(configured && *configured ? configured : VELVO_BUILD_DIR);
}

// status stays -1 if the program could not be started at all. Otherwise it is the exit code, or
// 128 plus the signal number if a signal ended the run.
struct RunResult {
    int status = -1;
    std::string out;
    std::string err;
};

// Each test gets its own scratch folder and pet copy, so the generated sample is never written to.
class CommandLineModes : public ::testing::Test {
protected:
    void SetUp() override {
        const fs::path sample = buildDirectory() / "sample-pet";
        ASSERT_TRUE(fs::exists(sample / "manifest.json")) << "no sample pet at " << sample;
        ASSERT_TRUE(fs::exists(program())) << "no program at " << program();
        pet = scratch.path() / "sample-pet";
        fs::copy(sample, pet, fs::copy_options::recursive);
        // Needs the copy above to be complete, since it reads the manifest from pet; it also fills
        // in frameFolder.
        action = replaceableAction();
        ASSERT_FALSE(action.empty()) << "the sample pet has no action in a folder of its own";
        // 1.5 seconds at 24 frames per second, so 36 source frames: a red box of 60 by 120 in the
        // middle of a green 200 by 200 picture (70 + 60 + 70 across, 40 + 120 + 40 down).
        ASSERT_TRUE(testing::makeLavfiVideo(movie,
                                            "color=c=0x00ff00:s=200x200:d=1.5:r=24,"
                                            "drawbox=x=70:y=40:w=60:h=120:color=red:t=fill"));
    }

    static fs::path program() { return buildDirectory() / "bin" / "velvo"; }

    // The first action (by id, not idle) whose frames lie together in one folder below the pet.
    std::string replaceableAction() const {
        const json manifest = json::parse(readBytes(pet / "manifest.json"));
        for (const auto& [id, entry] : manifest["animations"].items()) {
            if (id == "idle" || !entry.contains("frames") || entry["frames"].empty()) {
                continue;
            }
            // Collecting parent folders in a set folds equal ones together: a/1.png and a/2.png
            // leave one entry, a/1.png and b/1.png leave two and rule the action out.
            std::set<fs::path> folders;
            for (const auto& frame : entry["frames"]) {
                folders.insert(fs::path(frame.get<std::string>()).parent_path());
            }
            // Frames lying directly in the pet folder have an empty parent path. They are passed
            // over because the tests compare the whole frame folder, which would then be the
            // entire pet.
            if (folders.size() == 1 && !folders.begin()->empty()) {
                frameFolder = *folders.begin();
                return id;
            }
        }
        return {};
    }

    // Parses the manifest from disk on each call, so it shows what the last child process wrote.
    json entryOf(const std::string& id) const {
        return json::parse(readBytes(pet / "manifest.json"))["animations"][id];
    }

    // Whether velvo runs with the caller's privileges, or, when the tests run as root, without
    // the capabilities that let root write where the permission bits forbid it.
    enum class Permissions { asCaller, enforced };

    // Runs velvo with the arguments, without a display, its output captured.
    RunResult velvo(const std::vector<std::string>& arguments,
                    Permissions permissions = Permissions::asCaller) const {
        std::vector<std::string> all;
        if (permissions == Permissions::enforced && ::geteuid() == 0) {
            // When root executes a program, it gains only capabilities still in the bounding set.
            // Dropping these makes the permission bits count for velvo too; an ordinary user needs
            // no such wrapper.
            all = {"/usr/bin/setpriv", "--bounding-set",
                   "-dac_override,-dac_read_search,-fowner,-linux_immutable", "--"};
        }
        all.push_back(program().string());
        all.insert(all.end(), arguments.begin(), arguments.end());
        std::vector<char*> argv;
        // The pointers refer into the strings of all, so the vector must be complete by now: a
        // later push_back could move the strings and leave argv dangling. The same holds for
        // environment and envp below.
        for (std::string& a : all) {
            argv.push_back(a.data());
        }
        argv.push_back(nullptr);
        // The child gets this list instead of the caller's environment, so no display variable
        // reaches it. HOME and TMPDIR point into the scratch folder, which lets TearDown see
        // leftover temporary files.
        std::vector<std::string> environment = {"HOME=" + (scratch.path() / "home").string(),
                                                "TMPDIR=" + scratch.temporary().string(),
                                                "PATH=/usr/bin:/bin", "LANG=C.UTF-8"};
        for (const char* name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME"}) {
            if (const char* value = std::getenv(name)) {
                environment.push_back(std::string(name) + "=" + value);
            }
        }
        std::vector<char*> envp;
        for (std::string& e : environment) {
            envp.push_back(e.data());
        }
        envp.push_back(nullptr);
        const fs::path out = scratch.path() / "stdout.txt";
        const fs::path err = scratch.path() / "stderr.txt";
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // Output goes to files and not pipes, so the child cannot block on a full pipe while the
        // parent waits. O_TRUNC clears what an earlier run in the same test wrote.
        posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0600);
        posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0600);
        pid_t pid = 0;
        RunResult run;
        // posix_spawn does not search PATH, so argv[0] has to be a usable path: setpriv when
        // wrapped, the program otherwise.
        if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()) == 0) {
            int status = 0;
            // A signal can interrupt waitpid, which then returns -1; the wait is repeated until
            // the child is collected.
            while (waitpid(pid, &status, 0) < 0) {
            }
            // Follows the shell's convention: exit code 3 gives 3, death by signal 6 gives 134.
            run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        }
        posix_spawn_file_actions_destroy(&actions);
        run.out = readBytes(out);
        run.err = readBytes(err);
        return run;
    }

    RunResult replace(const fs::path& directory, const std::string& id,
                      Permissions permissions = Permissions::asCaller) const {
        return velvo({"--replace-custom-video", directory.string(), id, movie.string()},
                     permissions);
    }
    RunResult restore(const fs::path& directory, const std::string& id,
                      Permissions permissions = Permissions::asCaller) const {
        return velvo({"--restore-custom-action", directory.string(), id}, permissions);
    }

    // Runs after failed tests as well, and holds for successful and refused commands alike:
    // neither may leave temporary files or a work folder.
    void TearDown() override {
        EXPECT_EQ(testing::entryNames(scratch.temporary()), std::vector<std::string>{});
        // SetUp may have stopped before the copy was made, in which case there is no pet to look
        // through.
        if (fs::exists(pet)) {
            for (const std::string& name : testing::entryNames(pet)) {
                // rfind with position 0 matches only at the start of the name, so 0 means the
                // prefix is there.
                EXPECT_NE(name.rfind(".custom-work-", 0), 0u) << name;
            }
        }
    }

    // Must be declared before movie, whose initialiser already asks scratch for its path.
    testing::ScratchFolder scratch;
    fs::path pet;
    fs::path movie = scratch.path() / "clip.mp4";
    std::string action;
    // Relative to pet. Mutable because the const replaceableAction sets it along with the id it
    // returns.
    mutable fs::path frameFolder;
};

TEST_F(CommandLineModes, ReplaceThenRestore) {
    // Taken before the first run, as the replacement overwrites both the folder and the manifest
    // entry.
    const auto originalFrames = treeContents(pet / frameFolder);
    const json originalEntry = entryOf(action);

    const RunResult replaced = replace(pet, action);
    ASSERT_EQ(replaced.status, 0) << replaced.err;
    ASSERT_EQ(replaced.out.rfind("custom video frames: ", 0), 0u) << replaced.out;
    ASSERT_EQ(replaced.out.back(), '\n');
    EXPECT_EQ(std::count(replaced.out.begin(), replaced.out.end(), '\n'), 1);
    // stoi stops at the newline, so "custom video frames: 12\n" yields 12.
    const int count = std::stoi(replaced.out.substr(std::string("custom video frames: ").size()));
    // For the clip of 1.5 seconds these bounds mean 6 to 12 frames per second.
    EXPECT_GE(count, 9);
    EXPECT_LE(count, 18);

    // The pet validates with its new frames, listed one for one.
    EXPECT_NO_THROW(validatePetDirectory(pet, PetDirectoryValidationMode::strict));
    EXPECT_EQ(entryOf(action)["frames"].size(), static_cast<std::size_t>(count));
    // An equal count also shows that no earlier frames were left among the new ones.
    EXPECT_EQ(treeContents(pet / frameFolder).size(), static_cast<std::size_t>(count));
    EXPECT_TRUE(fs::exists(pet / "custom-videos" / action / "source.mp4"));

    const RunResult restored = restore(pet, action);
    ASSERT_EQ(restored.status, 0) << restored.err;
    EXPECT_EQ(restored.out, "restored custom action: " + action + "\n");
    EXPECT_EQ(treeContents(pet / frameFolder), originalFrames);
    EXPECT_EQ(entryOf(action), originalEntry);
    // Restoring takes the stored video away too, not just the frames made from it.
    EXPECT_FALSE(fs::exists(pet / "custom-videos" / action));
    EXPECT_NO_THROW(validatePetDirectory(pet, PetDirectoryValidationMode::strict));
}

// If the second replacement renewed the backup, it would store the first video's frames as the
// originals and the real ones would be lost.
TEST_F(CommandLineModes, OriginalIsBackedUpOnceAcrossTwoReplacements) {
    const auto originalFrames = treeContents(pet / frameFolder);
    ASSERT_EQ(replace(pet, action).status, 0);
    const fs::path backup = pet / ".original-actions" / action;
    const auto firstBackup = treeContents(backup);
    EXPECT_EQ(treeContents(backup / "sprites"), originalFrames);

    ASSERT_EQ(replace(pet, action).status, 0);
    EXPECT_EQ(treeContents(backup), firstBackup);

    ASSERT_EQ(restore(pet, action).status, 0);
    EXPECT_EQ(treeContents(pet / frameFolder), originalFrames);
}

TEST_F(CommandLineModes, RelativePathsAndTrailingSlash) {
    const fs::path here = fs::current_path();
    // The child inherits the working directory, so the relative paths below are resolved from the
    // scratch folder.
    fs::current_path(scratch.path());
    const RunResult replaced =
        velvo({"--replace-custom-video", "sample-pet/", action, movie.filename().string()});
    // From inside the pet, the empty directory argument names the pet as "." does.
    fs::current_path(pet);
    const RunResult restored = velvo({"--restore-custom-action", "", action});
    // Put back before any expectation runs, since the working directory belongs to the whole test
    // process.
    fs::current_path(here);
    EXPECT_EQ(replaced.status, 0) << replaced.err;
    EXPECT_EQ(replaced.out.rfind("custom video frames: ", 0), 0u);
    EXPECT_EQ(restored.status, 0) << restored.err;
    EXPECT_EQ(restored.out, "restored custom action: " + action + "\n");
    EXPECT_FALSE(fs::exists(pet / "custom-videos" / action));
}

TEST_F(CommandLineModes, FailuresGoToStandardError) {
    const auto before = treeContents(pet);

    // As a path, this id would lead out of the action's own folder.
    const RunResult unsafe = replace(pet, "../idle");
    EXPECT_NE(unsafe.status, 0);
    EXPECT_EQ(unsafe.out, "");
    EXPECT_NE(unsafe.err.find("动作标识不安全，已停止替换。"), std::string::npos) << unsafe.err;

    // Nothing has been replaced in this pet yet, so there is no backup to restore from.
    const RunResult noBackup = restore(pet, action);
    EXPECT_NE(noBackup.status, 0);
    EXPECT_EQ(noBackup.out, "");
    EXPECT_NE(noBackup.err.find("没有找到可恢复的原始动作素材。"), std::string::npos)
        << noBackup.err;

    const RunResult missingMovie = velvo(
        {"--replace-custom-video", pet.string(), action, (scratch.path() / "none.mp4").string()});
    EXPECT_NE(missingMovie.status, 0);
    EXPECT_EQ(missingMovie.out, "");
    EXPECT_NE(missingMovie.err.find("无法读取这个视频"), std::string::npos) << missingMovie.err;
    EXPECT_EQ(treeContents(pet), before);

    // The system's own messages, not the media libraries' or an English sentence.
    const fs::path notes = scratch.path() / "notes.mp4";
    // The temporary stream is closed at the end of the statement, so the text is on disk before
    // velvo reads it.
    std::ofstream(notes) << "these are notes, not a movie\n";
    const RunResult notAMovie =
        velvo({"--replace-custom-video", pet.string(), action, notes.string()});
    EXPECT_NE(notAMovie.status, 0);
    EXPECT_EQ(notAMovie.out, "");
    EXPECT_EQ(notAMovie.err, "无法读取这个视频，请改用 MOV、MP4 或系统可播放的视频。\n");

    const RunResult notListed = replace(pet, "no_such_action");
    EXPECT_NE(notListed.status, 0);
    EXPECT_EQ(notListed.err, "当前宠物没有这个动作。\n");
    EXPECT_EQ(treeContents(pet), before);

    const fs::path empty = scratch.path() / "not-a-pet";
    fs::create_directory(empty);
    // An existing folder without a manifest and a path that does not exist must give the same
    // message.
    for (const fs::path& folder : {empty, scratch.path() / "no-such-pet"}) {
        for (const RunResult& run : {replace(folder, action), restore(folder, action)}) {
            EXPECT_NE(run.status, 0);
            EXPECT_EQ(run.out, "");
            EXPECT_EQ(run.err, "当前宠物的 manifest.json 无法读取。\n") << folder;
        }
    }
    // A refused command may neither create the missing folder nor leave anything in the empty one.
    EXPECT_FALSE(fs::exists(scratch.path() / "no-such-pet"));
    EXPECT_EQ(testing::entryNames(empty), std::vector<std::string>{});

    // A manifest that does not decode also names its field.
    std::ofstream(empty / "manifest.json") << R"({"name": 3})";
    EXPECT_EQ(restore(empty, action).err,
              "当前宠物的 manifest.json 无法读取。（字段 name 的类型不正确）\n");
}

TEST_F(CommandLineModes, ReadOnlyPetFolderGivesTheSystemsRefusalAndStaysAsItWas) {
    // Dropping a capability can be refused even to root, and setpriv may be absent; either way the
    // probe returns nonzero and the test is skipped.
    if (::geteuid() == 0 &&
        std::system("/usr/bin/setpriv --bounding-set -dac_override -- /bin/true") != 0) {
        GTEST_SKIP() << "root cannot give up its permission overrides here";
    }
    // Gives restore a backup to work from, so that it fails on the permissions and not on a
    // missing backup.
    ASSERT_EQ(replace(pet, action).status, 0);
    const auto before = treeContents(pet);
    const std::vector<std::string> names = testing::entryNames(pet);
    // Read and search but no write: the manifest stays readable while entries in the pet folder
    // itself cannot be created, renamed or removed.
    fs::permissions(pet, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                             fs::perms::group_exec | fs::perms::others_read |
                             fs::perms::others_exec);
    const std::string refusal = std::strerror(EACCES);
    for (const RunResult& run : {replace(pet, action, Permissions::enforced),
                                 restore(pet, action, Permissions::enforced)}) {
        EXPECT_NE(run.status, 0);
        EXPECT_EQ(run.out, "");
        EXPECT_NE(run.err.find(refusal), std::string::npos) << run.err;
        // The user should see the refusal itself, not a message about a lock.
        EXPECT_EQ(run.err.find("lock"), std::string::npos) << run.err;
    }
    // Write permission returns before the comparisons, so the scratch folder can be cleared
    // whatever they find.
    fs::permissions(pet, fs::perms::owner_write, fs::perm_options::add);
    EXPECT_EQ(treeContents(pet), before);
    EXPECT_EQ(testing::entryNames(pet), names);
}

} // namespace
} // namespace velvo
