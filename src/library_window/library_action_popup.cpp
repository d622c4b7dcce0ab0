/*
 * A combo box that paints its own closed face and leaves the open list to Qt and a style sheet.
 * Titles are what the user sees, while the action ids travel as item data, which selectedActionID
 * reads and selectAction searches. focusInEvent records how focus arrived so that paintEvent can
 * choose the outline.
 */
#include "library_window/library_action_popup.h"

#include "library_window/library_window_style.h"

#include <QFocusEvent>
#include <QListView>
#include <QPainter>
#include <QPainterPath>

namespace velvo {

LibraryActionPopup::LibraryActionPopup(QWidget* parent) : QComboBox(parent) {
    setFont(library_style::font(13, library_style::FontWeight::medium));
    // A list view, so the style sheet below reaches the items of the open pop-up.
    setView(new QListView(this));
    setCursor(Qt::PointingHandCursor);
    // The closed pop-up is painted below; the style sheet dresses its open list.
    setStyleSheet(QStringLiteral(
        "QComboBox QAbstractItemView { background: rgb(255, 252, 247); color: rgb(82, 60, 49);"
        " border: 1px solid rgb(236, 218, 200); outline: none; padding: 4px;"
        " selection-background-color: rgb(231, 143, 54); selection-color: white; }"
        "QComboBox QAbstractItemView::item { min-height: 26px; padding: 0 6px; }"));
}

void LibraryActionPopup::addAction(const std::string& title, const std::string& actionID) {
    // The id goes into the item's user data, the role that currentData() and findData() use by
    // default, so writing and reading must stay on the same role.
    addItem(QString::fromStdString(title), QString::fromStdString(actionID));
}

std::optional<std::string> LibraryActionPopup::selectedActionID() const {
    // The index is -1 when the box is empty or nothing is selected.
    if (currentIndex() < 0) {
        return std::nullopt;
    }
    const QVariant data = currentData();
    // An item added through QComboBox's own addItem without data holds no string; it gives no id
    // instead of an empty one.
    if (data.typeId() != QMetaType::QString) {
        return std::nullopt;
    }
    return data.toString().toStdString();
}

void LibraryActionPopup::selectAction(const std::string& actionID) {
    const int index = findData(QString::fromStdString(actionID));
    // An unknown id leaves the selection as it was; setting -1 would clear it.
    if (index >= 0) {
        setCurrentIndex(index);
    }
}

void LibraryActionPopup::focusInEvent(QFocusEvent* event) {
    // Set before the base class handles the event, so a repaint it asks for sees the new value.
    // Focus from a mouse click sets it to false.
    keyboardFocus_ = event->reason() == Qt::TabFocusReason ||
                     event->reason() == Qt::BacktabFocusReason ||
                     event->reason() == Qt::ShortcutFocusReason;
    QComboBox::focusInEvent(event);
}

void LibraryActionPopup::paintEvent(QPaintEvent*) {
    using namespace library_style;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (!isEnabled()) {
        // The opacity holds for everything drawn after it, so outline, text and chevron fade
        // together with the fill.
        painter.setOpacity(0.5);
    }
    QPainterPath path;
    // The half-pixel inset keeps the one-pixel outline, which is centred on the path, inside the
    // widget.
    path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
    painter.fillPath(path, white(0.92));
    // The accent outline marks focus reached from the keyboard only, as the buttons do.
    painter.setPen(
        QPen(hasFocus() && keyboardFocus_ ? accent.lighter(125) : QColor(236, 218, 200), 1));
    painter.drawPath(path);
    painter.setFont(font());
    painter.setPen(ink);
    const QRect textArea = rect().adjusted(12, 0, -30, 0);
    painter.drawText(textArea, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                     fontMetrics().elidedText(currentText(), Qt::ElideRight, textArea.width()));
    // A small chevron pointing down.
    const QPointF tip(width() - 16, height() / 2.0 + 2.5);
    QPainterPath chevron;
    // The arms reach 4.5 to either side of the tip, from 20.5 to 11.5 short of the right edge,
    // inside the 30 that textArea leaves free.
    chevron.moveTo(tip + QPointF(-4.5, -4.5));
    chevron.lineTo(tip);
    chevron.lineTo(tip + QPointF(4.5, -4.5));
    painter.setPen(QPen(eyebrow, 1.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(chevron);
}

} // namespace velvo
