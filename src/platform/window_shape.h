// The shape of a window as the X server sees it: the input shape (where the window takes the
// pointer; elsewhere clicks fall through to what lies below) and the bounding shape (where it is
// drawn at all, which is how a window gets transparent parts without a compositing manager).
// Both are given in the window's own device-independent pixels; none means the whole window.
// Without an X11 display (Qt's offscreen platform) they do nothing.
#pragma once

#include <QObject>
#include <QRegion>
#include <optional>

class QWindow;

namespace velvo::platform {

void setWindowInputShape(QWindow* window, const std::optional<QRegion>& shape);
void setWindowBoundingShape(QWindow* window, const std::optional<QRegion>& shape);

// Whether a compositing manager runs on the default screen (some client owns the selection
// _NET_WM_CM_S<screen>), followed while the program runs. Without an X11 display it counts as
// running: nothing needs the bounding shape there.
class CompositingManagerWatch : public QObject {
    Q_OBJECT
public:
    static CompositingManagerWatch& instance();
    bool isRunning() const { return running_; }

signals:
    void runningChanged(bool running);

private:
    class Filter;
    CompositingManagerWatch();
    void ownerChanged(bool owned);

    bool running_ = true;
};

} // namespace velvo::platform
