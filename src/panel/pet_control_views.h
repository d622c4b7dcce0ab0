// The control panel's plain pieces: its background, boxes (tab bar, settings rows, separator),
// text labels, the settings switch and the gear button. Each draws itself with QPainter in the
// panel's fixed light look; nothing repaints unless its state changes.
#pragma once

#include "panel/pet_control_style.h"

#include <QAbstractButton>
#include <QImage>
#include <QWidget>
#include <optional>

namespace velvo {

// A power symbol (a broken ring with a bar), drawn in `colour` on a transparent square: the quit
// button's icon where the desktop offers no symbol set.
QImage powerSymbolImage(int side, QColor color);

// The panel's root: a rounded card with a soft diagonal gradient and a thin border.
class PetControlPanelBackgroundView : public QWidget {
    Q_OBJECT
public:
    explicit PetControlPanelBackgroundView(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

// A filled rounded rectangle with a border.
struct PetControlBoxStyle {
    double radius = 0;
    QColor fill;
    double borderWidth = 0;
    QColor border;
};

class PetControlBoxView : public QWidget {
    Q_OBJECT
public:
    PetControlBoxView(PetControlBoxStyle style, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    PetControlBoxStyle style_;
};

struct PetControlLabelStyle {
    double fontSize = 10;
    PanelFontWeight weight = PanelFontWeight::regular;
    QColor color;
    Qt::Alignment alignment = Qt::AlignLeft | Qt::AlignVCenter;
};

// One line of text, cut at the tail with an ellipsis when it does not fit.
class PetControlLabel : public QWidget {
    Q_OBJECT
public:
    PetControlLabel(QString text, PetControlLabelStyle style, QWidget* parent = nullptr);
    QString text() const { return text_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString text_;
    PetControlLabelStyle style_;
};

// An on/off switch, 31 x 18.
class PetControlSwitch : public QAbstractButton {
    Q_OBJECT
public:
    explicit PetControlSwitch(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

// A borderless button that shows only its picture, scaled down to fit.
class PetControlImageButton : public QAbstractButton {
    Q_OBJECT
public:
    PetControlImageButton(QImage image, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QImage image_;
};

} // namespace velvo
