/*
 * Parses the text of archive listings without running anything. Lines are split on Unicode line
 * breaks and fields on Unicode blanks, except entry names, which are split at line feeds alone.
 * The string_view results point into the caller's text, so that text must outlive them; the parsed
 * summary holds plain numbers.
 */
#include "library/petpack_archive_listing.h"

#include "platform/utf8.h"

#include <charconv>

namespace velvo {

namespace {

bool isNewline(char32_t c) {
    return (c >= 0x0A && c <= 0x0D) || c == 0x85 || c == 0x2028 || c == 0x2029;
}

bool isWhitespace(char32_t c) {
    return c == 0x09 || c == 0x20 || c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) ||
           c == 0x202F || c == 0x205F || c == 0x3000;
}

// Splits at every scalar the predicate picks; keeps empty pieces.
template <typename Predicate>
std::vector<std::string_view> splitAt(std::string_view text, Predicate separates) {
    // Each separator ends a piece, so n separators give n + 1 pieces: "a\r\nb" split at newlines
    // gives "a", "" and "b".
    std::vector<std::string_view> pieces;
    std::size_t start = 0;
    std::size_t position = 0;
    while (position < text.size()) {
        std::size_t here = position;
        char32_t scalar = platform::nextUtf8Scalar(text, position);
        if (separates(scalar)) {
            pieces.push_back(text.substr(start, here - start));
            start = position;
        }
    }
    pieces.push_back(text.substr(start));
    return pieces;
}

// The whole word must be digits after an optional sign: "+12" gives 12, while "", "+", "12," and a
// number too large for Integer give none.
template <typename Integer> std::optional<Integer> decimal(std::string_view word) {
    std::string_view digits = word;
    if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) {
        digits.remove_prefix(1);
    }
    if (digits.empty()) {
        return std::nullopt;
    }
    for (char c : digits) {
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
    }
    // from_chars takes a minus sign but no plus sign.
    std::string_view parsed = word.front() == '+' ? digits : word;
    Integer value{};
    auto [end, error] = std::from_chars(parsed.data(), parsed.data() + parsed.size(), value);
    if (error != std::errc() || end != parsed.data() + parsed.size()) {
        return std::nullopt;
    }
    return value;
}

} // namespace

std::vector<std::string_view> splitListingLines(std::string_view text) {
    return splitAt(text, isNewline);
}

std::vector<std::string_view> splitListingFields(std::string_view line) {
    std::vector<std::string_view> fields;
    for (std::string_view piece : splitAt(line, isWhitespace)) {
        if (!piece.empty()) {
            fields.push_back(piece);
        }
    }
    return fields;
}

std::optional<PetPackSummary> parsePetPackSummary(std::string_view output) {
    std::optional<std::string_view> totals;
    for (std::string_view line : splitListingLines(output)) {
        if (line.find("bytes uncompressed") != std::string_view::npos) {
            // A later match replaces an earlier one, so the last line with this wording wins.
            totals = line;
        }
    }
    if (!totals) {
        return std::nullopt;
    }
    std::vector<std::string_view> fields = splitListingFields(*totals);
    if (fields.size() < 3) {
        return std::nullopt;
    }
    // In "3 files, 1200 bytes uncompressed" field 0 is 3 and field 2 is 1200; the word between is
    // not checked.
    auto count = decimal<std::int64_t>(fields[0]);
    auto total = decimal<std::int64_t>(fields[2]);
    if (!count || !total || *count < 1 || *total < 0) {
        return std::nullopt;
    }
    return PetPackSummary{*count, *total};
}

std::vector<std::string_view> splitPetPackNameListing(std::string_view output) {
    std::vector<std::string_view> names;
    std::size_t start = 0;
    while (true) {
        // A carriage return or U+2028 stays inside the name instead of cutting it in two.
        std::size_t feed = output.find('\n', start);
        if (feed == std::string_view::npos) {
            names.push_back(output.substr(start));
            break;
        }
        names.push_back(output.substr(start, feed - start));
        start = feed + 1;
    }
    // The text after the final line feed is an empty piece, not a name. Only one is removed:
    // "a\n\n" leaves "a" and "", and empty output gives no names.
    if (names.back().empty()) {
        names.pop_back();
    }
    return names;
}

std::vector<std::string_view> petPackEntryTypeLines(std::string_view output) {
    constexpr std::string_view kTypeCharacters = "-dlbcps";
    std::vector<std::string_view> lines;
    for (std::string_view line : splitListingLines(output)) {
        // Only the first byte is tested, so a line starting with "Archive:" is left out, while any
        // line starting with a listed character is kept.
        if (!line.empty() && kTypeCharacters.find(line.front()) != std::string_view::npos) {
            lines.push_back(line);
        }
    }
    return lines;
}

} // namespace velvo
