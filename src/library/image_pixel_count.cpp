#include "library/image_pixel_count.h"

#include "library/pet_budgets.h"
#include "library/pet_pack_import_error.h"
#include "platform/image_source.h"

#include <QImage>
#include <QImageReader>

namespace velvo {

std::int64_t validatedImagePixelCount(const std::filesystem::path& file,
                                      const std::string& relativePath, bool decodeImage) {
    // One descriptor for the type test, the header and the decode, so the file that was tested
    // is the file that is read.
    const std::unique_ptr<QFile> device = platform::openRegularImageFile(file);
    if (!device) {
        throw PetPackImportError::invalidFrame(relativePath);
    }
    QImageReader reader(device.get());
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
