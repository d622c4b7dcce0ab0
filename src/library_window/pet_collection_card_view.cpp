#include "library_window/pet_collection_card_view.h"

#include "library_window/library_window_style.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

namespace velvo {

namespace {

void drawPicture(QPainter& painter, const QImage& picture, const QRectF& area, double radius) {
    if (picture.isNull()) {
        return;
    }
    painter.save();
    QPainterPath clip;
    clip.addRoundedRect(area, radius, radius);
    painter.setClipPath(clip);
    const QSizeF fitted = picture.deviceIndependentSize().scaled(area.size(), Qt::KeepAspectRatio);
    painter.drawImage(
        QRectF(area.center() - QPointF(fitted.width() / 2, fitted.height() / 2), fitted), picture);
    painter.restore();
}

void drawElided(QPainter& painter, const QRect& area, const QString& text, const QFont& font,
                const QColor& color, Qt::Alignment alignment) {
    painter.setFont(font);
    painter.setPen(color);
    painter.drawText(area, static_cast<int>(alignment) | Qt::TextSingleLine,
                     QFontMetrics(font).elidedText(text, Qt::ElideRight, area.width()));
}

} // namespace

PetCollectionCardView::PetCollectionCardView(const QString& title, const QString& subtitle,
                                             const std::optional<QImage>& picture, bool isSelected,
                                             std::function<void()> onSelect, QWidget* parent)
    : QWidget(parent), title_(title), subtitle_(subtitle), picture_(picture.value_or(QImage())),
      onSelect_(std::move(onSelect)), isSelected_(isSelected) {
    setAttribute(Qt::WA_TranslucentBackground);
    setAccessibleName(title);
    setAccessibleDescription(QStringLiteral("选择主题集合"));
    setCursor(Qt::PointingHandCursor);
}

void PetCollectionCardView::paintEvent(QPaintEvent*) {
    using namespace library_style;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.setOpacity(layerOpacity());
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 14, 14);
    painter.fillPath(path, isSelected_ ? accent : white(0.86));
    if (!isSelected_) {
        painter.setPen(QPen(white(0.75), 1));
        painter.drawPath(path);
    }
    // The picture sits at (10, 7) and is as high as the card, so its top runs over the edge
    // in the design; here it stays inside the card.
    drawPicture(painter, picture_, QRectF(10, 4, 34, 34), 10);
    const int h = height();
    drawElided(painter, frame(h, 62, 23, 120, 18), title_,
               library_style::font(12, FontWeight::semibold), isSelected_ ? QColor(Qt::white) : ink,
               Qt::AlignLeft | Qt::AlignVCenter);
    QColor subtitleColor = isSelected_ ? white(0.82) : secondaryText;
    drawElided(painter, frame(h, 62, 6, 120, 16), subtitle_,
               library_style::font(10, FontWeight::regular), subtitleColor,
               Qt::AlignLeft | Qt::AlignVCenter);
}

void PetCollectionCardView::mousePressEvent(QMouseEvent* event) {
    event->accept();
    if (onSelect_) {
        onSelect_();
    }
}

void PetCollectionCardView::enterEvent(QEnterEvent*) {
    hovered_ = true;
    update();
}

void PetCollectionCardView::leaveEvent(QEvent*) {
    hovered_ = false;
    update();
}

PetCollectionTileView::PetCollectionTileView(const QString& title,
                                             const std::optional<QImage>& picture,
                                             std::function<void()> onSelect, QWidget* parent)
    : QWidget(parent), title_(title), picture_(picture.value_or(QImage())),
      onSelect_(std::move(onSelect)) {
    setAttribute(Qt::WA_TranslucentBackground);
    setAccessibleName(title);
    setCursor(Qt::PointingHandCursor);
}

void PetCollectionTileView::paintEvent(QPaintEvent*) {
    using namespace library_style;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 14, 14);
    painter.fillPath(path, white(0.86));
    painter.setPen(QPen(white(0.78), 1));
    painter.drawPath(path);
    const int w = width();
    const int h = height();
    drawPicture(painter, picture_, QRectF(frame(h, 9, 20, w - 18, h - 30)), 0);
    drawElided(painter, frame(h, 8, 4, w - 16, 16), title_,
               library_style::font(11, FontWeight::semibold), ink, Qt::AlignCenter);
}

void PetCollectionTileView::mousePressEvent(QMouseEvent* event) {
    event->accept();
    if (onSelect_) {
        onSelect_();
    }
}

} // namespace velvo
