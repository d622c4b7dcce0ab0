#include "pet/pet_image_view.h"

#include <QPaintEvent>
#include <QPainter>
#include <algorithm>

namespace velvo {

PetImageView::PetImageView(Scaling scaling, QWidget* parent) : QWidget(parent), scaling_(scaling) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setAutoFillBackground(false);
}

void PetImageView::setImage(const QImage& image) {
    if (image.isNull() && image_.isNull()) {
        return;
    }
    if (!image.isNull() && image.cacheKey() == image_.cacheKey()) {
        return;
    }
    image_ = image;
    update();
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
    }
}

void PetImageView::setTranslation(double x, double y) {
    if (x != translationX_ || y != translationY_) {
        translationX_ = x;
        translationY_ = y;
        update();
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
