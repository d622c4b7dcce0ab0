/*
 * Shows a clickable picture of a short text, either as a system tray icon or as a small floating
 * window. The choice is made once, in the StatusItem constructor, and exactly one of trayIcon_ and
 * floatingButton_ is set afterwards. Both draw their picture with drawTitle(), and clicks on
 * either are queued to the event loop before the caller's callback runs, so that the callback may
 * destroy the item.
 */
#include "platform/status_item.h"
#include "platform/window_hints.h"

#include <QFont>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QIcon>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QWidget>

namespace velvo::platform {

namespace {

// Draws the text centred on a transparent square. The font takes three quarters of the side, in
// whole pixels: 12 for 16, 16 for 22, 48 for 64.
QPixmap drawTitle(const QString& title, int side) {
    QPixmap pixmap(side, side);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    QFont font(QStringLiteral("Noto Color Emoji"));
    font.setPixelSize(side * 3 / 4);
    painter.setFont(font);
    painter.drawText(QRect(0, 0, side, side), Qt::AlignCenter, title);
    return pixmap;
}

// Stands in for the tray: a round, always-on-top button that restores the pet when clicked.
class FloatingStatusButton : public QWidget {
public:
    // The picture is drawn at 64 pixels but painted into 28 (the 44 pixel button less 8 on each
    // side), which leaves detail in reserve for screens with a device pixel ratio up to 2.
    FloatingStatusButton(const QString& title, const QString& toolTip,
                         std::function<void()> onClick)
        : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                               Qt::WindowDoesNotAcceptFocus),
          picture_(drawTitle(title, 64)), onClick_(std::move(onClick)) {
        setAttribute(Qt::WA_TranslucentBackground);
        setAttribute(Qt::WA_ShowWithoutActivating);
        // The button never takes focus, so its window is never active; Qt shows tooltips of
        // inactive windows only when asked to.
        setAttribute(Qt::WA_AlwaysShowToolTips);
        setToolTip(toolTip);
        setWindowTitle(toolTip);
        setCursor(Qt::PointingHandCursor);
        resize(44, 44);
        if (QScreen* screen = QGuiApplication::primaryScreen()) {
            const QRect visible = screen->availableGeometry();
            // QRect::right() and bottom() name the last pixel inside, so an available area of
            // 1920x1040 at (0, 0) puts the button at (1859, 979).
            move(visible.right() - width() - 16, visible.bottom() - height() - 16);
        }
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.setPen(QColor(255, 255, 255, 200));
        painter.setBrush(QColor(231, 143, 54, 230));
        painter.drawEllipse(rect().adjusted(1, 1, -1, -1));
        painter.drawPixmap(rect().adjusted(8, 8, -8, -8), picture_);
    }
    void mouseReleaseEvent(QMouseEvent* event) override {
        // Qt sends the release to the widget that was pressed, even when the pointer has since
        // left it. Testing the position lets the user cancel a click by dragging off the button.
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) &&
            onClick_) {
            onClick_();
        }
    }

private:
    QPixmap picture_;
    std::function<void()> onClick_;
};

} // namespace

QIcon StatusItem::iconForTitle(const QString& title) {
    QIcon icon;
    // Drawing each size separately keeps small icons from being scaled down from a large one.
    for (int side : {16, 22, 24, 32, 48, 64}) {
        icon.addPixmap(drawTitle(title, side));
    }
    return icon;
}

StatusItem::StatusItem(const QString& title, const QString& toolTip, std::function<void()> onClick,
                       QObject* parent)
    : QObject(parent), onClick_(std::move(onClick)) {
    if (QSystemTrayIcon::isSystemTrayAvailable()) {
        trayIcon_ = std::make_unique<QSystemTrayIcon>(iconForTitle(title));
        trayIcon_->setToolTip(toolTip);
        connect(trayIcon_.get(), &QSystemTrayIcon::activated, this,
                [this](QSystemTrayIcon::ActivationReason reason) {
                    // Middle clicks and context menu requests are ignored.
                    if (reason == QSystemTrayIcon::Trigger ||
                        reason == QSystemTrayIcon::DoubleClick) {
                        // Deferred: the click may end by destroying this item.
                        QMetaObject::invokeMethod(
                            this,
                            [this] {
                                if (onClick_)
                                    onClick_();
                            },
                            Qt::QueuedConnection);
                    }
                });
        trayIcon_->show();
        return;
    }
    // Run directly, a callback that destroys this item would delete the button inside its own
    // mouseReleaseEvent(). Queued with this item as context, the call is dropped by Qt if the item
    // is gone before its turn.
    floatingButton_ = std::make_unique<FloatingStatusButton>(title, toolTip, [this] {
        QMetaObject::invokeMethod(
            this,
            [this] {
                if (onClick_)
                    onClick_();
            },
            Qt::QueuedConnection);
    });
    floatingButton_->winId(); // create the native window so the hints apply before mapping
    applyFloatingPetWindowHints(floatingButton_->windowHandle());
    floatingButton_->show();
}

StatusItem::~StatusItem() {
    if (trayIcon_) {
        trayIcon_->hide();
    }
}

} // namespace velvo::platform
