// The pet's image view on Qt's offscreen platform: what a new frame repaints, and that the
// frame drawn is the one prepared for its size.
#include "pet/frame_opaque_area.h"
#include "pet/pet_image_view.h"

#include <QApplication>
#include <QPaintEvent>
#include <QPainter>
#include <functional>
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

// A 200 × 200 window filled by a view scaling up or down, shown with a red square's frame.
struct ShownView {
    ShownView() {
        window.resize(200, 200);
        view = new PetImageView(PetImageView::Scaling::proportionallyUpOrDown, &window);
        view->setGeometry(0, 0, 200, 200);
        window.show();
        const QImage first = pictureWithSquare(QRect(10, 10, 20, 20), Qt::red);
        view->setImage(first, frameOpaqueArea(first));
        QApplication::processEvents();
    }

    // What the view repaints for `change`.
    QRegion paintedBy(const std::function<void()>& change) {
        PaintedRegions regions;
        view->installEventFilter(&regions);
        change();
        QApplication::processEvents();
        view->removeEventFilter(&regions);
        return regions.painted;
    }

    QWidget window;
    PetImageView* view = nullptr; // owned by the window
};

TEST(PetImageView, ANewFrameRepaintsOnlyWhereEitherFrameIsVisible) {
    ShownView shown;
    const QRegion painted = shown.paintedBy([&] {
        const QImage second = pictureWithSquare(QRect(50, 10, 20, 20), Qt::blue);
        shown.view->setImage(second, frameOpaqueArea(second));
    });

    // Drawn at twice the picture's size: the squares land on (20, 20) and (100, 20), 40 wide.
    const QRect both = QRect(20, 20, 40, 40).united(QRect(100, 20, 40, 40));
    EXPECT_FALSE(painted.isEmpty());
    EXPECT_TRUE(QRegion(both).contains(painted.boundingRect()))
        << painted.boundingRect().x() << "," << painted.boundingRect().y() << " "
        << painted.boundingRect().width() << "x" << painted.boundingRect().height();

    // What is on screen is the new frame, scaled, and the old square is gone.
    const QImage screen = shown.window.grab().toImage();
    EXPECT_EQ(screen.pixelColor(120, 40), QColor(Qt::blue));
    EXPECT_NE(screen.pixelColor(40, 40), QColor(Qt::red));
    EXPECT_EQ(shown.view->preparedFrames().count(), 2u);
}

TEST(PetImageView, AFrameWithoutAKnownAreaRepaintsTheWholeView) {
    ShownView shown;
    const QRegion painted = shown.paintedBy(
        [&] { shown.view->setImage(pictureWithSquare(QRect(50, 10, 20, 20), Qt::blue)); });
    EXPECT_EQ(painted.boundingRect(), QRect(0, 0, 200, 200));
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
