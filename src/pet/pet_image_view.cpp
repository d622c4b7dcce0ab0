#include "pet/pet_image_view.h"

#include "pet/frame_opaque_area.h"

#include <QPaintEvent>
#include <QPainter>
#include <QTransform>
#include <algorithm>
#include <cmath>

namespace velvo {

PetImageView::PetImageView(Scaling scaling, QWidget* parent) : QWidget(parent), scaling_(scaling) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setAutoFillBackground(false);
}

void PetImageView::setImage(const QImage& image, std::optional<QRegion> opaqueArea) {
    if (image.isNull() && image_.isNull()) {
        return;
    }
    if (!image.isNull() && image.cacheKey() == image_.cacheKey()) {
        return;
    }
    image_ = image;
    opaqueArea_ = image.isNull() ? std::nullopt : std::move(opaqueArea);
    // Only where the last picture or this one has visible pixels changes on screen; the rest of
    // the window stays as the server has it.
    const QRect before = lastPaintedArea_.value_or(rect());
    update(image_.isNull() ? before : before.united(visibleArea()));
    presentationChanged();
}

QRect PetImageView::visibleArea() {
    if (image_.isNull()) {
        return {};
    }
    const PreparedFrame& frame = preparedFrame();
    const QRect area = frame.opaqueArea ? frame.opaqueArea->boundingRect() : rect();
    return area.translated(static_cast<int>(std::lround(translationX_)),
                           -static_cast<int>(std::lround(translationY_)));
}

void PetImageView::presentationChanged() {
    if (onPresentationChanged) {
        onPresentationChanged();
    }
}

void PetImageView::moveEvent(QMoveEvent* event) {
    QWidget::moveEvent(event);
    presentationChanged();
}

void PetImageView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    presentationChanged();
}

std::optional<QRegion> PetImageView::opaqueAreaInParent() {
    if (!opaqueArea_ || image_.isNull() || !parentWidget()) {
        return std::nullopt;
    }
    const QSize parentSize = parentWidget()->size();
    if (parentSize.isEmpty()) {
        return QRegion();
    }
    const PreparedFrame& frame = preparedFrame();
    if (!frame.opaqueArea) {
        return std::nullopt;
    }
    return frame.opaqueArea
        ->translated(x() + static_cast<int>(std::lround(translationX_)),
                     y() - static_cast<int>(std::lround(translationY_)))
        .intersected(QRect(QPoint(0, 0), parentSize));
}

PreparedFrameKey PetImageView::preparedFrameKey() const {
    const QRectF drawn = drawnImageRect();
    const QPoint topLeft(static_cast<int>(std::lround(drawn.left())),
                         static_cast<int>(std::lround(drawn.top())));
    const QPoint bottomRight(static_cast<int>(std::lround(drawn.right())),
                             static_cast<int>(std::lround(drawn.bottom())));
    return {.source = image_.cacheKey(),
            .drawnRect =
                QRect(topLeft, QSize(bottomRight.x() - topLeft.x(), bottomRight.y() - topLeft.y())),
            .viewSize = size(),
            .devicePixelRatio = devicePixelRatioF(),
            .facing = mirrored_ ? PreparedFrameFacing::mirrored : PreparedFrameFacing::asDrawn};
}

const PreparedFrame& PetImageView::preparedFrame() {
    const PreparedFrameKey key = preparedFrameKey();
    if (const PreparedFrame* found = prepared_.find(key)) {
        return *found;
    }
    PreparedFrame frame = prepareFrame(image_, key);
    if (opaqueArea_) {
        frame.opaqueArea = opaqueAreaInView(*opaqueArea_);
    }
    return prepared_.insert(key, std::move(frame));
}

QRegion PetImageView::opaqueAreaInView(const QRegion& pictureArea) const {
    if (size().isEmpty()) {
        return {};
    }
    // From the picture's pixels to the view's points, as the picture is drawn.
    const QRectF drawn = drawnImageRect();
    QTransform transform;
    if (mirrored_) {
        transform.translate(width(), 0);
        transform.scale(-1, 1);
    }
    transform.translate(drawn.x(), drawn.y());
    transform.scale(drawn.width() / image_.width(), drawn.height() / image_.height());
    // Drawn into a mask of the view's size, which also clips it to the view.
    QImage mask(size(), QImage::Format_Alpha8);
    mask.fill(0);
    {
        QPainter painter(&mask);
        painter.setTransform(transform);
        for (const QRect& rect : pictureArea) {
            painter.fillRect(rect, QColor(0, 0, 0, 255));
        }
    }
    return frameOpaqueArea(mask);
}

void PetImageView::forgetPreparedFramesButTheShownOne() {
    prepared_.keepOnlySource(image_.cacheKey());
}

void PetImageView::setOpacity(double opacity) {
    opacity = std::clamp(opacity, 0.0, 1.0);
    if (opacity != opacity_) {
        opacity_ = opacity;
        update();
    }
}

void PetImageView::setMirrored(bool mirrored) {
    if (mirrored != mirrored_) {
        mirrored_ = mirrored;
        update();
        presentationChanged();
    }
}

void PetImageView::setTranslation(double x, double y) {
    if (x != translationX_ || y != translationY_) {
        translationX_ = x;
        translationY_ = y;
        update();
        presentationChanged();
    }
}

void PetImageView::resetTransform() {
    setMirrored(false);
    setTranslation(0, 0);
}

QRectF PetImageView::drawnImageRect() const {
    const QRectF bounds = rect();
    if (image_.isNull() || scaling_ == Scaling::axesIndependently) {
        return bounds;
    }
    const QSizeF size = image_.deviceIndependentSize();
    if (size.width() <= 0 || size.height() <= 0) {
        return {};
    }
    const double scale = std::min(bounds.width() / size.width(), bounds.height() / size.height());
    const QSizeF drawn(size.width() * scale, size.height() * scale);
    return QRectF(bounds.center().x() - drawn.width() / 2, bounds.center().y() - drawn.height() / 2,
                  drawn.width(), drawn.height());
}

void PetImageView::paintEvent(QPaintEvent*) {
    if (image_.isNull() || opacity_ <= 0) {
        lastPaintedArea_ = QRect();
        return;
    }
    // Scaled and mirrored once per frame and size: a paint only copies it.
    const PreparedFrame& frame = preparedFrame();
    QPainter painter(this);
    painter.setOpacity(opacity_);
    // Points are y-up, Qt is y-down.
    painter.translate(std::lround(translationX_), -std::lround(translationY_));
    painter.drawImage(frame.origin, frame.image);
    lastPaintedArea_ = visibleArea();
}

} // namespace velvo
