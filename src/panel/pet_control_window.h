// The control panel's floating window: borderless and translucent with a soft shadow, kept out
// of the window manager's hands like a pop-up menu (above every managed window, on every
// workspace, out of the taskbar); it takes keyboard focus without bringing the application's
// other windows forward, only its card takes presses, and it closes itself when a left or right
// button goes down anywhere outside it.
#pragma once

#include "panel/pet_control_panel_view_controller.h"

#include "platform/geometry.h"
#include "platform/workspace.h"

#include <QImage>
#include <QMetaObject>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

namespace velvo {

// Room around the card for its shadow; the window is this much larger on every side. Without
// translucent windows (X11 without a compositing manager) there is no shadow and no room.
inline constexpr int petControlShadowMargin = 14;

enum class OutsideClickMonitoring { off, on };

class PetControlWindow : public QWidget {
    Q_OBJECT
public:
    // The window takes the controller and shows its view.
    PetControlWindow(platform::Size contentSize,
                     std::unique_ptr<PetControlPanelViewController> controller);
    ~PetControlWindow() override;

    PetControlPanelViewController& contentViewController() { return *controller_; }
    // The room around the card: petControlShadowMargin, or 0 without translucency.
    int shadowMargin() const { return margin_; }

    // The card's frame in desktop points (the shadow not counted).
    platform::Rect frame() const;
    void setFrame(const platform::Rect& frame);
    void setFrameOrigin(platform::Point origin);

    // Shows the window above the others without activating the application, then gives it
    // the keyboard.
    void orderFrontRegardless();
    void makeKeyWindow();

    void beginOutsideClickMonitoring();
    void stopOutsideClickMonitoring();
    OutsideClickMonitoring monitoring() const;

    // Hides the window and stops the monitoring; `onPanelClosed` runs only when it was visible.
    void orderOut();

    std::function<void()> onPanelClosed;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void closeIfPointerOutside();
    void updateInputRegion();
    void desktopButtonDown(unsigned long serverTime);

    std::unique_ptr<PetControlPanelViewController> controller_;
    int margin_ = petControlShadowMargin;
    bool localClickMonitor_ = false;
    std::optional<QMetaObject::Connection> globalClickMonitor_;
    QImage shadow_;
};

} // namespace velvo
