/*
 * Draws a rounded track with either a fill for the known fraction or a sweeping segment. The
 * existence of sweep_ is itself the mode switch: setIndeterminate creates or destroys the timer,
 * paintEvent picks its drawing by it, and the show and hide events run it just while the bar is
 * visible.
 */
#include "library_window/garden_progress_bar.h"

#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cmath>

namespace velvo {

GardenProgressBar::GardenProgressBar(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_TranslucentBackground);
}

void GardenProgressBar::setProgress(double progress) {
    progress_ = progress;
    update();
}

void GardenProgressBar::setIndeterminate(bool indeterminate) {
    if (!indeterminate) {
        // Destroying the timer ends both the ticks and the mode. progress_ is untouched, so the
        // bar returns to the last fraction set.
        sweep_.reset();
        update();
        return;
    }
    if (sweep_) {
        return;
    }
    sweep_ = std::make_unique<QTimer>();
    sweep_->setInterval(40);
    connect(sweep_.get(), &QTimer::timeout, this, [this] {
        // Steps of 0.025 every 40 ms make one pass of 40 ticks, about 1.6 seconds.
        sweepPhase_ = std::fmod(sweepPhase_ + 0.025, 1.0);
        update();
    });
    // A hidden bar leaves the start to showEvent.
    if (isVisible()) {
        sweep_->start();
    }
}

void GardenProgressBar::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (sweep_) {
        sweep_->start();
    }
}

void GardenProgressBar::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    if (sweep_) {
        sweep_->stop();
    }
}

double GardenProgressBar::fillWidth(double barWidth, double progress) {
    // NaN is caught first because clamp's comparisons are false for it and would pass it through.
    const double fraction = std::isnan(progress) ? 0.0 : std::clamp(progress, 0.0, 1.0);
    return barWidth * fraction;
}

void GardenProgressBar::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor track(226, 215, 201);
    track.setAlphaF(0.9f);
    QPainterPath trackPath;
    trackPath.addRoundedRect(QRectF(rect()), 3, 3);
    painter.fillPath(trackPath, track);
    if (sweep_) {
        const double segment = width() * 0.3;
        // At width 100 the segment is 30 wide and moves from -30, just outside the left end,
        // towards 100, just past the right one.
        const double left = -segment + (width() + segment) * sweepPhase_;
        painter.setClipPath(trackPath);
        QPainterPath fillPath;
        fillPath.addRoundedRect(QRectF(left, 0, segment, height()), 3, 3);
        painter.fillPath(fillPath, QColor(243, 166, 66));
        return;
    }
    const double fill = fillWidth(width(), progress_);
    if (fill > 0) {
        QPainterPath fillPath;
        fillPath.addRoundedRect(QRectF(0, 0, fill, height()), 3, 3);
        painter.fillPath(fillPath, QColor(243, 166, 66));
    }
}

} // namespace velvo
