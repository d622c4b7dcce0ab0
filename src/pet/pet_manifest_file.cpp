#include "pet/pet_manifest_file.h"

#include "platform/files.h"

#include <cerrno>
#include <system_error>

namespace velvo {

std::string readManifestBytes(const std::filesystem::path& manifestFile, std::size_t maxBytes) {
    const std::string what = "cannot read " + manifestFile.filename().string();
    std::error_code statusError;
    const auto status = std::filesystem::symlink_status(manifestFile, statusError);
    if (statusError) {
        throw std::system_error(statusError, what);
    }
    if (!std::filesystem::exists(status)) {
        throw std::system_error(std::make_error_code(std::errc::no_such_file_or_directory), what);
    }
    if (!std::filesystem::is_regular_file(status)) {
        throw std::system_error(std::make_error_code(std::errc::invalid_argument),
                                what + " (not a regular file)");
    }
    std::error_code sizeError;
    const auto size = std::filesystem::file_size(manifestFile, sizeError);
    if (!sizeError && size > maxBytes) {
        throw std::system_error(std::make_error_code(std::errc::file_too_large), what);
    }
    auto bytes = platform::readRegularFile(manifestFile, maxBytes);
    if (!bytes) {
        throw std::system_error(std::make_error_code(std::errc::io_error), what);
    }
    return std::move(*bytes);
}

PetManifest loadPetManifest(const std::filesystem::path& petDirectory) {
    return decodePetManifest(readManifestBytes(petDirectory / "manifest.json"));
}

} // namespace velvo
