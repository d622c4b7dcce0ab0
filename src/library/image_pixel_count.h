#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

namespace velvo {

// The pixel count (width × height) of the first image in `file`, which must be a regular file
// (a symbolic link is refused, not followed) whose header gives both sides within 1…1024; with
// `decodeImage` the image must also decode in full. Every failure throws
// PetPackImportError::invalidFrame naming `relativePath`.
std::int64_t validatedImagePixelCount(const std::filesystem::path& file,
                                      const std::string& relativePath, bool decodeImage);

} // namespace velvo
