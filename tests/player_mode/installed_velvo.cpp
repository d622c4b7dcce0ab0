/*
 * Installs the build into a temporary folder once, in the constructor, and then starts programs
 * that see that folder as their home. The result of the installation is kept as a flag and a log,
 * so a test has to ask for it before it starts anything. Each start goes through launch(), which
 * builds the environment anew from the fixed folders, the X session and the test's additions. The
 * saved settings and the output are read back from files, so they can be polled while the program
 * runs.
 */
#include "player_mode/installed_velvo.h"

#include "player_mode/library_fixture.h"
#include "support/test_files.h"

#include <algorithm>
#include <chrono>
#include <nlohmann/json.hpp>

namespace velvo::testing {

namespace fs = std::filesystem;

InstalledVelvo::InstalledVelvo() : root_("velvo-installed-") {
    for (const fs::path& folder : {home() / ".config/Velvo", dataHome(), home() / ".local/state",
                                   home() / ".cache", runtime()}) {
        fs::create_directories(folder);
    }
    // The XDG rules want the runtime folder to be accessible to its owner alone, while
    // create_directories leaves the mode to the umask.
    fs::permissions(runtime(), fs::perms::owner_all, fs::perm_options::replace);
    const fs::path log = root_.path() / "install.log";
    // CMake puts DESTDIR in front of the prefix, so a value inherited from a packaging shell would
    // send the files elsewhere. It is blanked for this reason.
    ChildProcessHandle install(
        {VELVO_CMAKE_COMMAND,
         {"--install", buildDirectory().string(), "--prefix", prefix().string()},
         {{"DESTDIR", ""}},
         log,
         {}});
    const auto status = install.waitForExit(std::chrono::seconds(120));
    installOutput_ = readBytes(log);
    // A manifest in share/velvo would mean that a pet was installed along with the program, so it
    // counts as a failed installation even when cmake reports success.
    installed_ = status == 0 && fs::exists(prefix() / "bin/velvo") &&
                 !fs::exists(prefix() / "share/velvo/manifest.json");
}

Environment InstalledVelvo::environment(const XSession& session) const {
    Environment environment = session.clientEnvironment();
    // getenv gives null when PATH is unset; /usr/bin then stands in for it.
    const char* path = std::getenv("PATH");
    environment.insert(environment.end(),
                       {{"HOME", home().string()},
                        {"XDG_CONFIG_HOME", (home() / ".config").string()},
                        {"XDG_DATA_HOME", dataHome().string()},
                        {"XDG_STATE_HOME", (home() / ".local/state").string()},
                        {"XDG_CACHE_HOME", (home() / ".cache").string()},
                        {"XDG_RUNTIME_DIR", runtime().string()},
                        {"XDG_DATA_DIRS", (prefix() / "share").string() + ":/usr/share"},
                        {"PATH", (prefix() / "bin").string() + ":" + (path ? path : "/usr/bin")},
                        // A bare window manager: xdg-open takes its generic way.
                        {"XDG_CURRENT_DESKTOP", ""},
                        {"DESKTOP_SESSION", ""},
                        {"KDE_FULL_SESSION", ""},
                        {"GNOME_DESKTOP_SESSION_ID", ""},
                        {"BROWSER", ""}});
    environment.insert(environment.end(), extraEnvironment.begin(), extraEnvironment.end());
    // The account service is on this machine, where nothing listens unless the test starts a
    // server: a link handed to the program never reaches out of it.
    const bool serverGiven =
        std::any_of(extraEnvironment.begin(), extraEnvironment.end(),
                    [](const auto& entry) { return entry.first == "VELVO_API_BASE"; });
    // The default is added only when the test named no server, so the variable does not appear
    // twice.
    if (!serverGiven) {
        environment.emplace_back("VELVO_API_BASE", "http://127.0.0.1:9");
    }
    return environment;
}

std::string InstalledVelvo::activePetID() const {
    // With exceptions turned off, a missing or half-written file parses to a discarded value,
    // which is no object. The answer is then an empty string, and a caller that polls simply tries
    // again.
    const auto defaults = nlohmann::json::parse(readBytes(defaultsFile()), nullptr, false);
    return defaults.is_object() ? defaults.value("Velvo.activePetID", "") : "";
}

void InstalledVelvo::addSamplePet(const std::string& id) const {
    // The recursive copy creates the pet's own folder but not its parents, so the library must
    // exist first.
    fs::create_directories(pets());
    fs::copy(samplePetDirectory(), pets() / id, fs::copy_options::recursive);
}

void InstalledVelvo::start(const XSession& session, const std::vector<std::string>& arguments) {
    process_ = launch(session, (prefix() / "bin/velvo").string(), arguments, outputFile());
}

std::string InstalledVelvo::output() const {
    return readBytes(outputFile());
}

ChildProcessHandle InstalledVelvo::launch(const XSession& session, const std::string& executable,
                                          const std::vector<std::string>& arguments,
                                          const fs::path& outputFile) const {
    // The environment is computed at this moment, so a change to extraEnvironment reaches only
    // programs started after it.
    return ChildProcessHandle({executable, arguments, environment(session), outputFile, {}});
}

} // namespace velvo::testing
