// The pet's own window: borderless, transparent, always on top, on every workspace, out of the
// taskbar, and never taking the keyboard focus from the user's work. It holds one pet view and
// routes a right click on it to the pet's control panel.
#pragma once

#include "platform/geometry.h"

#include <QPointer>
#include <QWidget>

namespace velvo {

class PetView;

class PetWindow : public QWidget {
    Q_OBJECT
public:
    // `contentRect` in points (y up).
    explicit PetWindow(platform::Rect contentRect);
    ~PetWindow() override;

    // Takes the view (it fills the window); the previous content view is torn down and
    // released. None empties the window.
    void setContentView(PetView* view);
    PetView* contentView() const;

    // Shows the window above the others without activating it, with its floating hints.
    void orderFrontRegardless();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QPointer<PetView> contentView_;
};

} // namespace velvo
