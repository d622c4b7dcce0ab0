/*
 * Decides whether a path belongs to the system's own entries by comparing its first component with
 * a table of name prefixes. Both public checks share the same helpers and differ only in the table
 * they pass.
 */
#include "library/internal_entry_names.h"

namespace velvo {

namespace {

std::string_view firstComponent(std::string_view path) {
    // Leading slashes are skipped, so "//.custom-work-1/a" gives ".custom-work-1"; slashes alone
    // give an empty view.
    std::size_t start = path.find_first_not_of('/');
    if (start == std::string_view::npos) {
        return {};
    }
    std::size_t end = path.find('/', start);
    return path.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
}

template <std::size_t N>
bool firstComponentHasPrefix(std::string_view path,
                             const std::array<std::string_view, N>& prefixes) {
    std::string_view first = firstComponent(path);
    if (first.empty()) {
        return false;
    }
    for (std::string_view prefix : prefixes) {
        if (first.starts_with(prefix)) {
            return true;
        }
    }
    return false;
}

} // namespace

bool isInternalCustomTransactionPath(std::string_view relativePath) {
    return firstComponentHasPrefix(relativePath, internalCustomTransactionPrefixes);
}

// The wider check: ".custom-work-1/a" is reserved but not internal.
bool isReservedPetEntryPath(std::string_view relativePath) {
    return firstComponentHasPrefix(relativePath, reservedPetEntryPrefixes);
}

} // namespace velvo
