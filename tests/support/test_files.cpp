#include "support/test_files.h"

#include <QBuffer>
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

std::string undecodablePng() {
    // Noise does not compress, so the cut falls inside the pixel data.
    QImage noise(64, 64, QImage::Format_ARGB32);
    for (int y = 0; y < 64; ++y) {
        for (int x = 0; x < 64; ++x) {
            noise.setPixel(x, y, qRgba(x * 37 % 256, y * 91 % 256, (x * y) % 256, 200));
        }
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    noise.save(&buffer, "PNG");
    return bytes.left(bytes.size() / 2).toStdString();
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
