/*
 * Opens image files and reads either their pixel size or their pixels through QImageReader. Both
 * readers get their device from openRegularImageFile, so the same files are refused for both.
 * Failure shows as an empty result, with no exception or message of its own.
 */
#include "platform/image_source.h"

#include <QFile>
#include <QImageReader>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace velvo::platform {

std::unique_ptr<QFile> openRegularImageFile(const std::filesystem::path& file) {
    // O_NONBLOCK keeps the open from waiting on a FIFO with no writer, which the type check then
    // refuses.
    int fd = ::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) {
        return nullptr;
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        return nullptr;
    }
    auto device = std::make_unique<QFile>();
    // AutoCloseHandle hands the descriptor to the QFile once the open succeeds; until then it has
    // to be closed here.
    if (!device->open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return nullptr;
    }
    return device;
}

std::optional<PixelSize> imagePixelSize(const std::filesystem::path& file) {
    auto device = openRegularImageFile(file);
    if (!device) {
        return std::nullopt;
    }
    QImageReader reader(device.get());
    reader.setAutoTransform(false);
    const QSize size = reader.size();
    // A format whose handler cannot tell the size gives an invalid QSize, which counts as no
    // answer.
    if (!size.isValid() || size.isEmpty()) {
        return std::nullopt;
    }
    return PixelSize{size.width(), size.height()};
}

QImage decodeImage(const std::filesystem::path& file) {
    auto device = openRegularImageFile(file);
    if (!device) {
        return {};
    }
    QImageReader reader(device.get());
    reader.setAutoTransform(false);
    QImage image = reader.read();
    if (image.isNull()) {
        return {};
    }
    // Converting only when needed spares a pass over the pixels already in this layout.
    if (image.format() != QImage::Format_ARGB32_Premultiplied) {
        image.convertTo(QImage::Format_ARGB32_Premultiplied);
    }
    return image;
}

} // namespace velvo::platform
