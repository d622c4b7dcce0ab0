/*
 * Paints the window's backdrop back to front: gradient, circle, then card shadows, which the child
 * cards then cover. gradientEnds supplies the gradient's two ends, and addCardShadow fills the
 * list that paintEvent walks. A left press that reaches the background hands the window's move
 * over to the window system.
 */
#include "library_window/garden_background_view.h"

#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QWindow>
#include <algorithm>
#include <cmath>
#include <numbers>

namespace velvo {

// Projects the four corners onto the gradient's direction, measured from the centre, and places
// the ends at the lowest and highest projection. For a 100 x 100 rectangle at 0 degrees these are
// -50 and 50, the middles of the left and right edges.
std::pair<QPointF, QPointF> gradientEnds(const QRectF& bounds, double degrees) {
    const double radians = degrees * std::numbers::pi / 180;
    // y down on screen: a negative design angle points down and to the right.
    const QPointF direction(std::cos(radians), -std::sin(radians));
    const QPointF centre = bounds.center();
    double lowest = 0;
    double highest = 0;
    for (const QPointF& corner :
         {bounds.topLeft(), bounds.topRight(), bounds.bottomLeft(), bounds.bottomRight()}) {
        const QPointF offset = corner - centre;
        const double along = offset.x() * direction.x() + offset.y() * direction.y();
        lowest = std::min(lowest, along);
        highest = std::max(highest, along);
    }
    return {centre + direction * lowest, centre + direction * highest};
}

GardenBackgroundView::GardenBackgroundView(QWidget* parent) : QWidget(parent) {
    // Qt does not erase behind an opaque widget, so paintEvent must cover the whole region itself,
    // as the gradient fill does.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void GardenBackgroundView::mousePressEvent(QMouseEvent* event) {
    // windowHandle() is null until the window has its native handle; the press then goes to the
    // base class.
    if (event->button() == Qt::LeftButton && window()->windowHandle()) {
        window()->windowHandle()->startSystemMove();
        event->accept();
        return;
    }
    QWidget::mousePressEvent(event);
}

void GardenBackgroundView::addCardShadow(QWidget* card) {
    // The QPointer turns null when the card is destroyed; the entry stays and paintEvent skips it.
    shadowedCards_.emplace_back(card);
}

void GardenBackgroundView::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    painter.setClipRegion(event->region());
    const QRectF bounds = rect();
    const auto [start, end] = gradientEnds(bounds, -22);
    QLinearGradient gradient(start, end);
    gradient.setColorAt(0, QColor(250, 244, 235));
    gradient.setColorAt(1, QColor(239, 226, 211));
    painter.fillRect(bounds, gradient);

    painter.setRenderHint(QPainter::Antialiasing);
    // At 800 x 500 the circle's top is 500 - 60 - 496 = -56 and its right edge 416 + 496 = 912, so
    // it runs off both edges.
    const double w = bounds.width();
    const double h = bounds.height();
    // The circle's place in the design (y up), (0.52 W, 0.12 H, 0.62 W, 0.62 W).
    const QRectF circle(0.52 * w, h - 0.12 * h - 0.62 * w, 0.62 * w, 0.62 * w);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(255, 255, 255, static_cast<int>(std::lround(0.24 * 255))));
    painter.drawEllipse(circle);

    // A soft shadow 14 points wide, 3 points below each card, black at 8 % at its core.
    for (const QPointer<QWidget>& card : shadowedCards_) {
        if (!card || !card->isVisible()) {
            continue;
        }
        // geometry() is in the parent's coordinates, so a card must be a direct child of this view
        // for its shadow to line up.
        const QRectF base = QRectF(card->geometry()).translated(0, 3);
        constexpr int steps = 14;
        // The layers overlap and add up towards the card. Step 14 has weight 1/15 and is barely
        // visible; step 1 has 14/15, an alpha of about 0.022.
        for (int step = steps; step >= 1; --step) {
            const double spread = step;
            const double weight = 1.0 - static_cast<double>(step) / (steps + 1);
            QColor shade(0, 0, 0);
            shade.setAlphaF(static_cast<float>(0.08 * weight * weight / 3.2));
            QPainterPath path;
            path.addRoundedRect(base.adjusted(-spread / 2, -spread / 2, spread / 2, spread / 2),
                                22 + spread / 2, 22 + spread / 2);
            painter.fillPath(path, shade);
        }
    }
}

} // namespace velvo
