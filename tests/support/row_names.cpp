/*
 * Turns a row's index and label into a test name by keeping ASCII letters and digits: index 3 with
 * "a-b c" gives "3_abc".
 */
#include "support/row_names.h"

#include <cctype>

namespace velvo::testing {

std::string rowName(std::size_t index, std::string_view label) {
    std::string name = std::to_string(index) + "_";
    std::size_t kept = 0;
    for (const char c : label) {
        if (kept == 48) {
            break;
        }
        if (std::isalnum(static_cast<unsigned char>(c))) {
            name += c;
            ++kept;
        }
    }
    return name;
}

} // namespace velvo::testing
