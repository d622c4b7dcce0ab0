/*
 * Tests the whole path first and then its pieces from left to right, refusing at the first broken
 * rule; the path is accepted only when its last piece has passed too.
 */
#include "library/petpack_archive_path.h"

#include "library/internal_entry_names.h"
#include "platform/utf8.h"

namespace velvo {

bool isSafeArchivePath(std::string_view path) {
    if (path.empty() || !platform::isValidUtf8(path)) {
        return false;
    }
    if (path.front() == '/' || path.front() == '~') {
        return false;
    }
    for (char c : path) {
        if (c == '\\' || static_cast<unsigned char>(c) < 0x20) {
            return false;
        }
    }
    std::size_t start = 0;
    bool first = true;
    while (true) {
        std::size_t slash = path.find('/', start);
        bool last = slash == std::string_view::npos;
        std::string_view piece = path.substr(start, last ? std::string_view::npos : slash - start);
        // For "sprites/" the last piece is empty and passes; for "a//b" the empty piece has
        // another after it and fails.
        if (piece == "." || piece == ".." || (piece.empty() && !last)) {
            return false;
        }
        if (first) {
            for (std::string_view prefix : reservedPetEntryPrefixes) {
                if (piece.starts_with(prefix)) {
                    return false;
                }
            }
            first = false;
        }
        if (last) {
            return true;
        }
        start = slash + 1;
    }
}

} // namespace velvo
