#include "support/test_files.h"

#include <QImage>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace velvo::testing {

namespace fs = std::filesystem;

void writePng(const fs::path& file, int width, int height, QColor colour) {
    fs::create_directories(file.parent_path());
    QImage image(width, height, QImage::Format_ARGB32);
    image.fill(colour);
    if (!image.save(QString::fromStdString(file.string()), "PNG")) {
        throw std::runtime_error("cannot write " + file.string());
    }
}

void writeBytes(const fs::path& file, std::string_view bytes) {
    fs::create_directories(file.parent_path());
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) {
        throw std::runtime_error("cannot write " + file.string());
    }
}

std::string readBytes(const fs::path& file) {
    // A folder or a missing file reads as empty instead of throwing, so a test can poll for a
    // file another process is about to write.
    std::ifstream in(file, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

void writeJson(const fs::path& file, const nlohmann::json& value) {
    writeBytes(file, value.dump(2));
}

nlohmann::json readJson(const fs::path& file) {
    return nlohmann::json::parse(readBytes(file));
}

} // namespace velvo::testing
