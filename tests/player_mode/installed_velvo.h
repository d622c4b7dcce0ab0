// Velvo as `cmake --install` lays it out, started on a private X desktop with a throwaway home
// whose library the test fills.
#pragma once

#include "platform/files.h"
#include "support/child_process_handle.h"
#include "support/test_files.h"
#include "support/x_session.h"

#include <filesystem>
#include <string>

namespace velvo::testing {

// Velvo as `cmake --install` lays it out: bin/velvo and share/velvo/ with the icon sheet but no
// manifest.json, started with a throwaway home whose library the test fills.
class InstalledVelvo {
public:
    InstalledVelvo() : root_("velvo-installed-") {
        const std::filesystem::path build = buildDirectory();
        std::filesystem::create_directories(prefix() / "bin");
        std::filesystem::create_directories(prefix() / "share/velvo");
        std::filesystem::copy_file(build / "bin/velvo", prefix() / "bin/velvo");
        const std::filesystem::path icons = build / "share/velvo/action-icons-v1.png";
        if (std::filesystem::exists(icons)) {
            std::filesystem::copy_file(icons, prefix() / "share/velvo/action-icons-v1.png");
        }
        for (const std::filesystem::path& folder :
             {home() / ".config/Velvo", dataHome(), home() / ".local/state", home() / ".cache",
              runtime()}) {
            std::filesystem::create_directories(folder);
        }
        std::filesystem::permissions(runtime(), std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::replace);
    }

    std::filesystem::path prefix() const { return root_.path() / "prefix"; }
    std::filesystem::path home() const { return root_.path() / "home"; }
    std::filesystem::path dataHome() const { return home() / ".local/share"; }
    std::filesystem::path pets() const { return dataHome() / "Velvo/pets"; }
    std::filesystem::path defaultsFile() const { return home() / ".config/Velvo/defaults.json"; }
    std::filesystem::path runtime() const { return root_.path() / "runtime"; }
    std::filesystem::path outputFile() const { return root_.path() / "output.log"; }

    void start(const XSession& session) {
        Environment environment = session.clientEnvironment();
        environment.insert(environment.end(),
                           {{"HOME", home().string()},
                            {"XDG_CONFIG_HOME", (home() / ".config").string()},
                            {"XDG_DATA_HOME", dataHome().string()},
                            {"XDG_STATE_HOME", (home() / ".local/state").string()},
                            {"XDG_CACHE_HOME", (home() / ".cache").string()},
                            {"XDG_RUNTIME_DIR", runtime().string()}});
        process_ = ChildProcessHandle(
            {(prefix() / "bin/velvo").string(), {}, environment, outputFile(), {}});
    }

    ChildProcessHandle& process() { return process_; }
    std::string output() const { return readBytes(outputFile()); }

private:
    platform::PrivateTemporaryDirectory root_;
    // Declared last: the program stops before its folders go.
    ChildProcessHandle process_;
};

} // namespace velvo::testing
