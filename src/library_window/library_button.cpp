/*
 * Replaces the native look of a push button with its own painting, while clicks, the pressed state
 * and enabling stay with QPushButton. The event handlers keep two flags, hover and keyboard focus,
 * which paintEvent combines with the style and the button's state to choose fill, ring and title
 * color.
 */
#include "library_window/library_button.h"

#include "library_window/library_window_style.h"

#include <QFocusEvent>
#include <QPainter>
#include <QPainterPath>

namespace velvo {

LibraryButton::LibraryButton(const QString& title, LibraryButtonStyle style, QWidget* parent)
    : QPushButton(title, parent), style_(style) {
    setFont(library_style::font(13, library_style::FontWeight::semibold));
    setCursor(Qt::PointingHandCursor);
    setFlat(true);
    // Tab reaches the button but a click does not focus it, so clicking leaves the focus where it
    // was.
    setFocusPolicy(Qt::TabFocus);
}

void LibraryButton::enterEvent(QEnterEvent* event) {
    hovered_ = true;
    // paintEvent reads hovered_, so a change needs a repaint to become visible.
    update();
    QPushButton::enterEvent(event);
}

void LibraryButton::leaveEvent(QEvent* event) {
    hovered_ = false;
    update();
    QPushButton::leaveEvent(event);
}

void LibraryButton::focusInEvent(QFocusEvent* event) {
    keyboardFocus_ = event->reason() == Qt::TabFocusReason ||
                     event->reason() == Qt::BacktabFocusReason ||
                     event->reason() == Qt::ShortcutFocusReason;
    QPushButton::focusInEvent(event);
}

void LibraryButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (!isEnabled()) {
        painter.setOpacity(0.45);
    }
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
    const bool accent = style_ == LibraryButtonStyle::accent;
    QColor fill = accent ? library_style::accent : library_style::white(0.86);
    // Pressed is tested before hovered, since a button held down with the mouse is usually both. A
    // disabled button keeps its base fill in either case.
    if (isEnabled() && isDown()) {
        fill = accent ? fill.darker(112) : QColor(246, 236, 226);
    } else if (isEnabled() && hovered_) {
        fill = accent ? fill.lighter(106) : library_style::white(0.97);
    }
    painter.fillPath(path, fill);
    // The ring only for focus reached from the keyboard: a window that just opened shows its
    // buttons plain.
    if (hasFocus() && keyboardFocus_) {
        painter.setPen(QPen(library_style::accent.lighter(130), 2));
        painter.drawPath(path);
    }
    // Sets the pen anew, as the ring may have left its own behind.
    painter.setPen(accent ? QColor(Qt::white) : library_style::ink);
    painter.setFont(font());
    painter.drawText(rect(), Qt::AlignCenter | Qt::TextSingleLine,
                     fontMetrics().elidedText(text(), Qt::ElideRight, width() - 12));
}

} // namespace velvo
