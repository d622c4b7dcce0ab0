#include "pet/frame_opaque_area.h"

#include <QPainter>
#include <gtest/gtest.h>

namespace velvo {
namespace {

TEST(FrameOpaqueArea, IsWhereAlphaIsNotZero) {
    QImage image(20, 10, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.fillRect(QRect(2, 1, 3, 4), QColor(255, 0, 0));
    painter.fillRect(QRect(10, 1, 5, 4), QColor(0, 0, 255, 1)); // nearly transparent still counts
    painter.fillRect(QRect(0, 7, 20, 1), QColor(0, 255, 0));
    painter.end();

    const QRegion area = frameOpaqueArea(image);
    QRegion expected;
    expected += QRect(2, 1, 3, 4);
    expected += QRect(10, 1, 5, 4);
    expected += QRect(0, 7, 20, 1);
    EXPECT_EQ(area, expected);
    // Equal rows share one band: two rectangles for rows 1 to 4, one for row 7.
    EXPECT_EQ(area.rectCount(), 3);
}

TEST(FrameOpaqueArea, ImagesWithoutAlphaAreWholeAndNullImagesEmpty) {
    QImage opaque(8, 6, QImage::Format_RGB32);
    opaque.fill(Qt::black);
    EXPECT_EQ(frameOpaqueArea(opaque), QRegion(0, 0, 8, 6));
    QImage clear(8, 6, QImage::Format_ARGB32);
    clear.fill(Qt::transparent);
    EXPECT_TRUE(frameOpaqueArea(clear).isEmpty());
    EXPECT_TRUE(frameOpaqueArea(QImage()).isEmpty());
    // Other formats are read through their alpha too.
    QImage indexed = QImage(4, 4, QImage::Format_ARGB32).convertToFormat(QImage::Format_Indexed8);
    EXPECT_NO_THROW(frameOpaqueArea(indexed));
}

} // namespace
} // namespace velvo
