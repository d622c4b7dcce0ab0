// The pet's image view on Qt's offscreen platform: what a new frame repaints, and that the
// frame drawn is the one prepared for its size.
#include "pet/frame_opaque_area.h"
#include "pet/pet_image_view.h"

#include <QApplication>
#include <QPaintEvent>
#include <QPainter>
#include <gtest/gtest.h>

namespace velvo {
namespace {

// A 100 × 100 picture, transparent but for an opaque square.
QImage pictureWithSquare(QRect square, QColor colour) {
    QImage image(100, 100, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.fillRect(square, colour);
    return image;
}

class PaintedRegions : public QObject {
public:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) {
            painted += static_cast<QPaintEvent*>(event)->region();
        }
        return false;
    }
    QRegion painted;
};

TEST(PetImageView, ANewFrameRepaintsOnlyWhereEitherFrameIsVisible) {
    QWidget window;
    window.resize(200, 200);
    auto* view = new PetImageView(PetImageView::Scaling::proportionallyUpOrDown, &window);
    view->setGeometry(0, 0, 200, 200);
    window.show();
    const QImage first = pictureWithSquare(QRect(10, 10, 20, 20), Qt::red);
    view->setImage(first, frameOpaqueArea(first));
    QApplication::processEvents();

    PaintedRegions regions;
    view->installEventFilter(&regions);
    const QImage second = pictureWithSquare(QRect(50, 10, 20, 20), Qt::blue);
    view->setImage(second, frameOpaqueArea(second));
    QApplication::processEvents();
    view->removeEventFilter(&regions);

    // Drawn at twice the picture's size: the squares land on (20, 20) and (100, 20), 40 wide.
    const QRect both = QRect(20, 20, 40, 40).united(QRect(100, 20, 40, 40));
    EXPECT_FALSE(regions.painted.isEmpty());
    EXPECT_TRUE(QRegion(both).contains(regions.painted.boundingRect()))
        << regions.painted.boundingRect().x() << "," << regions.painted.boundingRect().y() << " "
        << regions.painted.boundingRect().width() << "x" << regions.painted.boundingRect().height();

    // What is on screen is the new frame, scaled, and the old square is gone.
    const QImage shown = window.grab().toImage();
    EXPECT_EQ(shown.pixelColor(120, 40), QColor(Qt::blue));
    EXPECT_NE(shown.pixelColor(40, 40), QColor(Qt::red));
    EXPECT_EQ(view->preparedFrames().count(), 2u);
}

TEST(PetImageView, AFrameWithoutAKnownAreaRepaintsTheWholeView) {
    QWidget window;
    window.resize(200, 200);
    auto* view = new PetImageView(PetImageView::Scaling::proportionallyUpOrDown, &window);
    view->setGeometry(0, 0, 200, 200);
    window.show();
    const QImage first = pictureWithSquare(QRect(10, 10, 20, 20), Qt::red);
    view->setImage(first, frameOpaqueArea(first));
    QApplication::processEvents();

    PaintedRegions regions;
    view->installEventFilter(&regions);
    view->setImage(pictureWithSquare(QRect(50, 10, 20, 20), Qt::blue));
    QApplication::processEvents();
    view->removeEventFilter(&regions);
    EXPECT_EQ(regions.painted.boundingRect(), QRect(0, 0, 200, 200));
}

TEST(PetImageView, AMirroredPetIsDrawnAndShapedFacingTheOtherWay) {
    QWidget window;
    window.resize(210, 210);
    auto* view = new PetImageView(PetImageView::Scaling::proportionallyUpOrDown, &window);
    view->setGeometry(5, 5, 200, 200);
    const QImage picture = pictureWithSquare(QRect(10, 10, 20, 20), Qt::red);
    view->setImage(picture, frameOpaqueArea(picture));
    EXPECT_EQ(view->opaqueAreaInParent(), QRegion(QRect(25, 25, 40, 40)));
    view->setMirrored(true);
    // The square's 40 points at 20 from the left now end 20 from the right.
    EXPECT_EQ(view->opaqueAreaInParent(), QRegion(QRect(145, 25, 40, 40)));
    const QImage shown = window.grab().toImage();
    EXPECT_EQ(shown.pixelColor(160, 40), QColor(Qt::red));
    EXPECT_NE(shown.pixelColor(40, 40), QColor(Qt::red));
}

} // namespace
} // namespace velvo
