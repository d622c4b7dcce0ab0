/*
 * Turns a folder of pet files into a list of relative paths with SHA-256 digests, and such a list
 * into one content hash. petLinkFileIndex checks the root and hands it to walk, which recurses and
 * hashes the regular files it reaches; petLinkContentHash sorts a list into text and hashes that
 * text. Digests come from a context made by newPetLinkSHA256, fed through update and ended once by
 * finish.
 */
#include "account_link/pet_link_content_hash.h"

#include "account_link/pet_link_digest_module.h"
#include "library/pet_pack_import_error.h"
#include "platform/file_descriptor.h"
#include "platform/utf8.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace velvo {

namespace {

using platform::FileDescriptor;

std::string finish(PetLinkSHA256Context& context) {
    const auto digest = context.finish();
    return petLinkHexDigest(digest);
}

// Adds the files below directory to index, depth first. prefix is the path from the root to this
// folder with a trailing slash, empty at the root itself: idle.png inside art is reached with
// prefix "art/" and listed as "art/idle.png".
void walk(const std::filesystem::path& directory, const std::string& prefix,
          std::vector<PetLinkFileIndexEntry>& index) {
    std::error_code error;
    std::filesystem::directory_iterator it(directory, error);
    if (error) {
        return; // an unreadable subfolder is passed over
    }
    for (; it != std::filesystem::directory_iterator(); it.increment(error)) {
        if (error) {
            return;
        }
        const auto& entry = it->path();
        const std::string name = entry.filename().string();
        if (!platform::isValidUtf8(name)) {
            throw PetPackImportError::unsafeContents();
        }
        // symlink_status looks at the entry itself; a status that follows links would describe the
        // target, and the test below would not see the link.
        const auto status = std::filesystem::symlink_status(entry); // throws on failure
        if (std::filesystem::is_symlink(status)) {
            throw PetPackImportError::unsafeContents();
        }
        const std::string relative = prefix + name;
        if (std::filesystem::is_directory(status)) {
            walk(entry, relative + "/", index);
            continue;
        }
        if (!std::filesystem::is_regular_file(status)) {
            continue;
        }
        index.push_back({.path = relative, .sha256 = petLinkSHA256OfFileAt(entry)});
        // Checked after the push: entry 10,000 is accepted, entry 10,001 throws and so ends the
        // recursion at every level.
        if (index.size() > petLinkFileIndexMaximumEntries) {
            throw PetPackImportError::archiveTooManyEntries();
        }
    }
}

} // namespace

std::string petLinkHexDigest(std::span<const unsigned char> bytes) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string text;
    text.reserve(bytes.size() * 2);
    for (unsigned char byte : bytes) {
        // The high half of the byte comes first: 0xA7 gives the digits 10 and 7, written "a7".
        text.push_back(digits[byte >> 4]);
        text.push_back(digits[byte & 0x0F]);
    }
    return text;
}

std::string petLinkSHA256(std::string_view bytes) {
    const auto context = newPetLinkSHA256();
    context->update(bytes.data(), bytes.size());
    return finish(*context);
}

std::string petLinkSHA256OfFileAt(const std::filesystem::path& file) {
    // Only a regular file: a symbolic link is not followed, and a named pipe or a device neither
    // blocks the open nor streams without end.
    FileDescriptor fd(
        ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY));
    if (fd.get() < 0) {
        throw std::system_error(errno, std::generic_category(), "cannot open file for hashing");
    }
    struct stat status {};
    // Asks the open descriptor, not the path, so the type checked belongs to the same file that is
    // read below.
    if (::fstat(fd.get(), &status) != 0) {
        throw std::system_error(errno, std::generic_category(), "cannot open file for hashing");
    }
    if (!S_ISREG(status.st_mode)) {
        throw std::system_error(S_ISDIR(status.st_mode) ? EISDIR : EINVAL, std::generic_category(),
                                "not a regular file, not hashed");
    }
    ::posix_fadvise(fd.get(), 0, 0, POSIX_FADV_SEQUENTIAL);
    const auto context = newPetLinkSHA256();
    std::unique_ptr<unsigned char[]> chunk(new unsigned char[petLinkHashChunkBytes]);
    while (true) {
        ssize_t count = ::read(fd.get(), chunk.get(), petLinkHashChunkBytes);
        if (count < 0) {
            if (errno == EINTR) {
                continue;
            }
            throw std::system_error(errno, std::generic_category(), "cannot read file for hashing");
        }
        if (count == 0) {
            break;
        }
        context->update(chunk.get(), static_cast<std::size_t>(count));
    }
    return finish(*context);
}

// Takes the entries by value, so sorting leaves the caller's list in its own order. Capitals sort
// before small letters: "Zoo.png" (0x5A) precedes "ant.png" (0x61). An empty list gives an empty
// text.
std::string petLinkContentText(std::vector<PetLinkFileIndexEntry> entries) {
    // std::string compares as unsigned bytes (char_traits<char>::compare is memcmp-like), with
    // a proper prefix first: plain byte order, not locale order.
    std::stable_sort(entries.begin(), entries.end(),
                     [](const PetLinkFileIndexEntry& a, const PetLinkFileIndexEntry& b) {
                         return a.path < b.path;
                     });
    std::string text;
    for (const auto& entry : entries) {
        text += entry.path;
        text += '\t';
        text += entry.sha256;
        text += '\n';
    }
    return text;
}

std::string petLinkContentHash(std::vector<PetLinkFileIndexEntry> entries) {
    return petLinkSHA256(petLinkContentText(std::move(entries)));
}

// Reduces the service's entries to path and digest, so that a service index and a local tree are
// hashed through the same text and their hashes can be compared.
std::string petLinkContentHash(const std::vector<PetLinkIndexResponse::Entry>& entries) {
    std::vector<PetLinkFileIndexEntry> pairs;
    pairs.reserve(entries.size());
    for (const auto& entry : entries) {
        pairs.push_back({.path = entry.path, .sha256 = entry.sha256});
    }
    return petLinkContentHash(std::move(pairs));
}

std::vector<PetLinkFileIndexEntry> petLinkFileIndex(const std::filesystem::path& root) {
    const auto standardized = root.lexically_normal();
    std::error_code error;
    if (!std::filesystem::is_directory(standardized, error)) {
        throw PetPackImportError::unsafeContents();
    }
    // walk passes silently over a folder it cannot open, so the root is opened here first; without
    // this an unreadable root would look like an empty pet.
    std::filesystem::directory_iterator probe(standardized, error);
    if (error) {
        throw PetPackImportError::unsafeContents();
    }
    std::vector<PetLinkFileIndexEntry> index;
    walk(standardized, {}, index);
    return index;
}

std::map<std::string, std::string> petLinkFileMap(const std::vector<PetLinkFileIndexEntry>& index) {
    std::map<std::string, std::string> map;
    for (const auto& entry : index) {
        // Assignment rather than insertion: for a repeated path the later entry's digest stays.
        map[entry.path] = entry.sha256;
    }
    return map;
}

} // namespace velvo
