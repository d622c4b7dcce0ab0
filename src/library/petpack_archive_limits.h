#pragma once

#include <cstdint>

// The limits a .petpack archive must keep. Shared with the extraction tool, so this header
// needs nothing but the standard library.
namespace velvo {

// The archive file itself.
inline constexpr std::int64_t kPetPackMaximumArchiveBytes = 536'870'912;
// The sum of the entries' uncompressed sizes, as announced and as written.
inline constexpr std::int64_t kPetPackMaximumUncompressedBytes = 536'870'912;
// Entries, directories included.
inline constexpr std::int64_t kPetPackMinimumEntryCount = 1;
inline constexpr std::int64_t kPetPackMaximumEntryCount = 10'000;

} // namespace velvo
