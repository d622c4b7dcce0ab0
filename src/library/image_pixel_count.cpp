#include "library/image_pixel_count.h"

#include "library/pet_budgets.h"
#include "library/pet_pack_import_error.h"

#include <QFile>
#include <QImage>
#include <QImageReader>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace velvo {

std::int64_t validatedImagePixelCount(const std::filesystem::path& file,
                                      const std::string& relativePath, bool decodeImage) {
    // One descriptor for the type test, the header and the decode, so the file that was tested
    // is the file that is read.
    int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) {
        throw PetPackImportError::invalidFrame(relativePath);
    }
    struct stat status {};
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        ::close(fd);
        throw PetPackImportError::invalidFrame(relativePath);
    }
    QFile device;
    if (!device.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        throw PetPackImportError::invalidFrame(relativePath);
    }
    QImageReader reader(&device);
    reader.setAutoTransform(false);
    QSize size = reader.size();
    if (!size.isValid() || size.width() < 1 || size.height() < 1 ||
        size.width() > maximumImageSide || size.height() > maximumImageSide) {
        throw PetPackImportError::invalidFrame(relativePath);
    }
    if (decodeImage && reader.read().isNull()) {
        throw PetPackImportError::invalidFrame(relativePath);
    }
    return static_cast<std::int64_t>(size.width()) * size.height();
}

} // namespace velvo
