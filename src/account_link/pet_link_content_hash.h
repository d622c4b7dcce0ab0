#pragma once

#include "account_link/pet_link_index_response.h"

#include <cstdint>
#include <filesystem>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace velvo {

// One file of a pet tree: its path relative to the tree ("/"-separated, no leading "/") and the
// SHA-256 of its bytes as lower-case hexadecimal.
struct PetLinkFileIndexEntry {
    std::string path;
    std::string sha256;

    bool operator==(const PetLinkFileIndexEntry&) const = default;
};

// Most regular files a pet tree may hold.
inline constexpr std::size_t petLinkFileIndexMaximumEntries = 10'000;
// Files are hashed as streams of chunks of this size.
inline constexpr std::size_t petLinkHashChunkBytes = 1'048'576;

// Two lower-case hexadecimal digits per byte, in byte order.
std::string petLinkHexDigest(std::span<const unsigned char> bytes);
std::string petLinkSHA256(std::string_view bytes);
// Throws std::system_error when the file cannot be opened or read, or is not a regular file (a
// symbolic link is not followed; a named pipe or device is refused without waiting on it).
std::string petLinkSHA256OfFileAt(const std::filesystem::path& file);

// The text a content hash is taken over: per entry, sorted by the paths' UTF-8 bytes (a stable
// sort), the path, a tab, the digest and a line feed.
std::string petLinkContentText(std::vector<PetLinkFileIndexEntry> entries);
// SHA-256 of the content text, as digest text. The service computes the same value, so this is
// byte for byte what it hashes.
std::string petLinkContentHash(std::vector<PetLinkFileIndexEntry> entries);
std::string petLinkContentHash(const std::vector<PetLinkIndexResponse::Entry>& entries);

// Every regular file below root, hidden ones included, with its digest, in walk order. Throws
// PetPackImportError::unsafeContents for a symbolic link anywhere in the tree, a name that is not
// UTF-8, or a root that cannot be listed; PetPackImportError::archiveTooManyEntries past 10,000
// files; std::system_error when a file cannot be read. Unreadable subfolders are passed over.
std::vector<PetLinkFileIndexEntry> petLinkFileIndex(const std::filesystem::path& root);

// path -> digest, as a link record keeps it.
std::map<std::string, std::string> petLinkFileMap(const std::vector<PetLinkFileIndexEntry>& index);

} // namespace velvo
