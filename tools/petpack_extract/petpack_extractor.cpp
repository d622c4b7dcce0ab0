/*
 * Unpacks a zip archive into an existing folder in two passes over one open file. The first reads
 * the central directory, checks every entry and builds a plan sorted by data position, before the
 * destination is even opened. The second lets libarchive walk the same entries, and each header
 * must agree with the next planned entry before its folder or file is made. Folders are reached
 * through descriptors held by DestinationTree, and sizes are counted again as the data arrives. A
 * refusal in the second pass leaves in place whatever was already written.
 */
#include "petpack_extractor.h"

#include "extraction_refusal.h"
#include "library/petpack_archive_limits.h"
#include "library/petpack_archive_path.h"
#include "library/zip_central_directory.h"
#include "platform/file_descriptor.h"

#include <algorithm>
#include <archive.h>
#include <archive_entry.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace velvo {

namespace {

using platform::FileDescriptor;

constexpr std::uint16_t kFlagEncrypted = 0x0001;
constexpr std::uint16_t kFlagStrongEncryption = 0x0040;
constexpr std::uint16_t kMethodStored = 0;
constexpr std::uint16_t kMethodDeflated = 8;
constexpr std::uint8_t kHostUnix = 3;
constexpr std::uint32_t kDosDirectoryAttribute = 0x10;

// Reads errno as it stands, so call it straight after the failing system call, before another one
// can overwrite it.
std::string withError(const std::string& sentence) {
    return sentence + " (" + std::strerror(errno) + ")";
}

// One entry as the checks saw it in the central directory.
struct PlannedEntry {
    std::string name;
    bool isDirectory = false;
    std::uint64_t size = 0;
    std::uint64_t localHeaderOffset = 0;
};

// A file type recorded by a Unix host is considered first; without one, a trailing slash or the
// DOS folder attribute makes the entry a folder. Unix hosts keep the file mode in the upper 16
// bits of the attributes: 0x41ED0010 gives 0x41ED, which is octal 040755, a folder.
bool isDirectoryEntry(const ZipCentralEntry& entry) {
    bool trailingSlash = entry.name.ends_with('/');
    mode_t mode = entry.externalAttributes >> 16;
    if (entry.hostSystem == kHostUnix && (mode & S_IFMT) != 0) {
        switch (mode & S_IFMT) {
        case S_IFDIR:
            return true;
        case S_IFREG:
            // Folders written with a file mode still end in a slash; that slash decides.
            return trailingSlash;
        // Symbolic links, devices, pipes and sockets end up here, so none of them gets into the
        // plan.
        default:
            throw ExtractionRefusal("entry " + printableName(entry.name) +
                                    " is neither a regular file nor a folder");
        }
    }
    return trailingSlash || (entry.externalAttributes & kDosDirectoryAttribute) != 0;
}

// Every rule that can be checked from the central directory alone, before anything is written.
std::vector<PlannedEntry> planExtraction(const ZipCentralDirectory& directory) {
    std::vector<PlannedEntry> plan;
    plan.reserve(directory.entries.size());
    std::uint64_t announced = 0;
    for (const ZipCentralEntry& entry : directory.entries) {
        // The name is checked first because the second pass splits it into components and creates
        // them as they stand.
        if (!isSafeArchivePath(entry.name)) {
            throw ExtractionRefusal("entry name " + printableName(entry.name) + " is not safe");
        }
        if ((entry.flags & (kFlagEncrypted | kFlagStrongEncryption)) != 0) {
            throw ExtractionRefusal("entry " + printableName(entry.name) + " is encrypted");
        }
        if (entry.method != kMethodStored && entry.method != kMethodDeflated) {
            throw ExtractionRefusal("entry " + printableName(entry.name) +
                                    " uses an unsupported compression method");
        }
        PlannedEntry planned{entry.name, isDirectoryEntry(entry), entry.uncompressedSize,
                             entry.localHeaderOffset};
        if (planned.isDirectory && planned.size != 0) {
            throw ExtractionRefusal("folder entry " + printableName(entry.name) + " holds data");
        }
        // Subtracting keeps the comparison from overflowing: announced never exceeds the budget,
        // whereas adding a huge declared size to it could wrap round. With a budget of 100 and 70
        // announced, a size of 31 is refused and 30 still fits.
        if (planned.size >
            static_cast<std::uint64_t>(kPetPackMaximumUncompressedBytes) - announced) {
            throw ExtractionRefusal("the archive announces more than the size budget");
        }
        announced += planned.size;
        // Entry data comes before the central directory, so a local header at or beyond its start
        // cannot be genuine.
        if (entry.localHeaderOffset >= directory.offset) {
            throw ExtractionRefusal("entry " + printableName(entry.name) +
                                    " lies outside the archive's data");
        }
        plan.push_back(std::move(planned));
    }
    // libarchive walks the entries in the order of their data; two records that share their
    // data would be one entry to it and two to us.
    std::sort(plan.begin(), plan.end(), [](const PlannedEntry& a, const PlannedEntry& b) {
        return a.localHeaderOffset < b.localHeaderOffset;
    });
    // Sorting puts equal offsets side by side, so comparing neighbours finds every duplicate: 0,
    // 90, 90 is caught at i = 2.
    for (std::size_t i = 1; i < plan.size(); ++i) {
        if (plan[i].localHeaderOffset == plan[i - 1].localHeaderOffset) {
            throw ExtractionRefusal("two entries share their data");
        }
    }
    return plan;
}

// Splits at the slashes after dropping one at the end, so "a/b/" and "a/b" both give "a" and "b".
// The result holds at least one component, which the caller relies on when it takes back() and
// size() - 1.
std::vector<std::string> componentsOf(std::string_view name) {
    if (name.ends_with('/')) {
        name.remove_suffix(1);
    }
    std::vector<std::string> components;
    std::size_t start = 0;
    while (true) {
        std::size_t slash = name.find('/', start);
        components.emplace_back(name.substr(
            start, slash == std::string_view::npos ? std::string_view::npos : slash - start));
        if (slash == std::string_view::npos) {
            return components;
        }
        start = slash + 1;
    }
}

// Folders are created and entered one component at a time beneath the destination's
// descriptor; a component that is a symbolic link or a file stops the extraction. The folder
// last entered is kept, since entries of one folder usually follow one another.
class DestinationTree {
public:
    // The path is resolved just once, here, and refused if its last component is a symbolic link.
    // Everything later is opened relative to this descriptor, so renaming the destination
    // meanwhile does not redirect the extraction.
    explicit DestinationTree(const char* path)
        : root_(::open(path, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC)) {
        if (!root_.valid()) {
            throw ExtractionRefusal(withError("the destination is not a folder"));
        }
    }

