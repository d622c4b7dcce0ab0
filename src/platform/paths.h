#pragma once

#include <filesystem>

// Where things live, after the XDG base-directory rules (an environment variable counts only
// when it holds an absolute path). None of these functions creates anything.

namespace velvo::platform {

std::filesystem::path homeDirectory();
// $XDG_DATA_HOME, default ~/.local/share (the application's data goes in Velvo/ inside it).
std::filesystem::path applicationSupportDirectory();
// $XDG_CONFIG_HOME/Velvo, default ~/.config/Velvo.
std::filesystem::path configDirectory();
// $XDG_STATE_HOME/Velvo, default ~/.local/state/Velvo.
std::filesystem::path logsDirectory();
// The folder holding the running executable (from /proc/self/exe).
std::filesystem::path executableDirectory();
// share/velvo beside the executable's bin/ folder.
std::filesystem::path resourcesDirectory();
// $XDG_RUNTIME_DIR; without it $XDG_CACHE_HOME/Velvo/run (default ~/.cache/Velvo/run), a folder
// in the user's own home, never a guessable name in the shared /tmp. Whoever creates it makes
// it 0700.
std::filesystem::path runtimeDirectory();

} // namespace velvo::platform
