// The raw central-directory reader (of the archive check and the extractor alike) over an
// archive of arbitrary bytes, followed by the path rule both apply to every name it read.
#include "fuzz_target.h"
#include "library/petpack_archive_limits.h"
#include "library/petpack_archive_path.h"
#include "library/zip_central_directory.h"
#include "platform/file_descriptor.h"

#include <sys/mman.h>
#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The reader works on a descriptor, as both callers give it the archive they opened.
    velvo::platform::FileDescriptor archive(::memfd_create("fuzz-archive", MFD_CLOEXEC));
    velvo::fuzz::require(archive.valid());
    std::size_t written = 0;
    while (written < size) {
        ssize_t n = ::write(archive.get(), data + written, size - written);
        velvo::fuzz::require(n > 0);
        written += static_cast<std::size_t>(n);
    }
    try {
        velvo::ZipCentralDirectory directory = velvo::readZipCentralDirectory(
            archive.get(), size, static_cast<std::uint64_t>(velvo::kPetPackMinimumEntryCount),
            static_cast<std::uint64_t>(velvo::kPetPackMaximumEntryCount));
        velvo::fuzz::require(directory.entries.size() >=
                                 static_cast<std::size_t>(velvo::kPetPackMinimumEntryCount) &&
                             directory.entries.size() <=
                                 static_cast<std::size_t>(velvo::kPetPackMaximumEntryCount));
        velvo::fuzz::require(directory.offset <= size);
        for (const velvo::ZipCentralEntry& entry : directory.entries) {
            (void)velvo::isSafeArchivePath(entry.name);
        }
    } catch (const velvo::ZipCentralDirectoryError&) {
    }
    return 0;
}
