/*
 * Trims by decoding one scalar at a time, forwards from the start and then backwards from the end,
 * until something is not white space or not well-formed UTF-8. Both directions rely on the same
 * strict decoder, so a cut falls only between whole scalars and damaged bytes stay in the result.
 */
#include "pet/text_trimming.h"

#include <cstddef>
#include <optional>

namespace velvo {

namespace {

struct DecodedScalar {
    char32_t scalar;
    std::size_t length;
};

// The scalar that starts at `offset`, when the bytes there are well-formed UTF-8.
std::optional<DecodedScalar> scalarAt(std::string_view text, std::size_t offset) {
    // The offset must lie inside the text, as the first byte is read before any length check. The
    // cast matters where char is signed: bytes from 0x80 up would be negative and pass as ASCII.
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[offset + i]); };
    const unsigned char lead = byte(0);
    std::size_t length = 0;
    char32_t scalar = 0;
    if (lead < 0x80) {
        return DecodedScalar{.scalar = lead, .length = 1};
    } else if ((lead & 0xE0) == 0xC0) {
        length = 2;
        scalar = lead & 0x1F;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3;
        scalar = lead & 0x0F;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4;
        scalar = lead & 0x07;
    } else {
        return std::nullopt;
    }
    // A sequence cut off by the end of the text is refused before its missing bytes are read.
    if (offset + length > text.size()) {
        return std::nullopt;
    }
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(i) & 0xC0) != 0x80) {
            return std::nullopt;
        }
        // Each following byte adds six bits. For C2 A0 the lead gives 2, and (2 << 6) | 0x20 is
        // 0xA0, the no-break space.
        scalar = (scalar << 6) | (byte(i) & 0x3F);
    }
    // Indexed by sequence length, this rejects scalars written with more bytes than needed: C0 A0
    // decodes to 0x20 but lies below 0x80, so it is not taken for a space.
    static constexpr char32_t smallest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (scalar < smallest[length] || scalar > 0x10FFFF || (scalar >= 0xD800 && scalar <= 0xDFFF)) {
        return std::nullopt;
    }
    return DecodedScalar{.scalar = scalar, .length = length};
}

// Where the last scalar before `end` starts, when it is well-formed.
std::optional<DecodedScalar> scalarBefore(std::string_view text, std::size_t end,
                                          std::size_t& start) {
    // Steps back over continuation bytes to the nearest lead byte, at most four bytes away.
    for (std::size_t length = 1; length <= 4 && length <= end; ++length) {
        const std::size_t candidate = end - length;
        if ((static_cast<unsigned char>(text[candidate]) & 0xC0) != 0x80) {
            auto decoded = scalarAt(text, candidate);
            // The scalar must end exactly at `end`. For the letter A followed by a stray 0x80, the
            // lead found is A with length 1, not 2, so nothing is returned.
            if (decoded && decoded->length == length) {
                start = candidate;
                return decoded;
            }
            return std::nullopt;
        }
    }
    return std::nullopt;
}

} // namespace

bool isWhitespaceOrNewline(char32_t scalar) {
    switch (scalar) {
    case 0x09:
    case 0x0A:
    case 0x0B:
    case 0x0C:
    case 0x0D:
    case 0x20:
    case 0x85:
    case 0xA0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000:
        return true;
    default:
        // The range stops at U+200A, so the zero width space U+200B is not trimmed.
        return scalar >= 0x2000 && scalar <= 0x200A;
    }
}

std::string trimmingWhitespaceAndNewlines(std::string_view text) {
    std::size_t begin = 0;
    while (begin < text.size()) {
        auto decoded = scalarAt(text, begin);
        if (!decoded || !isWhitespaceOrNewline(decoded->scalar)) {
            break;
        }
        begin += decoded->length;
    }
    std::size_t end = text.size();
    // For text that is all white space, begin has already reached the end, so this loop does not
    // run and the result is empty.
    while (end > begin) {
        std::size_t start = 0;
        auto decoded = scalarBefore(text, end, start);
        if (!decoded || start < begin || !isWhitespaceOrNewline(decoded->scalar)) {
            break;
        }
        end = start;
    }
    return std::string(text.substr(begin, end - begin));
}

} // namespace velvo
