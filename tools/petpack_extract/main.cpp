// velvo-petpack-extract -x -k <archive> <destination>
//
// Unpacks a .petpack (zip) archive into an existing folder under the pet-pack rules. Exit
// status 0 on success; 1 with one line on standard error when the archive is refused or cannot
// be unpacked; 2 on a wrong command line.
#include "extraction_refusal.h"
#include "petpack_extractor.h"

#include <clocale>
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>

namespace {

// The refusal line stays one line of plain ASCII, whatever a library message holds.
void report(const char* reason) {
    std::string line = "velvo-petpack-extract: ";
    for (const char* c = reason; *c != '\0'; ++c) {
        auto byte = static_cast<unsigned char>(*c);
        line += byte >= 0x20 && byte < 0x7F ? *c : ' ';
    }
    while (line.back() == ' ') {
        line.pop_back();
    }
    line += '\n';
    std::fputs(line.c_str(), stderr);
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 5 || std::strcmp(argv[1], "-x") != 0 || std::strcmp(argv[2], "-k") != 0) {
        std::fputs("usage: velvo-petpack-extract -x -k <archive> <destination>\n", stderr);
        return 2;
    }
    // Entry names reach libarchive's conversions as UTF-8 whatever locale the caller set.
    if (std::setlocale(LC_ALL, "C.UTF-8") == nullptr) {
        std::setlocale(LC_ALL, "C");
    }
    try {
        velvo::extractPetPackArchive(argv[3], argv[4]);
    } catch (const velvo::ExtractionRefusal& refusal) {
        report(refusal.what());
        return 1;
    } catch (const std::exception& error) {
        report(error.what());
        return 1;
    }
    return 0;
}
