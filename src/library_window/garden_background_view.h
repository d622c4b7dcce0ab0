// The warm background of the whole library window: a diagonal gradient with a soft white circle,
// and the faint shadows under the window's two cards.
#pragma once

#include <QPointer>
#include <QWidget>
#include <vector>

namespace velvo {

class GardenBackgroundView : public QWidget {
    Q_OBJECT
public:
    explicit GardenBackgroundView(QWidget* parent = nullptr);

    // Draws a card's shadow under the given child for as long as it exists.
    void addCardShadow(QWidget* card);

protected:
    void paintEvent(QPaintEvent* event) override;
    // The window moves when its background is dragged.
    void mousePressEvent(QMouseEvent* event) override;

private:
    std::vector<QPointer<QWidget>> shadowedCards_;
};

// The two ends of a linear gradient at `degrees` (counter-clockwise from the x axis, y up as
// the design has it) that just covers `bounds` (Qt coordinates, y down).
std::pair<QPointF, QPointF> gradientEnds(const QRectF& bounds, double degrees);

} // namespace velvo
