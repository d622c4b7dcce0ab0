/*
 * Checks and walks UTF-8 text one scalar at a time. Both public functions rest on decode(), which
 * reports malformed bytes as length 0: isValidUtf8() stops there, while nextUtf8Scalar()
 * substitutes a replacement and goes on.
 */
#include "platform/utf8.h"

namespace velvo::platform {

namespace {

constexpr char32_t kReplacement = 0xFFFD;

// Decodes one scalar; returns its length in bytes, or 0 when the bytes at `position` are not
// well-formed UTF-8.
std::size_t decode(std::string_view text, std::size_t position, char32_t& scalar) {
    // Unsigned, because a plain char may be negative and would fail the range tests below.
    auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    unsigned char lead = byte(position);
    if (lead < 0x80) {
        scalar = lead;
        return 1;
    }
    std::size_t length;
    char32_t value;
    // C0 and C1 are left out: they could only begin overlong forms of ASCII.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        value = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        value = lead & 0x0F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        value = lead & 0x07;
    } else {
        return 0;
    }
    if (text.size() - position < length) {
        return 0;
    }
    for (std::size_t k = 1; k < length; ++k) {
        unsigned char next = byte(position + k);
        if ((next & 0xC0) != 0x80) {
            return 0;
        }
        // Each continuation byte adds six bits: C3 A9 gives 3, then (3 << 6) | 0x29 = 0xE9.
        value = (value << 6) | (next & 0x3F);
    }
    // E0 80 AF gives 0x2F, an overlong form; ED A0 80 gives the surrogate 0xD800.
    if (length == 3 && (value < 0x800 || (value >= 0xD800 && value <= 0xDFFF))) {
        return 0;
    }
    if (length == 4 && (value < 0x10000 || value > 0x10FFFF)) {
        return 0;
    }
    scalar = value;
    return length;
}

} // namespace

bool isValidUtf8(std::string_view text) {
    std::size_t position = 0;
    while (position < text.size()) {
        char32_t scalar;
        std::size_t length = decode(text, position, scalar);
        if (length == 0) {
            return false;
        }
        position += length;
    }
    return true;
}

// The caller keeps `position` below text.size(). E2 82 41 yields U+FFFD twice, then 'A', as only
// one byte is skipped each time.
char32_t nextUtf8Scalar(std::string_view text, std::size_t& position) {
    char32_t scalar;
    std::size_t length = decode(text, position, scalar);
    if (length == 0) {
        ++position;
        return kReplacement;
    }
    position += length;
    return scalar;
}

} // namespace velvo::platform
