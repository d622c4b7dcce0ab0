#pragma once

// Movies and folders that the video tests make for themselves: every movie is produced at test
// time by the ffmpeg command inside a private temporary folder.

#include "platform/files.h"

#include <filesystem>
#include <string>
#include <vector>

namespace velvo::testing {

// Runs ffmpeg (quiet, overwriting) with the given arguments; true when it exits with status 0.
bool runFfmpeg(const std::vector<std::string>& arguments);

// Makes `output` from one lavfi source graph, e.g. "color=c=red:s=64x48:d=1".
bool makeLavfiVideo(const std::filesystem::path& output, const std::string& graph,
                    const std::vector<std::string>& encoding = {"-c:v", "libx264", "-pix_fmt",
                                                                "yuv420p"});

// The names of the entries directly inside a folder, sorted.
std::vector<std::string> entryNames(const std::filesystem::path& folder);

// A private scratch folder that also serves as $TMPDIR while it lives, so that a test can see
// which temporary folders the code under test leaves behind.
class ScratchFolder {
public:
    ScratchFolder();
    ~ScratchFolder();
    const std::filesystem::path& path() const { return folder_.path(); }
    // The folder that $TMPDIR points at meanwhile.
    std::filesystem::path temporary() const { return folder_.path() / "tmp"; }

private:
    platform::PrivateTemporaryDirectory folder_;
    std::string savedTemporary_;
    bool hadTemporary_ = false;
};

} // namespace velvo::testing
