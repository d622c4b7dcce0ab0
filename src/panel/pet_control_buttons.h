// The control panel's buttons. Each draws itself entirely (frame, icon, title) in the panel's
// fixed light look; tiles and scene buttons light up while the pointer is over them.
#pragma once

#include "panel/pet_control_style.h"

#include <QAbstractButton>
#include <QImage>
#include <optional>

namespace velvo {

// One action: icon above, caption below.
class PetControlTileButton : public QAbstractButton {
    Q_OBJECT
public:
    explicit PetControlTileButton(QWidget* parent = nullptr);

    void setImage(std::optional<QImage> image) { image_ = std::move(image); }
    const std::optional<QImage>& image() const { return image_; }
    void setHovered(bool hovered);
    bool isHovered() const { return hovered_; }

    int itemIndex = 0;
    bool selectedStyle = false;
    double fontSize = 8.3;

protected:
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    std::optional<QImage> image_;
    bool hovered_ = false;
};

// One of the three tabs; the selected one is an orange pill.
class PetControlTabButton : public QAbstractButton {
    Q_OBJECT
public:
    PetControlTabButton(const QString& title, QWidget* parent = nullptr);

    bool selectedStyle = false;
    int tag = 0;

protected:
    void paintEvent(QPaintEvent* event) override;
};

enum class FooterButtonLayout { iconAndTitle, iconOnly };

// The library and quit buttons at the bottom.
class PetControlFooterButton : public QAbstractButton {
    Q_OBJECT
public:
    PetControlFooterButton(const QString& title, std::optional<QImage> icon,
                           FooterButtonLayout layout, QWidget* parent = nullptr);

    FooterButtonLayout layout() const { return layout_; }
    const std::optional<QImage>& icon() const { return icon_; }
    double fontSize = 8.8;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    FooterButtonLayout layout_;
    std::optional<QImage> icon_;
};

// One scene: its picture (or a checkerboard for the pet without a scene) over a caption strip;
// the active scene has an orange frame and a dot.
class PetControlSceneButton : public QAbstractButton {
    Q_OBJECT
public:
    PetControlSceneButton(std::optional<QImage> preview, QWidget* parent = nullptr);

    void setHovered(bool hovered);
    bool isHovered() const { return hovered_; }
    const std::optional<QImage>& preview() const { return preview_; }

    int itemIndex = 0;
    bool selectedStyle = false;

protected:
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    std::optional<QImage> preview_;
    bool hovered_ = false;
};

} // namespace velvo
