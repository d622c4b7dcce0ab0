#pragma once

#include <filesystem>

namespace velvo {

// The check of a .petpack archive before a single byte of it is unpacked: a regular file of at
// most 512 MiB whose listing (by /usr/bin/zipinfo) announces 1 to 10,000 entries and at most
// 512 MiB uncompressed, names only safe relative paths and holds only regular files and
// folders. Returns normally when the archive may be extracted; throws PetPackImportError
// otherwise. Blocks for up to three tool runs; never call it on the main thread.
void preflightPetPack(const std::filesystem::path& archive);

} // namespace velvo
