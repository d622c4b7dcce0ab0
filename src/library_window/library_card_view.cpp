/*
 * Paints one rounded, half-transparent panel with a thin lighter edge; the widget has no state of
 * its own, and its translucent background lets what lies behind show through.
 */
#include "library_window/library_card_view.h"

#include "library_window/library_window_style.h"

#include <QPainter>
#include <QPainterPath>

namespace velvo {

LibraryCardView::LibraryCardView(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_TranslucentBackground);
}

void LibraryCardView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Insetting by half the pen's width keeps the edge line from being clipped at the widget's
    // border.
    const QRectF bounds = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath path;
    path.addRoundedRect(bounds, 22, 22);
    painter.fillPath(path, library_style::white(0.78));
    painter.setPen(QPen(library_style::white(0.72), 1));
    painter.drawPath(path);
}

} // namespace velvo
