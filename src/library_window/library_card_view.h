// The rounded, translucent white card that each column of the library window sits on. Its
// shadow is drawn by the window's background (GardenBackgroundView::addCardShadow).
#pragma once

#include <QWidget>

namespace velvo {

class LibraryCardView : public QWidget {
    Q_OBJECT
public:
    explicit LibraryCardView(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace velvo
