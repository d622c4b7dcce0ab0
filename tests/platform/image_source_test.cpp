/*
 * Checks reading a picture's pixel size and its pixels from a file. The fixture paints small PNGs
 * into a temporary folder, and the tests pass their paths to imagePixelSize and decodeImage. The
 * two are checked side by side because they can differ: a file cut off after its header still has
 * a size but no pixels, while a path that is not a regular image file gives neither.
 */
#include "platform/files.h"
#include "platform/image_source.h"

#include <QImage>
#include <fstream>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace velvo::platform {
namespace {

namespace fs = std::filesystem;

class ImageSourceTest : public ::testing::Test {
protected:
    PrivateTemporaryDirectory folder{"velvo-image-test-"};

    fs::path makePng(const std::string& name, int width, int height) {
        QImage image(width, height, QImage::Format_ARGB32);
        image.fill(QColor(200, 100, 50, 128));
        // One opaque pixel among half-transparent ones: premultiplying leaves it unchanged, so it
        // can be compared exactly.
        image.setPixelColor(0, 0, QColor(255, 0, 0, 255));
        const fs::path file = folder.path() / name;
        EXPECT_TRUE(image.save(QString::fromStdString(file.string()), "PNG"));
        return file;
    }
};

TEST_F(ImageSourceTest, SizeAndDecode) {
    const fs::path png = makePng("frame.png", 37, 23);
    EXPECT_EQ(imagePixelSize(png), (PixelSize{37, 23}));

    const QImage image = decodeImage(png);
    ASSERT_FALSE(image.isNull());
    EXPECT_EQ(image.format(), QImage::Format_ARGB32_Premultiplied);
    EXPECT_EQ(image.size(), QSize(37, 23));
    EXPECT_EQ(image.pixel(0, 0), qRgba(255, 0, 0, 255));
    // Half-transparent pixels are stored premultiplied.
    const QRgb half = reinterpret_cast<const QRgb*>(image.constScanLine(1))[1];
    EXPECT_EQ(qAlpha(half), 128);
    // 200 * 128 / 255 is 100 in whole numbers; the tolerance of 1 allows for either way of
    // rounding.
    EXPECT_NEAR(qRed(half), 200 * 128 / 255, 1);
}

TEST_F(ImageSourceTest, SizeComesFromTheHeaderWithoutDecoding) {
    // A PNG cut short after its header: the size is known, the pixels are not there.
    const fs::path whole = makePng("whole.png", 300, 200);
    const std::string bytes = readRegularFile(whole, 1 << 20).value();
    const fs::path truncated = folder.path() / "truncated.png";
    const auto data = bytes.find("IDAT");
    ASSERT_NE(data, std::string::npos);
    // Keeps the 4 bytes of the chunk name and 16 bytes after it, far too few for 300 by 200
    // pixels.
    std::ofstream(truncated, std::ios::binary) << bytes.substr(0, data + 4 + 16);
    EXPECT_EQ(imagePixelSize(truncated), (PixelSize{300, 200}));
    EXPECT_TRUE(decodeImage(truncated).isNull());
}

TEST_F(ImageSourceTest, RefusesWhatIsNotARegularImageFile) {
    const fs::path png = makePng("real.png", 4, 4);
    // The link leads to a valid PNG, so only its being a link can get it refused.
    fs::create_symlink(png, folder.path() / "link.png");
    fs::create_directory(folder.path() / "dir.png");
    // A plain blocking open of a FIFO waits for a writer, and none ever comes here, so such a
    // reader would hang the test.
    ASSERT_EQ(::mkfifo((folder.path() / "fifo.png").c_str(), 0600), 0);
    std::ofstream(folder.path() / "text.png") << "not an image at all";
    std::ofstream(folder.path() / "empty.png");
    for (const char* name :
         {"link.png", "dir.png", "fifo.png", "text.png", "empty.png", "missing.png"}) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(imagePixelSize(folder.path() / name).has_value());
        EXPECT_TRUE(decodeImage(folder.path() / name).isNull());
    }
}

TEST_F(ImageSourceTest, OtherFormatsConvertToPremultiplied) {
    QImage gray(5, 6, QImage::Format_Grayscale8);
    gray.fill(77);
    const fs::path file = folder.path() / "gray.png";
    ASSERT_TRUE(gray.save(QString::fromStdString(file.string()), "PNG"));
    const QImage decoded = decodeImage(file);
    ASSERT_FALSE(decoded.isNull());
    EXPECT_EQ(decoded.format(), QImage::Format_ARGB32_Premultiplied);
    // qRgb sets alpha to 255, so premultiplying leaves the gray value at 77.
    EXPECT_EQ(decoded.pixel(2, 2), qRgb(77, 77, 77));
}

} // namespace
} // namespace velvo::platform
