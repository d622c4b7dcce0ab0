#pragma once

#include <QFile>
#include <QImage>
#include <filesystem>
#include <memory>
#include <optional>

// Images are opened without following a symbolic link and only when they are regular files;
// EXIF orientation is not applied, so sizes are the stored pixel sizes.

namespace velvo::platform {

struct PixelSize {
    int width = 0, height = 0;
    friend bool operator==(const PixelSize&, const PixelSize&) = default;
};

// The file opened for an image reader only when it is a regular file reached without a final
// symbolic link; the check is made on the open descriptor, so the file cannot be swapped in
// between. None otherwise.
std::unique_ptr<QFile> openRegularImageFile(const std::filesystem::path& file);

// The pixel size from the image's header, without decoding it.
std::optional<PixelSize> imagePixelSize(const std::filesystem::path& file);
// The decoded image in QImage::Format_ARGB32_Premultiplied; a null image on failure.
QImage decodeImage(const std::filesystem::path& file);

} // namespace velvo::platform
