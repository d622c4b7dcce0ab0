// Reading a manifest (or a journal's copy of one) without trusting the file: only a regular
// file of bounded size is read, so a FIFO, a device or a huge file cannot stall or exhaust the
// reader.
#pragma once

#include <cstddef>
#include <filesystem>
#include <stdexcept>
#include <string>

namespace velvo {

inline constexpr std::size_t maximumManifestBytes = 8 * 1024 * 1024;

enum class FinalSymlink { refuse, follow };

// Why a manifest file could not be read; what() is the description shown to the user.
class ManifestReadError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The bytes of `file`. With FinalSymlink::refuse a symbolic link as the last component is not
// opened. Throws ManifestReadError.
std::string readManifestFile(const std::filesystem::path& file,
                             FinalSymlink finalSymlink = FinalSymlink::refuse,
                             std::size_t maxBytes = maximumManifestBytes);

} // namespace velvo
