/*
 * Loops a set of animation frames in a widget, with a timer that exists only while frames are
 * being stepped. Playing stores the frames, shows the first one and hands over to resume(), the
 * one place that makes a timer; each timeout then moves to the next frame that loads. Every
 * picture, looped or still, goes through show(), which stores it, counts it and asks for a
 * repaint. An empty frame interval marks a still, so resuming one does nothing.
 */
#include "library_window/action_preview_view.h"

#include "library_window/preview_timing.h"

#include <QPainter>
#include <QPointer>
#include <cmath>

namespace velvo {

ActionPreviewView::ActionPreviewView(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_NoSystemBackground);
}

ActionPreviewView::~ActionPreviewView() = default;

void ActionPreviewView::play(const LoadedAnimation& animation) {
    // The old timer has to go first: resume() returns early while one exists and would keep the
    // previous animation's interval.
    timer_.reset();
    frames_ = animation;
    frameIndex_ = 0;
    const PreviewPlayPlan plan = previewPlayPlan(animation.fps);
    frameStep_ = plan.step;
    frameInterval_.reset();
    show(animation.image(0));
    if (animation.frameCount() < 2) {
        return;
    }
    frameInterval_ = plan.interval;
    resume();
}

void ActionPreviewView::resume() {
    if (timer_ || !frames_ || frames_->frameCount() < 2 || !frameInterval_) {
        return;
    }
    timer_ = std::make_unique<QTimer>();
    // The interval is kept in seconds, so 0.125 becomes a timeout of 125 ms.
    timer_->setInterval(static_cast<int>(std::lround(*frameInterval_ * 1000)));
    QPointer<ActionPreviewView> weakView(this);
    connect(timer_.get(), &QTimer::timeout, this, [weakView] {
        if (weakView) {
            weakView->tick();
        }
    });
    timer_->start();
}

void ActionPreviewView::pause() {
    timer_.reset();
}

void ActionPreviewView::showFallback(const std::optional<QImage>& image) {
    timer_.reset();
    frames_.reset();
    frameIndex_ = 0;
    frameStep_ = 1;
    frameInterval_.reset();
    show(image.value_or(QImage()));
}

void ActionPreviewView::tick() {
    if (!frames_ || frames_->frameCount() == 0) {
        return;
    }
    const std::size_t count = frames_->frameCount();
    // The search moves a local index, so a round without a loadable frame leaves frameIndex_ on
    // the picture still shown.
    std::size_t index = frameIndex_;
    // Frames that fail to load are passed over; when none but the shown one loads any more,
    // the preview becomes a still.
    for (std::size_t attempt = 0; attempt < count; ++attempt) {
        index = nextPreviewFrameIndex(index, frameStep_, count);
        if (frames_->isBroken(index)) {
            continue;
        }
        QImage picture = frames_->image(index);
        if (picture.isNull()) {
            continue;
        }
        frameIndex_ = index;
        show(picture);
        return;
    }
    timer_.reset();
    // With the interval gone too, a later resume() cannot restart the loop; only play() sets it
    // again.
    frameInterval_.reset();
}

void ActionPreviewView::show(const QImage& image) {
    shown_ = image;
    ++shownFrameCount_;
    update();
}

void ActionPreviewView::paintEvent(QPaintEvent*) {
    if (shown_.isNull()) {
        return;
    }
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QSizeF imageSize = shown_.deviceIndependentSize();
    QSizeF fitted = imageSize.scaled(QSizeF(size()), Qt::KeepAspectRatio);
    // A 100 by 200 picture in a 220 by 250 view is fitted to 125 by 250 and drawn from x 47.5, y
    // 0.
    const QRectF target(QPointF((width() - fitted.width()) / 2, (height() - fitted.height()) / 2),
                        fitted);
    painter.drawImage(target, shown_);
}

} // namespace velvo
