#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

namespace velvo {

// Why an archive is not unpacked (one English sentence for the tool's error line).
class ExtractionRefusal : public std::runtime_error {
public:
    explicit ExtractionRefusal(const std::string& reason) : std::runtime_error(reason) {}
};

// An entry name as it may appear in that line: printable ASCII as is, every other byte as \xNN,
// so the line stays plain text whatever the archive holds.
inline std::string printableName(std::string_view name) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string text = "\"";
    for (char c : name) {
        auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x20 && byte < 0x7F && byte != '\\' && byte != '"') {
            text += c;
        } else {
            text += "\\x";
            text += kHex[byte >> 4];
            text += kHex[byte & 0x0F];
        }
    }
    return text + "\"";
}

} // namespace velvo
