/*
 * Checks how the program's folders are derived from HOME and the XDG variables. The tests change
 * the real process environment through Environment, whose destructor restores it, so one test's
 * values do not leak into the next. They cover set variables, the fallbacks below the home folder,
 * a missing HOME and the folders of the build itself, and finally that asking for a path creates
 * nothing on disk.
 */
#include "platform/paths.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <map>
#include <optional>
#include <string>

namespace velvo::platform {
namespace {

namespace fs = std::filesystem;

// Sets environment variables for one test and puts the old values back afterwards.
class Environment {
public:
    // An empty saved value means the variable did not exist before, so it is removed again rather
    // than set to an empty string.
    ~Environment() {
        for (const auto& [name, value] : saved_) {
            if (value) {
                ::setenv(name.c_str(), value->c_str(), 1);
            } else {
                ::unsetenv(name.c_str());
            }
        }
    }
    void set(const std::string& name, const std::optional<std::string>& value) {
        // Only the first change of a name is saved. Setting HOME to /a and then to /b still
        // restores the value from before the test, not /a.
        if (!saved_.count(name)) {
            const char* old = std::getenv(name.c_str());
            saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
        }
        if (value) {
            ::setenv(name.c_str(), value->c_str(), 1);
        } else {
            ::unsetenv(name.c_str());
        }
    }

private:
    std::map<std::string, std::optional<std::string>> saved_;
};

TEST(Paths, XdgVariablesWin) {
    Environment env;
    env.set("HOME", "/home/someone");
    env.set("XDG_DATA_HOME", "/x/data");
    env.set("XDG_CONFIG_HOME", "/x/config");
    env.set("XDG_STATE_HOME", "/x/state");
    env.set("XDG_RUNTIME_DIR", "/run/user/1234");
    EXPECT_EQ(homeDirectory(), fs::path("/home/someone"));
    // The data and runtime folders come back exactly as the variables give them; the config and
    // state folders get Velvo appended.
    EXPECT_EQ(applicationSupportDirectory(), fs::path("/x/data"));
    EXPECT_EQ(configDirectory(), fs::path("/x/config/Velvo"));
    EXPECT_EQ(logsDirectory(), fs::path("/x/state/Velvo"));
    EXPECT_EQ(runtimeDirectory(), fs::path("/run/user/1234"));
}

TEST(Paths, DefaultsBelowHomeWhenUnsetEmptyOrRelative) {
    for (std::optional<std::string> value :
         {std::optional<std::string>(), std::optional<std::string>(""),
          std::optional<std::string>("relative/dir")}) {
        SCOPED_TRACE(value.value_or("<unset>"));
        // Made anew in each round, so the variables are restored before the next value is tried.
        Environment env;
        env.set("HOME", "/home/someone");
        for (const char* name : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_STATE_HOME",
                                 "XDG_RUNTIME_DIR", "XDG_CACHE_HOME"}) {
            env.set(name, value);
        }
        EXPECT_EQ(applicationSupportDirectory(), fs::path("/home/someone/.local/share"));
        EXPECT_EQ(configDirectory(), fs::path("/home/someone/.config/Velvo"));
        EXPECT_EQ(logsDirectory(), fs::path("/home/someone/.local/state/Velvo"));
        // Never a shared /tmp name: a folder of the user's own.
        EXPECT_EQ(runtimeDirectory(), fs::path("/home/someone/.cache/Velvo/run"));
    }
}

TEST(Paths, HomeFromThePasswordDatabaseWithoutHome) {
    Environment env;
    env.set("HOME", std::nullopt);
    const fs::path home = homeDirectory();
    // The actual folder depends on who runs the tests, so only its being absolute can be checked.
    EXPECT_TRUE(home.is_absolute());
}

TEST(Paths, ExecutableAndResources) {
    // Test programs live in <build>/tests, so the resources are <build>/share/velvo.
    const fs::path build = VELVO_BUILD_DIR;
    // Both sides are canonicalized so that links or dots in the build path do not make equal
    // folders look different.
    EXPECT_EQ(fs::weakly_canonical(executableDirectory()), fs::weakly_canonical(build / "tests"));
    EXPECT_EQ(fs::weakly_canonical(resourcesDirectory()),
              fs::weakly_canonical(build / "share" / "velvo"));
}

TEST(Paths, NothingIsCreated) {
    Environment env;
    const fs::path base = fs::temp_directory_path() / "velvo-paths-never-created";
    env.set("HOME", base.string());
    // With these unset, the four folders asked for below fall under base, so a single existence
    // check covers them.
    for (const char* name : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_STATE_HOME",
                             "XDG_RUNTIME_DIR", "XDG_CACHE_HOME"}) {
        env.set(name, std::nullopt);
    }
    (void)applicationSupportDirectory();
    (void)configDirectory();
    (void)logsDirectory();
    (void)runtimeDirectory();
    EXPECT_FALSE(fs::exists(base));
}

} // namespace
} // namespace velvo::platform
