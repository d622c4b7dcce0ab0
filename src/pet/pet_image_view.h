// An image view of the pet window: the pet's current frame or the scene picture. It draws only
// when its picture, opacity, transform or size changes, each time copying the picture prepared
// for that size (scaled once), and lets pointer events through to the pet view beneath.
#pragma once

#include "pet/prepared_frame_cache.h"

#include <QImage>
#include <QRegion>
#include <QWidget>
#include <functional>
#include <optional>

namespace velvo {

class PetImageView : public QWidget {
    Q_OBJECT
public:
    enum class Scaling {
        // Fitted inside the bounds keeping the aspect ratio, centred (the pet).
        proportionallyUpOrDown,
        // Stretched to fill both axes (the scene).
        axesIndependently,
    };

    PetImageView(Scaling scaling, QWidget* parent);

    // `opaqueArea`: the part of the picture that is not fully transparent, in its pixels; none
    // when not known.
    void setImage(const QImage& image, std::optional<QRegion> opaqueArea = std::nullopt);
    const QImage& image() const { return image_; }
    void setOpacity(double opacity);
    double opacity() const { return opacity_; }

    // The picture's transform, as a layer would hold it: a horizontal mirror about the view's
    // centre and a translation in whole points (y up).
    void setMirrored(bool mirrored);
    bool isMirrored() const { return mirrored_; }
    void setTranslation(double x, double y);
    double translationX() const { return translationX_; }
    double translationY() const { return translationY_; }
    void resetTransform();

    // Where the picture lands inside the bounds (before the transform), in Qt's coordinates.
    QRectF drawnImageRect() const;
    // The opaque area of the picture as drawn, in the parent's pixels; none when the picture's
    // area is not known.
    std::optional<QRegion> opaqueAreaInParent();
    // Lets the prepared pictures of earlier frames go (another action starts), keeping the
    // shown one.
    void forgetPreparedFramesButTheShownOne();
    const PreparedFrameCache& preparedFrames() const { return prepared_; }
    // Called after the picture, its transform or the view's geometry changed.
    std::function<void()> onPresentationChanged;

protected:
    void paintEvent(QPaintEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    Scaling scaling_;
    void presentationChanged();
    PreparedFrameKey preparedFrameKey() const;
    const PreparedFrame& preparedFrame();
    // Where the picture has visible pixels as drawn now, in the view's points.
    QRect visibleArea();
    // The picture's opaque area (in its pixels) as drawn now, in the view's points.
    QRegion opaqueAreaInView(const QRegion& pictureArea) const;

    QImage image_;
    std::optional<QRegion> opaqueArea_;
    double opacity_ = 1;
    bool mirrored_ = false;
    double translationX_ = 0;
    double translationY_ = 0;
    PreparedFrameCache prepared_;
    // What the last paint put on screen (none: not known, count the whole view).
    std::optional<QRect> lastPaintedArea_;
};

} // namespace velvo
