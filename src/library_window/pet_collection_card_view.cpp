/*
 * Draws the collection cards and pet tiles and reports presses on them. A card paints its
 * background and texts itself but leaves the picture to a sibling widget, which it moves, raises,
 * repaints and deletes along with itself. Both read layerOpacity when they paint, so hovering must
 * update both. A tile has no such partner and paints its picture inside its own bounds.
 */
#include "library_window/pet_collection_card_view.h"

#include "library_window/library_window_style.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

namespace velvo {

namespace {

// The picture keeps its proportions and is centred: 100 x 50 in an area of 42 x 42 is drawn 42 x
// 21, with equal gaps above and below.
void drawPicture(QPainter& painter, const QImage& picture, const QRectF& area, double radius) {
    if (picture.isNull()) {
        return;
    }
    // Without the save and restore the clip would stay on the painter and cut the text a tile
    // draws next.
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
    // The same font must be set and measured, or the shortened text would not match the width it
    // is drawn in.
    painter.setFont(font);
    painter.setPen(color);
    painter.drawText(area, static_cast<int>(alignment) | Qt::TextSingleLine,
                     QFontMetrics(font).elidedText(text, Qt::ElideRight, area.width()));
}

// The card's picture: 42 points square with rounded corners, dimmed with its card, passing
// presses through to what lies below.
class CollectionCardPicture : public QWidget {
public:
    CollectionCardPicture(const PetCollectionCardView* card, QImage picture, QWidget* parent)
        : QWidget(parent), card_(card), picture_(std::move(picture)) {
        setAttribute(Qt::WA_TranslucentBackground);
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        // The opacity is read from the card at each paint and not stored, so the picture dims only
        // when it is repainted after a hover change.
        painter.setOpacity(card_->layerOpacity());
        drawPicture(painter, picture_, QRectF(rect()), 10);
    }

private:
    // The card deletes its picture with itself.
    const PetCollectionCardView* card_;
    QImage picture_;
};

constexpr int pictureSide = 42;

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
    // The picture is a child of the card's parent, so without a parent no picture widget is made.
    if (parent && !picture_.isNull()) {
        pictureView_ = new CollectionCardPicture(this, picture_, parent);
        pictureView_->setGeometry(pictureGeometry());
        // A child added to a parent that is already visible stays hidden until it is shown itself.
        pictureView_->show();
    }
}

PetCollectionCardView::~PetCollectionCardView() {
    // The parent may have deleted the picture first; the QPointer is null then, and deleting null
    // does nothing.
    delete pictureView_.data();
}

QRect PetCollectionCardView::pictureGeometry() const {
    // For a card 42 high the top is 42 - 7 - 42 = -7, so the picture starts 7 above the card. With
    // the card at (20, 100) it lands at (30, 93) in the parent.
    const QRect inCard = library_style::frame(height(), 10, 7, pictureSide, pictureSide);
    return inCard.translated(pos());
}

void PetCollectionCardView::moveEvent(QMoveEvent* event) {
    QWidget::moveEvent(event);
    if (pictureView_) {
        pictureView_->setGeometry(pictureGeometry());
        // Raising keeps the picture above its siblings, the card among them.
        pictureView_->raise();
    }
}

void PetCollectionCardView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (pictureView_) {
        // The offset is measured from the card's bottom, so a new height moves the picture even
        // when the card's position stays.
        pictureView_->setGeometry(pictureGeometry());
        pictureView_->raise();
    }
}

void PetCollectionCardView::paintEvent(QPaintEvent*) {
    using namespace library_style;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.setOpacity(layerOpacity());
    QPainterPath path;
    // The half-pixel inset puts the one-pixel outline on whole pixels inside the widget, so it is
    // neither blurred nor cut at the edge.
    path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 14, 14);
    painter.fillPath(path, isSelected_ ? accent : white(0.86));
    if (!isSelected_) {
        painter.setPen(QPen(white(0.75), 1));
        painter.drawPath(path);
    }
    const int h = height();
    // On a card 42 high the title takes y 1 to 19 and the subtitle y 20 to 36. Both start at 62,
    // clear of the picture that ends at 52.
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
    // Selection happens on the press, not the release. The callback comes last because it may
    // replace the window's content, this card included.
    if (onSelect_) {
        onSelect_();
    }
}

void PetCollectionCardView::enterEvent(QEnterEvent*) {
    hovered_ = true;
    update();
    // The picture is a separate widget, so updating the card does not repaint it.
    if (pictureView_) {
        pictureView_->update();
    }
}

void PetCollectionCardView::leaveEvent(QEvent*) {
    hovered_ = false;
    update();
    if (pictureView_) {
        pictureView_->update();
    }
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
    // In a tile of 120 x 100 the picture gets 102 x 70 from (9, 10) and the name a strip 16 high
    // from y 80. Radius 0 leaves the corners square.
    drawPicture(painter, picture_, QRectF(frame(h, 9, 20, w - 18, h - 30)), 0);
    drawElided(painter, frame(h, 8, 4, w - 16, 16), title_,
               library_style::font(11, FontWeight::semibold), labelText, Qt::AlignCenter);
}

void PetCollectionTileView::mousePressEvent(QMouseEvent* event) {
    event->accept();
    if (onSelect_) {
        onSelect_();
    }
}

} // namespace velvo