    // Creates (where missing) and opens the folder made of the first `count` components.
    int enter(const std::vector<std::string>& components, std::size_t count) {
        // The key joins the components with a slash after each, as in "a/b/", and serves both to
        // recognise the cached folder and to name it in errors.
        std::string key;
        for (std::size_t i = 0; i < count; ++i) {
            key += components[i];
            key += '/';
        }
        if (count == 0) {
            return root_.get();
        }
        // Only the last folder is remembered; entering any other walks down again from the root.
        if (cached_.valid() && key == cachedKey_) {
            return cached_.get();
        }
        FileDescriptor current;
        int parent = root_.get();
        for (std::size_t i = 0; i < count; ++i) {
            const char* component = components[i].c_str();
            // An existing name is accepted at this point; the openat below then finds out whether
            // it really is a folder.
            if (::mkdirat(parent, component, 0755) != 0 && errno != EEXIST) {
                throw ExtractionRefusal(
                    withError("cannot create a folder for " + printableName(key)));
            }
            FileDescriptor next(
                ::openat(parent, component, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
            if (!next.valid()) {
                throw ExtractionRefusal(
                    withError("cannot enter the folder of " + printableName(key)));
            }
            // parent is only a number, while current owns the descriptor behind it. It may
            // therefore be replaced only once the next component has been opened.
            current = std::move(next);
            parent = current.get();
        }
        // The cache changes only after the whole path has been entered, so a failure cannot pair a
        // key with the wrong folder. The tree keeps ownership of the returned descriptor, which is
        // to be used before the next call to enter() replaces it.
        cached_ = std::move(current);
        cachedKey_ = key;
        return cached_.get();
    }

private:
    FileDescriptor root_;
    FileDescriptor cached_;
    std::string cachedKey_;
};

class ArchiveReader {
public:
    explicit ArchiveReader(int fd) : archive_(archive_read_new()) {
        if (archive_ == nullptr) {
            throw ExtractionRefusal("out of memory");
        }
        // The seekable reader follows the central directory, the one the checks have read.
        if (archive_read_support_format_zip_seekable(archive_) != ARCHIVE_OK ||
            archive_read_open_fd(archive_, fd, 64 * 1024) != ARCHIVE_OK) {
            throw ExtractionRefusal(message("the archive cannot be opened"));
        }
    }
    // The destructor frees the handle, so a copy would free it a second time.
    ArchiveReader(const ArchiveReader&) = delete;
    ArchiveReader& operator=(const ArchiveReader&) = delete;
    ~ArchiveReader() { archive_read_free(archive_); }

    archive* get() const { return archive_; }
    // Adds libarchive's own explanation where there is one. It describes the latest failure on
    // this handle, so ask for it before making further calls.
    std::string message(const std::string& sentence) const {
        const char* detail = archive_error_string(archive_);
        return detail == nullptr ? sentence : sentence + " (" + detail + ")";
    }

private:
    archive* archive_;
};

// write may take only part of the data, so the loop goes on from where it stopped: if 40000 of
// 65536 bytes are taken, 25536 remain. An interrupted call is repeated, and a result of zero
// counts as a failure, which keeps the loop from spinning.
void writeAll(int fd, const char* bytes, std::size_t length, const std::string& name) {
    while (length > 0) {
        ssize_t n = ::write(fd, bytes, length);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            throw ExtractionRefusal(withError("cannot write " + printableName(name)));
        }
        bytes += n;
        length -= static_cast<std::size_t>(n);
    }
}

} // namespace

void extractPetPackArchive(const char* archivePath, const char* destinationPath) {
    // O_NONBLOCK keeps the open from hanging on a named pipe with no writer. The type is then
    // checked on the open descriptor, so the file examined is the file read.
    FileDescriptor archiveFile(::open(archivePath, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat status {};
    if (!archiveFile.valid() || ::fstat(archiveFile.get(), &status) != 0 ||
        !S_ISREG(status.st_mode)) {
        throw ExtractionRefusal("the archive is not a regular file");
    }
    if (status.st_size > kPetPackMaximumArchiveBytes) {
        throw ExtractionRefusal("the archive is larger than the size budget");
    }
    ZipCentralDirectory directory =
        readZipCentralDirectory(archiveFile.get(), static_cast<std::uint64_t>(status.st_size),
                                static_cast<std::uint64_t>(kPetPackMinimumEntryCount),
                                static_cast<std::uint64_t>(kPetPackMaximumEntryCount));
    std::vector<PlannedEntry> plan = planExtraction(directory);

    DestinationTree tree(destinationPath);
    // The reader borrows the descriptor, so archiveFile has to outlive it; being declared earlier,
    // it is destroyed later.
    ArchiveReader reader(archiveFile.get());
    std::vector<char> buffer(256 * 1024);
    std::uint64_t written = 0;
    // Plan and reader advance in step, one header for each planned entry, which works only because
    // the plan is sorted by data position.
    for (const PlannedEntry& planned : plan) {
        archive_entry* entry = nullptr;
        // Anything short of a clean header (a local header that disagrees with the central
        // directory gives a warning) stops the extraction.
        if (archive_read_next_header(reader.get(), &entry) != ARCHIVE_OK) {
            throw ExtractionRefusal(
                reader.message("entry " + printableName(planned.name) + " cannot be read"));
        }
        const char* localName = archive_entry_pathname(entry);
        std::string_view seen = localName == nullptr ? std::string_view() : localName;
        std::string_view expected = planned.name;
        if (seen.ends_with('/')) {
            seen.remove_suffix(1);
        }
        if (expected.ends_with('/')) {
            expected.remove_suffix(1);
        }
        bool seenDirectory = archive_entry_filetype(entry) == AE_IFDIR;
        // Trailing slashes were removed above because the folder type is compared separately. Hard
        // links are refused, and a file must state a size equal to the planned one, since the
        // limits below are worked out from it.
        if (seen != expected || seenDirectory != planned.isDirectory ||
            archive_entry_hardlink(entry) != nullptr ||
            (!planned.isDirectory &&
             (!archive_entry_size_is_set(entry) ||
              static_cast<std::uint64_t>(archive_entry_size(entry)) != planned.size))) {
            throw ExtractionRefusal("the local header of entry " + printableName(planned.name) +
                                    " does not match the central directory");
        }

        std::vector<std::string> components = componentsOf(planned.name);
        if (planned.isDirectory) {
            // Entering the full path is what creates the folder, and one that already exists is
            // accepted. There is no data to read, as the plan refuses folder entries with a size.
            tree.enter(components, components.size());
            continue;
        }
        int folder = tree.enter(components, components.size() - 1);
        // O_EXCL makes an existing name an error, so neither a file already in the destination nor
        // one from an earlier entry of the same name is overwritten.
        FileDescriptor file(::openat(folder, components.back().c_str(),
                                     O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
        if (!file.valid()) {
            throw ExtractionRefusal(withError("cannot create " + printableName(planned.name)));
        }
        std::uint64_t entryWritten = 0;
        while (true) {
            la_ssize_t n = archive_read_data(reader.get(), buffer.data(), buffer.size());
            if (n < 0) {
                throw ExtractionRefusal(
                    reader.message("the data of " + printableName(planned.name) + " is damaged"));
            }
            if (n == 0) {
                break;
            }
            auto length = static_cast<std::uint64_t>(n);
            // Checked before the chunk is written, so the file never grows past its declared size.
            // With 100 declared and 64 written, a chunk of 40 exceeds the remaining 36 and is
            // refused.
            if (length > planned.size - entryWritten) {
                throw ExtractionRefusal("entry " + printableName(planned.name) +
                                        " holds more than its declared size");
            }
            if (length > static_cast<std::uint64_t>(kPetPackMaximumUncompressedBytes) - written) {
                throw ExtractionRefusal("the archive holds more than the size budget");
            }
            writeAll(file.get(), buffer.data(), static_cast<std::size_t>(n), planned.name);
            entryWritten += length;
            written += length;
        }
        // Data that ends early raises no error in the loop, so the total is compared here.
        if (entryWritten != planned.size) {
            throw ExtractionRefusal("entry " + printableName(planned.name) +
                                    " holds less than its declared size");
        }
        // Some file systems report a failed write only on closing, so the result counts as part of
        // writing the file.
        if (!file.close()) {
            throw ExtractionRefusal(withError("cannot write " + printableName(planned.name)));
        }
    }
    archive_entry* extra = nullptr;
    // Only a proper end of the archive is accepted; a read error here is refused just as a further
    // entry is.
    if (archive_read_next_header(reader.get(), &extra) != ARCHIVE_EOF) {
        throw ExtractionRefusal("the archive holds entries its central directory does not list");
    }
}

} // namespace velvo
