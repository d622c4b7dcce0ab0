/*
 * Paints the panel's widgets by hand with QPainter, each from its current size, so a resized
 * widget needs no stored geometry put right. The background, boxes and labels only draw what they
 * were given at construction. The switch and the image button leave presses, checked state and the
 * repaints these cause to QAbstractButton, and read that state while painting. Filled shapes share
 * one rounded-rectangle helper, and strokes are inset by half their width because QPainter centres
 * a pen on its path.
 */
#include "panel/pet_control_views.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <cmath>

namespace velvo {
namespace {

constexpr double panelCornerRadius = 13;

QPainterPath roundedRect(const QRectF& rect, double radius) {
    QPainterPath path;
    path.addRoundedRect(rect, radius, radius);
    return path;
}

} // namespace

QImage powerSymbolImage(int side, QColor color) {
    QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    // All measures are fractions of the side, so the symbol keeps its proportions at any size. For
    // a side of 100 the pen is 11 wide and the ring spans 20 to 88 from the top, which leaves room
    // for half the pen at the bottom edge.
    const double stroke = side * 0.11;
    painter.setPen(QPen(color, stroke, Qt::SolidLine, Qt::RoundCap));
    const double inset = side * 0.16;
    const QRectF ring(inset, inset + side * 0.04, side - 2 * inset, side - 2 * inset);
    // Qt counts angles in sixteenths of a degree, anticlockwise from three o'clock: the ring
    // leaves a gap of 80 degrees at the top for the bar.
    painter.drawArc(ring, 130 * 16, 280 * 16);
    // The bar starts above the ring and ends just short of the middle, passing through the centre
    // of the gap.
    painter.drawLine(QPointF(side / 2.0, side * 0.1), QPointF(side / 2.0, side * 0.48));
    return image;
}

PetControlPanelBackgroundView::PetControlPanelBackgroundView(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_NoSystemBackground);
}

void PetControlPanelBackgroundView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF bounds = rect();
    const QPainterPath card = roundedRect(bounds, panelCornerRadius);
    painter.fillPath(card, panelColor(252, 248, 241));
    // A gradient at −12 degrees: left to right, falling slightly towards the bottom right.
    const double angle = 12.0 * M_PI / 180.0;
    const QPointF center = bounds.center();
    // Half the card's extent measured along the gradient's direction, so the two end colours fall
    // exactly on the top left and bottom right corners. A card of 300 x 400 gives about (293 + 83)
    // / 2 = 188.
    const double reach = (bounds.width() * std::cos(angle) + bounds.height() * std::sin(angle)) / 2;
    const QPointF along(std::cos(angle) * reach, std::sin(angle) * reach);
    QLinearGradient gradient(center - along, center + along);
    gradient.setColorAt(0, panelColor(252, 248, 241));
    gradient.setColorAt(1, panelColor(247, 237, 224));
    painter.fillPath(card, gradient);
    // The border lies inside the card, as a layer's border does.
    const double border = 0.7;
    painter.setPen(QPen(panelColor(218, 205, 189, 0.95), border));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(roundedRect(bounds.adjusted(border / 2, border / 2, -border / 2, -border / 2),
                                 panelCornerRadius - border / 2));
}

PetControlBoxView::PetControlBoxView(PetControlBoxStyle style, QWidget* parent)
    : QWidget(parent), style_(std::move(style)) {
    setAttribute(Qt::WA_NoSystemBackground);
    // Presses pass through to the widget below. Qt applies this to child widgets too, so a control
    // placed inside a box would get no clicks; it has to be a sibling.
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void PetControlBoxView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF bounds = rect();
    painter.fillPath(roundedRect(bounds, style_.radius), style_.fill);
    // The test is needed because Qt draws a pen of width 0 as a one-pixel line, not as nothing.
    if (style_.borderWidth > 0) {
        const double inset = style_.borderWidth / 2;
        painter.setPen(QPen(style_.border, style_.borderWidth));
        painter.setBrush(Qt::NoBrush);
        // The radius shrinks with the inset to keep the border parallel to the fill's edge: radius
        // 6 with a border of 1 gives 5.5. The lower bound keeps a square box from getting a
        // negative radius.
        painter.drawPath(roundedRect(bounds.adjusted(inset, inset, -inset, -inset),
                                     std::max(style_.radius - inset, 0.0)));
    }
}

