/*
 * Paints the panel's buttons by hand, laying each out from its current size. A paintEvent prepares
 * the painter, draws the background, then the icon or picture, and adds the title through a shared
 * helper. Hover changes request a repaint themselves; selectedStyle is a plain field, so whoever
 * changes it must call update() for the change to show.
 */
#include "panel/pet_control_buttons.h"

#include "panel/pet_control_icon_store.h"

#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cmath>

namespace velvo {
namespace {

QPainterPath roundedRect(const QRectF& rect, double radius) {
    QPainterPath path;
    path.addRoundedRect(rect, radius, radius);
    return path;
}

// Cuts a title wider than rect with an ellipsis, measured in the same font it is drawn in. Text is
// aligned to the top, so the caller's rect sets its vertical place. The painter keeps the new font
// and pen afterwards.
void drawCenteredTitle(QPainter& painter, const QRectF& rect, const QString& title,
                       const QFont& font, const QColor& color) {
    painter.setFont(font);
    painter.setPen(color);
    const QString shown = QFontMetricsF(font).elidedText(title, Qt::ElideRight, rect.width());
    painter.drawText(rect, Qt::AlignHCenter | Qt::AlignTop | Qt::TextSingleLine, shown);
}

void prepare(QPainter& painter) {
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
}

} // namespace

PetControlTileButton::PetControlTileButton(QWidget* parent) : QAbstractButton(parent) {
    setFocusPolicy(Qt::NoFocus);
    setAttribute(Qt::WA_Hover);
}

// Repaints only on a real change. Being public, it also lets the look be set without a pointer
// event.
void PetControlTileButton::setHovered(bool hovered) {
    if (hovered_ != hovered) {
        hovered_ = hovered;
        update();
    }
}

void PetControlTileButton::enterEvent(QEnterEvent* event) {
    QAbstractButton::enterEvent(event);
    setHovered(true);
}

void PetControlTileButton::leaveEvent(QEvent* event) {
    QAbstractButton::leaveEvent(event);
    setHovered(false);
}

void PetControlTileButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    prepare(painter);
    const double w = width();
    const double h = height();
    const bool highlighted = selectedStyle || hovered_;
    // Half a pixel of inset keeps the 0.7-wide outline inside the widget, whose edge would
    // otherwise cut it.
    const QPainterPath frame = roundedRect(QRectF(0.5, 0.5, w - 1, h - 1), 6);
    painter.fillPath(frame, highlighted ? panelColor(255, 232, 207) : panelWhite(0.72));
    painter.setPen(
        QPen(highlighted ? panelColor(240, 158, 81, 0.72) : panelColor(224, 209, 191, 0.9), 0.7));
    painter.drawPath(frame);
    if (image_) {
        // The icon takes 44% of the height, up to 15: a height of 30 gives 13.2, while 40 would
        // give 17.6 and is held at 15.
        const double side = std::min(h * 0.44, 15.0);
        painter.drawImage(QRectF((w - side) / 2, 3, side, side), *image_);
    }
    drawCenteredTitle(painter, QRectF(2, h - 13, w - 4, 11), text(),
                      panelFont(fontSize, PanelFontWeight::medium, this), panelColor(91, 69, 56));
}

PetControlTabButton::PetControlTabButton(const QString& title, QWidget* parent)
    : QAbstractButton(parent) {
    setText(title);
    setFocusPolicy(Qt::NoFocus);
}

void PetControlTabButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    prepare(painter);
    const double w = width();
    if (selectedStyle) {
        painter.fillPath(roundedRect(QRectF(rect()).adjusted(1.5, 1.5, -1.5, -1.5), 5),
                         panelColor(232, 145, 47));
    }
    drawCenteredTitle(painter, QRectF(0, 5, w, 12), text(),
                      panelFont(9.2, PanelFontWeight::medium, this),
                      selectedStyle ? panelWhite(1) : panelColor(91, 74, 62));
}

PetControlFooterButton::PetControlFooterButton(const QString& title, std::optional<QImage> icon,
                                               FooterButtonLayout layout, QWidget* parent)
    : QAbstractButton(parent), layout_(layout), icon_(std::move(icon)) {
    setText(title);
    setFocusPolicy(Qt::NoFocus);
}

void PetControlFooterButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    prepare(painter);
    const double w = width();
    const double h = height();
    painter.fillPath(roundedRect(QRectF(rect()), 5), panelWhite(isDown() ? 0.7 : 0.48));
    if (icon_) {
        // Alone, the icon is centered: a width of 31 puts it at 10. Beside a title it spans 6 to
        // 17, clear of the title's start at 20.
        const double x = layout_ == FooterButtonLayout::iconOnly ? (w - 11) / 2 : 6;
        painter.drawImage(QRectF(x, (h - 11) / 2, 11, 11), *icon_);
    }
    // The title remains the button's text but is not drawn.
    if (layout_ == FooterButtonLayout::iconOnly) {
        return;
    }
    const QFont font = panelFont(fontSize, PanelFontWeight::medium, this);
    const QFontMetricsF metrics(font);
    // Rounding the line height up leaves room for the glyphs, and rounding the top down starts the
    // line on a whole pixel: h 24 and a line of 11 give a top of 6. Margins of 20 on both sides
    // keep the title centered on the whole button.
    const double lineHeight = std::ceil(metrics.ascent() + metrics.descent());
    drawCenteredTitle(painter, QRectF(20, std::floor((h - lineHeight) / 2), w - 40, lineHeight),
                      text(), font, panelColor(92, 69, 56));
}

PetControlSceneButton::PetControlSceneButton(std::optional<QImage> preview, QWidget* parent)
    : QAbstractButton(parent), preview_(std::move(preview)) {
    setFocusPolicy(Qt::NoFocus);
    setAttribute(Qt::WA_Hover);
}

// Works like the tile's setter: an unchanged state costs no repaint.
void PetControlSceneButton::setHovered(bool hovered) {
    if (hovered_ != hovered) {
        hovered_ = hovered;
        update();
    }
}

void PetControlSceneButton::enterEvent(QEnterEvent* event) {
    QAbstractButton::enterEvent(event);
    setHovered(true);
}

void PetControlSceneButton::leaveEvent(QEvent* event) {
    QAbstractButton::leaveEvent(event);
    setHovered(false);
}

void PetControlSceneButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    prepare(painter);
    const double w = width();
    const double h = height();
    // Hovering gives the same frame as being selected, but not the dot, which depends on
    // selectedStyle alone.
    const bool active = selectedStyle || hovered_;
    const QPainterPath frame = roundedRect(QRectF(0.5, 0.5, w - 1, h - 1), 7);
    painter.fillPath(frame, panelWhite(0.82));
    painter.setPen(active ? QPen(panelColor(239, 151, 62, 0.95), 1.2)
                          : QPen(panelColor(221, 208, 191, 0.92), 0.7));
    painter.drawPath(frame);

    // The picture ends at h - 17 and the caption strip starts at h - 19, so the strip overlaps it
    // by two pixels and has to be painted after it.
    const QRectF area(2, 2, w - 4, h - 19);
    painter.save();
    // The clip rounds the picture's corners and cuts off what overhangs the area; restore lifts it
    // before the strip is drawn.
    painter.setClipPath(roundedRect(area, 5));
    if (!preview_) {
        constexpr double cell = 8;
        for (int row = 0; row * cell < area.height(); ++row) {
            for (int column = 0; column * cell < area.width(); ++column) {
                const QRectF square(area.left() + column * cell, area.top() + row * cell, cell,
                                    cell);
                painter.fillRect(square.intersected(area), (row + column) % 2 == 0
                                                               ? panelWhite(0.92)
                                                               : panelColor(239, 233, 224));
            }
        }
        if (const QImage* placeholder =
                PetControlIconStore::image(petControlScenePlaceholderIcon)) {
            painter.setOpacity(0.82);
            painter.drawImage(QRectF(area.center().x() - 10, area.center().y() - 10, 20, 20),
                              *placeholder);
            painter.setOpacity(1);
        }
    } else {
        // A null image has height 0; the minimum of 0.01 keeps the division below from dividing by
        // zero.
        const double aspect = std::max(
            preview_->height() > 0 ? static_cast<double>(preview_->width()) / preview_->height()
                                   : 0.0,
            0.01);
        QRectF target;
        // Fills the area without distortion. In a 60 x 40 area (ratio 1.5), a square picture is
        // drawn 60 x 60 and loses 10 above and below; one of ratio 2 is drawn 80 x 40 and loses 10
        // at each side.
        if (aspect <= area.width() / area.height()) {
            const double drawnHeight = area.width() / aspect;
            target = {area.left(), area.center().y() - drawnHeight / 2, area.width(), drawnHeight};
        } else {
            const double drawnWidth = aspect * area.height();
            target = {area.center().x() - drawnWidth / 2, area.top(), drawnWidth, area.height()};
        }
        painter.drawImage(target, *preview_);
    }
    painter.restore();

    painter.fillPath(roundedRect(QRectF(2, h - 19, w - 4, 17), 5), panelColor(253, 248, 240, 0.96));
    drawCenteredTitle(painter, QRectF(3, h - 15, w - 6, 11), text(),
                      panelFont(8.2, PanelFontWeight::medium, this), panelColor(83, 64, 52));
    if (selectedStyle) {
        // Without this the dot would be outlined in the title's color, still set as the pen.
        painter.setPen(Qt::NoPen);
        painter.setBrush(panelColor(236, 144, 46));
        painter.drawEllipse(QRectF(w - 10, 6, 5, 5));
    }
}

} // namespace velvo
