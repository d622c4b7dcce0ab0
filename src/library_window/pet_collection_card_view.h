// The selectable card of one theme collection in the library window's left column: a picture,
// a title and a subtitle; the accent color when selected, dimmed while the pointer is over it.
// The picture is as high as the card and raised 7 points, so it stands out over the card's top
// edge; as Qt clips a widget's children, it is a sibling that follows the card.
#pragma once

#include <QImage>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>
#include <optional>

namespace velvo {

class PetCollectionCardView : public QWidget {
    Q_OBJECT
public:
    PetCollectionCardView(const QString& title, const QString& subtitle,
                          const std::optional<QImage>& picture, bool isSelected,
                          std::function<void()> onSelect, QWidget* parent = nullptr);
    ~PetCollectionCardView() override;

    const QString& title() const { return title_; }
    const QString& subtitle() const { return subtitle_; }
    bool isSelected() const { return isSelected_; }
    bool hasPicture() const { return !picture_.isNull(); }
    double layerOpacity() const { return hovered_ ? 0.88 : 1.0; }
    // Where the picture is drawn, in the parent's coordinates.
    QRect pictureGeometry() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    QString title_;
    QString subtitle_;
    QImage picture_;
    std::function<void()> onSelect_;
    bool isSelected_;
    bool hovered_ = false;
    QPointer<QWidget> pictureView_;
};

// The tile of one pet in a collection's overview: its picture and name; clicking selects it.
class PetCollectionTileView : public QWidget {
    Q_OBJECT
public:
    PetCollectionTileView(const QString& title, const std::optional<QImage>& picture,
                          std::function<void()> onSelect, QWidget* parent = nullptr);
    const QString& title() const { return title_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    QString title_;
    QImage picture_;
    std::function<void()> onSelect_;
};

} // namespace velvo
