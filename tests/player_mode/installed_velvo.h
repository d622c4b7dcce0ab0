// Velvo installed by `cmake --install` into a private prefix (bin/velvo, share/velvo/ without a
// pet, the desktop entry and its link-handler cache, the icon), run on a private X desktop with
// a throwaway home whose library the test fills. Later starts share that home, as a user's
// second start would.
#pragma once

#include "platform/files.h"
#include "support/child_process_handle.h"
#include "support/x_session.h"

#include <filesystem>
#include <string>
#include <vector>

namespace velvo::testing {

class InstalledVelvo {
public:
    InstalledVelvo();

    bool installed() const { return installed_; }
    const std::string& installOutput() const { return installOutput_; }

    std::filesystem::path prefix() const { return root_.path() / "prefix"; }
    std::filesystem::path home() const { return root_.path() / "home"; }
    std::filesystem::path dataHome() const { return home() / ".local/share"; }
    std::filesystem::path pets() const { return dataHome() / "Velvo/pets"; }
    std::filesystem::path defaultsFile() const { return home() / ".config/Velvo/defaults.json"; }
    // The pet the saved defaults name as current; empty while there are none.
    std::string activePetID() const;
    std::filesystem::path runtime() const { return root_.path() / "runtime"; }
    std::filesystem::path outputFile() const { return root_.path() / "output.log"; }

    // What a program of this user on this desktop sees: the home, the XDG folders, the prefix's
    // bin/ first in PATH and its share/ among the data folders, and no desktop environment.
    // Then the test's own additions, last.
    Environment environment(const XSession& session) const;
    Environment extraEnvironment;
    // Copies the sample pet into the library as `id`.
    void addSamplePet(const std::string& id) const;

    // The first instance, kept running.
    void start(const XSession& session, const std::vector<std::string>& arguments = {});
    ChildProcessHandle& process() { return process_; }
    std::string output() const;

    // Another program of the same user (velvo, xdg-open), started and left to the caller.
    ChildProcessHandle launch(const XSession& session, const std::string& executable,
                              const std::vector<std::string>& arguments,
                              const std::filesystem::path& outputFile) const;

private:
    platform::PrivateTemporaryDirectory root_;
    bool installed_ = false;
    std::string installOutput_;
    // Declared last: the program stops before its folders go.
    ChildProcessHandle process_;
};

} // namespace velvo::testing
