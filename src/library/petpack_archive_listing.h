#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

// Reading the three listings of the zip listing tool. The views point into the given output.
namespace velvo {

// What the totals line of `zipinfo -t` announces.
struct PetPackSummary {
    std::int64_t entryCount = 0;
    std::int64_t uncompressedBytes = 0;
};

// Lines split at every newline character: line feed, vertical tab, form feed, carriage return,
// U+0085, U+2028 and U+2029.
std::vector<std::string_view> splitListingLines(std::string_view text);

// Fields split at runs of white space (tab and the Unicode space separators), empty fields
// dropped.
std::vector<std::string_view> splitListingFields(std::string_view line);

// The last line that contains "bytes uncompressed": its first field is the entry count and its
// third the uncompressed total. Absent when there is no such line, it has fewer than three
// fields, a number is not wholly a decimal integer (one leading sign allowed) or out of range,
// the count is below 1 or the total negative.
std::optional<PetPackSummary> parsePetPackSummary(std::string_view output);

// The names of `zipinfo -1`: split at line feeds only (a carriage return stays in a name), one
// trailing empty piece dropped.
std::vector<std::string_view> splitPetPackNameListing(std::string_view output);

// The entry lines of `zipinfo -l`: the non-empty lines whose first character is one of the
// type characters "-dlbcps", in order.
std::vector<std::string_view> petPackEntryTypeLines(std::string_view output);

} // namespace velvo
