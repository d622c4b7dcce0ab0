// Small pet-pack pieces built at test time.
#pragma once

#include <QColor>
#include <QImage>
#include <filesystem>
#include <fstream>
#include <string_view>

namespace velvo::testing {

// A PNG of the given size filled with one colour; the folders on the way are created.
inline void writePng(const std::filesystem::path& file, int width, int height,
                     QColor colour = QColor(231, 143, 54)) {
    std::filesystem::create_directories(file.parent_path());
    QImage image(width, height, QImage::Format_ARGB32);
    image.fill(colour);
    if (!image.save(QString::fromStdString(file.string()), "PNG")) {
        throw std::runtime_error("cannot write " + file.string());
    }
}

inline void writeBytes(const std::filesystem::path& file, std::string_view bytes) {
    std::filesystem::create_directories(file.parent_path());
    std::ofstream out(file, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

} // namespace velvo::testing
