// Reading a pet directory's manifest.json (or a journal's copy of one) without trusting the
// file: only a regular file of bounded size is read, so a FIFO, a device or a huge file cannot
// stall or exhaust the reader.
#pragma once

#include "pet/pet_manifest.h"

#include <cstddef>
#include <filesystem>
#include <string>
#include <system_error>

namespace velvo {

// Large enough for the pack budgets (thousands of frame paths), small enough to read whole.
inline constexpr std::size_t maximumManifestBytes = 8 * 1024 * 1024;

enum class FinalSymlink { refuse, follow };

// Why a manifest file could not be read; what() is the bare description that messages embed
// ("No such file or directory", "不是普通文件", ...).
class ManifestReadError : public std::system_error {
public:
    ManifestReadError(std::error_code code, std::string description)
        : std::system_error(code), description_(std::move(description)) {}
    const char* what() const noexcept override { return description_.c_str(); }

private:
    std::string description_;
};

// The bytes of `file`. With FinalSymlink::refuse a symbolic link as the last component is not
// opened. Throws ManifestReadError.
std::string readManifestFile(const std::filesystem::path& file,
                             FinalSymlink finalSymlink = FinalSymlink::refuse,
                             std::size_t maxBytes = maximumManifestBytes);

inline std::string readManifestBytes(const std::filesystem::path& manifestFile,
                                     std::size_t maxBytes = maximumManifestBytes) {
    return readManifestFile(manifestFile, FinalSymlink::refuse, maxBytes);
}

// readManifestBytes of petDirectory/"manifest.json", decoded; throws ManifestReadError or
// ManifestDecodingError, both described by describeManifestDecodingFailure.
PetManifest loadPetManifest(const std::filesystem::path& petDirectory);

} // namespace velvo
