#include "pet/pet_image_view.h"

#include "pet/frame_opaque_area.h"

#include <QPaintEvent>
#include <QPainter>
#include <QTransform>
#include <algorithm>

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
    update();
    presentationChanged();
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

std::optional<QRegion> PetImageView::opaqueAreaInParent() const {
    if (!opaqueArea_ || image_.isNull() || !parentWidget()) {
        return std::nullopt;
    }
    const QSize parentSize = parentWidget()->size();
    if (parentSize.isEmpty()) {
        return QRegion();
    }
    // The same transform as the painting, from the picture's pixels to the parent's.
    const QRectF drawn = drawnImageRect();
    QTransform transform;
    transform.translate(x() + translationX_, y() - translationY_);
    if (mirrored_) {
        transform.translate(width(), 0);
        transform.scale(-1, 1);
    }
    transform.translate(drawn.x(), drawn.y());
    transform.scale(drawn.width() / image_.width(), drawn.height() / image_.height());
    // Drawn into a mask of the parent's size, which also clips it to the parent.
    QImage mask(parentSize, QImage::Format_Alpha8);
    mask.fill(0);
    {
        QPainter painter(&mask);
        painter.setTransform(transform);
        for (const QRect& rect : *opaqueArea_) {
            painter.fillRect(rect, QColor(0, 0, 0, 255));
        }
    }
    return frameOpaqueArea(mask);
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
        return;
    }
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.setOpacity(opacity_);
    // Points are y-up, Qt is y-down.
    painter.translate(translationX_, -translationY_);
    if (mirrored_) {
        painter.translate(width(), 0);
        painter.scale(-1, 1);
    }
    painter.drawImage(drawnImageRect(), image_);
}

} // namespace velvo
