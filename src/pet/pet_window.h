// The pet's own window: borderless, transparent, always on top, on every workspace, out of the
// taskbar, and never taking the keyboard focus from the user's work. It holds one pet view and
// routes a right click on it to the pet's control panel.
#pragma once

#include "platform/geometry.h"

#include <QPointer>
#include <QRegion>
#include <QWidget>
#include <optional>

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

    // Where the pet is, in the window's pixels (none: the whole window). Only there does the
    // window take the pointer, so clicks beside the pet reach what lies below; without a
    // compositing manager the window is also cut to it, so the pet shows with hard edges
    // instead of in a black square.
    void setPetShape(std::optional<QRegion> shape);
    const std::optional<QRegion>& petShape() const { return petShape_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    struct AppliedShape {
        std::optional<QRegion> input;
        std::optional<QRegion> bounding;
        bool operator==(const AppliedShape&) const = default;
    };
    // Sends the shapes to the window system when they differ from what it has.
    void applyPetShape();

    QPointer<PetView> contentView_;
    std::optional<QRegion> petShape_;
    std::optional<AppliedShape> appliedShape_;
};

} // namespace velvo
