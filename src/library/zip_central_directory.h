#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

// The raw records of a zip archive, read by the archive check and by the extraction tool alike,
// so both judge the names as stored, not as a listing tool prints them. Standard library only.
namespace velvo {

// The archive's end record or central directory is not one this reader accepts; the text is
// one English sentence.
class ZipCentralDirectoryError : public std::runtime_error {
public:
    explicit ZipCentralDirectoryError(const std::string& reason) : std::runtime_error(reason) {}
};

// One record of a zip archive's central directory, as stored (the name is its raw bytes).
struct ZipCentralEntry {
    std::string name;
    std::uint8_t hostSystem = 0; // high byte of "version made by": 0 MS-DOS, 3 Unix, ...
    std::uint16_t flags = 0;
    std::uint16_t method = 0;
    std::uint32_t crc32 = 0;
    std::uint64_t compressedSize = 0;
    std::uint64_t uncompressedSize = 0;
    std::uint32_t externalAttributes = 0;
    std::uint64_t localHeaderOffset = 0;
};

struct ZipCentralDirectory {
    std::uint64_t offset = 0;
    std::vector<ZipCentralEntry> entries;
};

// Reads the end record (zip64 included) and then the central directory of the zip archive open
// at `fd`, a regular file of `fileSize` bytes. The end record's entry count is checked against
// `minimumEntries`..`maximumEntries` before any record is read, so a huge directory costs
// nothing. Throws ZipCentralDirectoryError when the archive is not a single-disk zip whose
// directory sits, whole and consistent with its end record, right before that record.
ZipCentralDirectory readZipCentralDirectory(int fd, std::uint64_t fileSize,
                                            std::uint64_t minimumEntries,
                                            std::uint64_t maximumEntries);

} // namespace velvo
