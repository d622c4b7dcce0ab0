/*
 * Reads the entry list of a zip archive through positioned reads, without touching the entries'
 * data. readEndRecord searches from the back of the file, moves on to the zip64 record when a
 * field is saturated, and fixes the exact byte range of the directory. readZipCentralDirectory
 * then walks that range record by record, while applyZip64Extra supplies sizes and offsets that do
 * not fit in 32 bits. A layout that differs from the announced one throws
 * ZipCentralDirectoryError, so a caller gets the whole list or none.
 */
#include "library/zip_central_directory.h"

#include <algorithm>
#include <cerrno>
#include <optional>
#include <unistd.h>

namespace velvo {

namespace {

// Signatures have the value u32 gives for them: the bytes 50 4B 05 06 in the file read as
// 0x06054b50.
constexpr std::uint32_t kEndSignature = 0x06054b50;
constexpr std::uint32_t kZip64EndSignature = 0x06064b50;
constexpr std::uint32_t kZip64LocatorSignature = 0x07064b50;
constexpr std::uint32_t kCentralSignature = 0x02014b50;
// Sizes of the fixed parts alone; names, extra fields and comments follow them and are measured
// separately.
constexpr std::size_t kEndSize = 22;
constexpr std::size_t kZip64EndSize = 56;
constexpr std::size_t kZip64LocatorSize = 20;
constexpr std::size_t kCentralSize = 46;
constexpr std::uint16_t kZip64ExtraId = 0x0001;
// No longer path can be created (PATH_MAX); refusing it here also keeps ten thousand names
// from taking more than a few dozen megabytes.
constexpr std::size_t kMaximumNameBytes = 4095;

// Zip numbers are little-endian. Putting them together byte by byte works for any host byte order
// and any alignment, but the caller must have made sure the bytes exist.
std::uint16_t u16(const unsigned char* p) {
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}
std::uint32_t u32(const unsigned char* p) {
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
std::uint64_t u64(const unsigned char* p) {
    return static_cast<std::uint64_t>(u32(p)) | (static_cast<std::uint64_t>(u32(p + 4)) << 32);
}

// Fills the whole buffer or throws. pread may deliver less than asked, so the loop continues
// behind what it has; 0 means the file ended too early and is an error like a failed read.
void readAt(int fd, std::uint64_t offset, unsigned char* into, std::size_t length) {
    std::size_t done = 0;
    while (done < length) {
        ssize_t n = ::pread(fd, into + done, length - done, static_cast<off_t>(offset + done));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            throw ZipCentralDirectoryError("the archive cannot be read");
        }
        done += static_cast<std::size_t>(n);
    }
}

// In a record returned by readEndRecord, directoryOffset + directorySize equals directoryEnd; the
// walk over the entries depends on it.
struct EndRecord {
    std::uint64_t entries = 0;
    std::uint64_t directorySize = 0;
    std::uint64_t directoryOffset = 0;
    // Where the directory must end: the zip64 end record when there is one, else the end record.
    std::uint64_t directoryEnd = 0;
};

EndRecord readEndRecord(int fd, std::uint64_t fileSize) {
    if (fileSize < kEndSize) {
        throw ZipCentralDirectoryError("the file is not a zip archive");
    }
    // The end record is the last thing in the file, followed only by its comment.
    std::size_t tailSize =
        static_cast<std::size_t>(std::min<std::uint64_t>(fileSize, kEndSize + 0xFFFF));
    std::vector<unsigned char> tail(tailSize);
    std::uint64_t tailStart = fileSize - tailSize;
    readAt(fd, tailStart, tail.data(), tailSize);
    std::optional<std::size_t> found;
    // Goes backwards from the last place where a whole end record fits. The test before the
    // decrement lets index 0 be tried and ends the loop without using a wrapped unsigned value.
    for (std::size_t i = tailSize - kEndSize + 1; i-- > 0;) {
        const unsigned char* p = tail.data() + i;
        // The signature may also occur by chance inside the comment, so the stated comment length
        // must reach exactly to the end of the file. With a 5-byte comment the record starts 27
        // bytes before the end.
        if (u32(p) == kEndSignature && i + kEndSize + u16(p + 20) == tailSize) {
            found = i;
            break;
        }
    }
    if (!found) {
        throw ZipCentralDirectoryError("the file is not a zip archive");
    }
    const unsigned char* end = tail.data() + *found;
    std::uint64_t endPosition = tailStart + *found;
    std::uint16_t disk = u16(end + 4);
    std::uint16_t directoryDisk = u16(end + 6);
    EndRecord record;
    std::uint64_t entriesOnDisk = u16(end + 8);
    record.entries = u16(end + 10);
    record.directorySize = u32(end + 12);
    record.directoryOffset = u32(end + 16);
    record.directoryEnd = endPosition;
    // A field with all bits set means that the real value is in the zip64 record. One such field
    // is enough, and all the values are then taken from there.
    bool zip64 = entriesOnDisk == 0xFFFF || record.entries == 0xFFFF ||
                 record.directorySize == 0xFFFFFFFF || record.directoryOffset == 0xFFFFFFFF;
    if (zip64) {
        if (endPosition < kZip64LocatorSize) {
            throw ZipCentralDirectoryError("the zip64 end record is missing");
        }
        unsigned char locator[kZip64LocatorSize];
        readAt(fd, endPosition - kZip64LocatorSize, locator, sizeof locator);
        std::uint64_t zip64EndPosition = u64(locator + 8);
        // The locator sits directly before the end record, and the zip64 record must fit before
        // the locator. With the end record at 1000 the locator starts at 980, so the zip64 record
        // may start at 924 at the latest. The position is compared before it is subtracted, so the
        // difference cannot wrap.
        if (u32(locator) != kZip64LocatorSignature || u32(locator + 4) != 0 ||
            u32(locator + 16) > 1 || zip64EndPosition > endPosition - kZip64LocatorSize ||
            endPosition - kZip64LocatorSize - zip64EndPosition < kZip64EndSize) {
            throw ZipCentralDirectoryError("the zip64 end record is missing");
        }
        unsigned char end64[kZip64EndSize];
        readAt(fd, zip64EndPosition, end64, sizeof end64);
        if (u32(end64) != kZip64EndSignature || u32(end64 + 16) != 0 || u32(end64 + 20) != 0) {
            throw ZipCentralDirectoryError("the zip64 end record is damaged");
        }
        entriesOnDisk = u64(end64 + 24);
        record.entries = u64(end64 + 32);
        record.directorySize = u64(end64 + 40);
        record.directoryOffset = u64(end64 + 48);
        record.directoryEnd = zip64EndPosition;
    } else if (disk != 0 || directoryDisk != 0) {
        throw ZipCentralDirectoryError("multi-disk archives are not supported");
    }
    // Fewer entries on this disk than in total means that the rest is in another part of the
    // archive.
    if (entriesOnDisk != record.entries) {
        throw ZipCentralDirectoryError("multi-disk archives are not supported");
    }
    // The offset is compared first so that the subtraction cannot wrap. An offset of 700 and a
    // size of 300 need the directory to end at exactly 1000; data put in front of the archive
    // without adjusting the offsets is refused here.
    if (record.directoryOffset > record.directoryEnd ||
        record.directoryEnd - record.directoryOffset != record.directorySize) {
        throw ZipCentralDirectoryError("the central directory is not where its end record says");
    }
    return record;
}

// Sizes and offset of the fixed record that are saturated take their real values, in this
// order, from the zip64 extra field.
void applyZip64Extra(ZipCentralEntry& entry, const unsigned char* extra, std::size_t length,
                     bool needUncompressed, bool needCompressed, bool needOffset) {
    std::size_t position = 0;
    // The extra field is a chain of blocks, each with a two-byte id, a two-byte size and its data.
    while (position + 4 <= length) {
        std::uint16_t id = u16(extra + position);
        std::uint16_t size = u16(extra + position + 2);
        position += 4;
        // The loop condition guaranteed the four header bytes, so position is at most length and
        // the difference cannot wrap.
        if (size > length - position) {
            throw ZipCentralDirectoryError("an extra field of the central directory is damaged");
        }
        if (id == kZip64ExtraId) {
            const unsigned char* field = extra + position;
            std::size_t left = size;
            auto take = [&](std::uint64_t& value) {
                if (left < 8) {
                    throw ZipCentralDirectoryError("the zip64 extra field is damaged");
                }
                value = u64(field);
                field += 8;
                left -= 8;
            };
            // The block holds values only for saturated fields, packed without gaps. When only the
            // offset is needed, it is therefore read from the first 8 bytes.
            if (needUncompressed) {
                take(entry.uncompressedSize);
            }
            if (needCompressed) {
                take(entry.compressedSize);
            }
            if (needOffset) {
                take(entry.localHeaderOffset);
            }
            return;
        }
        position += size;
    }
    // One to three bytes left over cannot hold a block header.
    if (position != length) {
        throw ZipCentralDirectoryError("an extra field of the central directory is damaged");
    }
    if (needUncompressed || needCompressed || needOffset) {
        throw ZipCentralDirectoryError("the zip64 extra field is missing");
    }
}

} // namespace

// The descriptor is only borrowed and stays open. fileSize must be the size of the file behind it,
// since the end record is searched for relative to that size; both entry bounds are inclusive.
ZipCentralDirectory readZipCentralDirectory(int fd, std::uint64_t fileSize,
                                            std::uint64_t minimumEntries,
                                            std::uint64_t maximumEntries) {
    EndRecord end = readEndRecord(fd, fileSize);
    if (end.entries < minimumEntries) {
        throw ZipCentralDirectoryError("the archive holds no entries");
    }
    if (end.entries > maximumEntries) {
        throw ZipCentralDirectoryError("the archive holds too many entries");
    }

    ZipCentralDirectory directory;
    directory.offset = end.directoryOffset;
    // The count comes from the file, so it is used for a reservation only after the bounds above
    // have limited it.
    directory.entries.reserve(static_cast<std::size_t>(end.entries));
    std::uint64_t position = end.directoryOffset;
    std::vector<unsigned char> variable;
    for (std::uint64_t index = 0; index < end.entries; ++index) {
        // position starts no later than directoryEnd and advances only by checked record sizes, so
        // this difference cannot wrap.
        if (end.directoryEnd - position < kCentralSize) {
            throw ZipCentralDirectoryError(
                "the central directory is shorter than its end record says");
        }
        unsigned char fixed[kCentralSize];
        readAt(fd, position, fixed, sizeof fixed);
        if (u32(fixed) != kCentralSignature) {
            throw ZipCentralDirectoryError("the central directory is damaged");
        }
        std::size_t nameLength = u16(fixed + 28);
        std::size_t extraLength = u16(fixed + 30);
        std::size_t commentLength = u16(fixed + 32);
        if (nameLength > kMaximumNameBytes) {
            throw ZipCentralDirectoryError("an entry name is longer than any path can be");
        }
        std::uint64_t recordSize = kCentralSize + nameLength + extraLength + commentLength;
        if (end.directoryEnd - position < recordSize) {
            throw ZipCentralDirectoryError(
                "the central directory is shorter than its end record says");
        }
        // One buffer serves every record. The entry's comment is not read, but its length is part
        // of recordSize, so the next step still lands on the following record.
        variable.resize(nameLength + extraLength);
        readAt(fd, position + kCentralSize, variable.data(), variable.size());

        ZipCentralEntry entry;
        // The upper byte of the "version made by" field, which names the system whose rules the
        // external attributes follow.
        entry.hostSystem = fixed[5];
        entry.flags = u16(fixed + 8);
        entry.method = u16(fixed + 10);
        entry.crc32 = u32(fixed + 16);
        entry.compressedSize = u32(fixed + 20);
        entry.uncompressedSize = u32(fixed + 24);
        std::uint16_t startDisk = u16(fixed + 34);
        entry.externalAttributes = u32(fixed + 38);
        entry.localHeaderOffset = u32(fixed + 42);
        entry.name.assign(reinterpret_cast<const char*>(variable.data()), nameLength);
        // The saturation tests are evaluated before the call, so they see the 32-bit values and
        // not the ones the call writes.
        applyZip64Extra(entry, variable.data() + nameLength, extraLength,
                        entry.uncompressedSize == 0xFFFFFFFF, entry.compressedSize == 0xFFFFFFFF,
                        entry.localHeaderOffset == 0xFFFFFFFF);
        if (startDisk != 0 && startDisk != 0xFFFF) {
            throw ZipCentralDirectoryError("multi-disk archives are not supported");
        }
        directory.entries.push_back(std::move(entry));
        position += recordSize;
    }
    // Bytes left after the last counted record could hold entries that the result would lack, so
    // the walk must end exactly at directoryEnd.
    if (position != end.directoryEnd) {
        throw ZipCentralDirectoryError("the central directory holds more than its end record says");
    }
    return directory;
}

} // namespace velvo