PetControlLabel::PetControlLabel(QString text, PetControlLabelStyle style, QWidget* parent)
    : QWidget(parent), text_(std::move(text)), style_(std::move(style)) {
    setAttribute(Qt::WA_NoSystemBackground);
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void PetControlLabel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::TextAntialiasing);
    const QFont font = panelFont(style_.fontSize, style_.weight, this);
    painter.setFont(font);
    painter.setPen(style_.color);
    // Only the drawn copy is shortened, at each paint and to the present width; text() still
    // returns the whole string.
    const QString shown = QFontMetricsF(font).elidedText(text_, Qt::ElideRight, width());
    painter.drawText(QRectF(rect()), static_cast<int>(style_.alignment) | Qt::TextSingleLine,
                     shown);
}

PetControlSwitch::PetControlSwitch(QWidget* parent) : QAbstractButton(parent) {
    // Without this a click would not toggle the button, and isChecked() would stay false.
    setCheckable(true);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::NoFocus);
}

void PetControlSwitch::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QSizeF track(26, 15);
    // The track keeps its size and is centred, so a larger widget only gains clickable space
    // around it. At 31 x 18 it starts at (2.5, 1.5).
    const QRectF trackRect(QPointF((width() - track.width()) / 2, (height() - track.height()) / 2),
                           track);
    const double radius = track.height() / 2;
    if (isChecked()) {
        painter.fillPath(roundedRect(trackRect, radius),
                         isDown() ? panelColor(214, 128, 36) : panelColor(232, 145, 47));
    } else {
        painter.fillPath(roundedRect(trackRect, radius),
                         isDown() ? panelColor(0, 0, 0, 0.16) : panelColor(0, 0, 0, 0.1));
        painter.setPen(QPen(panelColor(0, 0, 0, 0.08), 0.5));
        painter.drawPath(roundedRect(trackRect.adjusted(0.25, 0.25, -0.25, -0.25), radius));
    }
    const double knob = track.height() - 2;
    // The knob is 13 wide and keeps a gap of 1 to the track. In a widget 31 wide its left edge is
    // at 3.5 when off and 28.5 - 1 - 13 = 14.5 when on.
    const double knobX = isChecked() ? trackRect.right() - 1 - knob : trackRect.left() + 1;
    const QRectF knobRect(knobX, trackRect.top() + 1, knob, knob);
    // Clears the outline pen of the off state, or the painter's default black one, which would
    // otherwise ring the knob.
    painter.setPen(Qt::NoPen);
    painter.setBrush(panelColor(0, 0, 0, 0.12));
    // The faint shadow goes first, so that the knob covers all but its lower rim.
    painter.drawEllipse(knobRect.translated(0, 0.6));
    painter.setBrush(panelWhite(1));
    painter.drawEllipse(knobRect);
}

PetControlImageButton::PetControlImageButton(QImage image, QWidget* parent)
    : QAbstractButton(parent), image_(std::move(image)) {
    setFocusPolicy(Qt::NoFocus);
    setCursor(Qt::PointingHandCursor);
}

void PetControlImageButton::paintEvent(QPaintEvent*) {
    if (image_.isNull()) {
        return;
    }
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    QSizeF size = image_.size();
    // Only an image too large in either direction is scaled; a smaller one keeps its size and is
    // centred. A 48 x 24 image in a 24 x 24 button becomes 24 x 12, drawn 6 from the top.
    if (size.width() > width() || size.height() > height()) {
        size.scale(QSizeF(this->size()), Qt::KeepAspectRatio);
    }
    const QRectF target(QPointF((width() - size.width()) / 2, (height() - size.height()) / 2),
                        size);
    painter.setOpacity(isDown() ? 0.7 : 1);
    painter.drawImage(target, image_);
}

} // namespace velvo
