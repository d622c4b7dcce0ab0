#include "panel/pet_control_window.h"

#include "panel/own_button_presses.h"
#include "pet/pet_workspace.h"

#include "platform/dispatch.h"
#include "platform/screens.h"
#include "platform/window_hints.h"
#include "platform/window_shape.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QRegion>
#include <QWindow>
#include <algorithm>
#include <vector>

namespace velvo {
namespace {

constexpr double shadowCornerRadius = 13;
constexpr int shadowBlurRadius = 8;
constexpr double shadowOffsetY = 3;
constexpr double shadowOpacity = 0.26;

// Three box blurs of the alpha channel come close to a Gaussian blur.
void blurAlpha(QImage& image, int radius) {
    const int width = image.width();
    const int height = image.height();
    std::vector<int> alpha(static_cast<std::size_t>(width * height));
    for (int y = 0; y < height; ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < width; ++x) {
            alpha[static_cast<std::size_t>(y * width + x)] = qAlpha(line[x]);
        }
    }
    std::vector<int> scratch(alpha.size());
    const auto pass = [&](bool horizontal) {
        const int lines = horizontal ? height : width;
        const int length = horizontal ? width : height;
        for (int l = 0; l < lines; ++l) {
            const auto at = [&](int i) -> int& {
                const int x = horizontal ? i : l;
                const int y = horizontal ? l : i;
                return alpha[static_cast<std::size_t>(y * width + x)];
            };
            int sum = 0;
            for (int i = -radius; i <= radius; ++i) {
                sum += at(std::clamp(i, 0, length - 1));
            }
            for (int i = 0; i < length; ++i) {
                const int x = horizontal ? i : l;
                const int y = horizontal ? l : i;
                scratch[static_cast<std::size_t>(y * width + x)] = sum / (2 * radius + 1);
                sum += at(std::min(i + radius + 1, length - 1)) - at(std::max(i - radius, 0));
            }
        }
        alpha.swap(scratch);
    };
    for (int i = 0; i < 3; ++i) {
        pass(true);
        pass(false);
    }
    for (int y = 0; y < height; ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < width; ++x) {
            line[x] = qRgba(0, 0, 0, alpha[static_cast<std::size_t>(y * width + x)]);
        }
    }
}

QImage makeShadow(QSize windowSize, int margin) {
    QImage image(windowSize, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath card;
        const QRectF cardRect = QRectF(QPointF(0, 0), QSizeF(windowSize))
                                    .adjusted(margin, margin, -margin, -margin)
                                    .translated(0, shadowOffsetY);
        card.addRoundedRect(cardRect, shadowCornerRadius, shadowCornerRadius);
        painter.fillPath(card, QColor(0, 0, 0, static_cast<int>(255 * shadowOpacity)));
    }
    blurAlpha(image, shadowBlurRadius / 2);
    return image;
}

QSize windowSizeFor(platform::Size content, int margin) {
    return {static_cast<int>(content.width) + 2 * margin,
            static_cast<int>(content.height) + 2 * margin};
}

// The card's rounded outline as a one-bit region, for windows that cannot be translucent.
QRegion cardRegion(QSize size) {
    QPainterPath path;
    path.addRoundedRect(QRectF(QPointF(0, 0), QSizeF(size)), shadowCornerRadius,
                        shadowCornerRadius);
    return QRegion(path.toFillPolygon().toPolygon());
}

bool isLeftOrRightPress(QEvent* event) {
    if (event->type() != QEvent::MouseButtonPress) {
        return false;
    }
    const auto button = static_cast<QMouseEvent*>(event)->button();
    return button == Qt::LeftButton || button == Qt::RightButton;
}

} // namespace

PetControlWindow::PetControlWindow(platform::Size contentSize,
                                   std::unique_ptr<PetControlPanelViewController> controller)
    // Unmanaged, like the desktop's own pop-up menus: above every managed window, on every
    // workspace, in no taskbar, and with no window-manager frame around it.
    : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                           Qt::X11BypassWindowManagerHint | Qt::NoDropShadowWindowHint),
      controller_(std::move(controller)),
      margin_(platform::CompositingManagerWatch::instance().isRunning() ? petControlShadowMargin
                                                                        : 0) {
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_NoSystemBackground);
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAutoFillBackground(false);
    setWindowTitle(QStringLiteral("Velvo"));
    setObjectName(QStringLiteral("petControlWindow"));
    resize(windowSizeFor(contentSize, margin_));
    controller_->setViewHost(this, {margin_, margin_});
}

PetControlWindow::~PetControlWindow() {
    stopOutsideClickMonitoring();
    // The content goes before the window it sits in.
    controller_.reset();
}

platform::Rect PetControlWindow::frame() const {
    const QRect card = geometry().adjusted(margin_, margin_, -margin_, -margin_);
    return platform::fromQtRect(QRectF(card));
}

void PetControlWindow::setFrame(const platform::Rect& frame) {
    const QRect card = platform::toQtRect(frame);
    setGeometry(card.adjusted(-margin_, -margin_, margin_, margin_));
    update();
}

void PetControlWindow::setFrameOrigin(platform::Point origin) {
    setFrame({origin, frame().size});
}

void PetControlWindow::orderFrontRegardless() {
    // The native window must exist before the hints can be set on it.
    winId();
    platform::applyFloatingPetWindowHints(windowHandle());
    show();
    // Set once the window manager has the window, so that it shapes its frame the same way.
    updateInputRegion();
    raise();
}

void PetControlWindow::makeKeyWindow() {
    // Only this window takes the keyboard; the application's other windows stay where they are.
    activateWindow();
    setFocus(Qt::ActiveWindowFocusReason);
}

void PetControlWindow::beginOutsideClickMonitoring() {
    stopOutsideClickMonitoring();
    OwnButtonPressRecorder::shared();
    if (QCoreApplication* application = QCoreApplication::instance()) {
        application->installEventFilter(this);
        localClickMonitor_ = true;
    }
    globalClickMonitor_ = connect(
        &petWorkspace(), &platform::Workspace::mouseButtonDown, this,
        [this](platform::MouseButton, unsigned long serverTime) { desktopButtonDown(serverTime); });
}

void PetControlWindow::stopOutsideClickMonitoring() {
    if (localClickMonitor_) {
        if (QCoreApplication* application = QCoreApplication::instance()) {
            application->removeEventFilter(this);
        }
        localClickMonitor_ = false;
    }
    if (globalClickMonitor_) {
        disconnect(*globalClickMonitor_);
        globalClickMonitor_.reset();
    }
}

OutsideClickMonitoring PetControlWindow::monitoring() const {
    return localClickMonitor_ || globalClickMonitor_ ? OutsideClickMonitoring::on
                                                     : OutsideClickMonitoring::off;
}

void PetControlWindow::orderOut() {
    const bool wasVisible = isVisible();
    stopOutsideClickMonitoring();
    hide();
    if (wasVisible && onPanelClosed) {
        onPanelClosed();
    }
}

bool PetControlWindow::eventFilter(QObject* watched, QEvent* event) {
    // Each press reaches its native window first; that copy is the one to act on. A press on
    // the panel's card keeps it open, one on its shadow counts as outside. The event goes on
    // to its window either way.
    if (isLeftOrRightPress(event) && qobject_cast<QWindow*>(watched) && isVisible()) {
        closeIfPointerOutside();
    }
    return QWidget::eventFilter(watched, event);
}

void PetControlWindow::closeIfPointerOutside() {
    if (!isVisible()) {
        return;
    }
    if (!frame().contains(platform::mouseLocation())) {
        orderOut();
    }
}

void PetControlWindow::desktopButtonDown(unsigned long serverTime) {
    QPointer<PetControlWindow> weakSelf(this);
    platform::DispatchQueue::main().async([weakSelf, serverTime] {
        // A press on one of our own windows was handled when the window received it.
        if (!weakSelf || OwnButtonPressRecorder::shared().presses().contains(serverTime)) {
            return;
        }
        weakSelf->closeIfPointerOutside();
    });
}

void PetControlWindow::paintEvent(QPaintEvent*) {
    if (margin_ == 0) {
        return;
    }
    if (shadow_.size() != size()) {
        shadow_ = makeShadow(size(), margin_);
    }
    QPainter painter(this);
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.drawImage(0, 0, shadow_);
}

void PetControlWindow::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    shadow_ = QImage();
    if (margin_ == 0) {
        // Transparent pixels would come out black: the window takes the card's rounded shape.
        setMask(cardRegion(size()));
    }
    if (windowHandle()) {
        updateInputRegion();
    }
}

void PetControlWindow::updateInputRegion() {
    // Only the card takes presses; one on the shadow goes to what lies below (and closes the
    // panel as a press outside it).
    platform::setWindowInputShape(windowHandle(),
                                  QRegion(rect().adjusted(margin_, margin_, -margin_, -margin_)));
}

} // namespace velvo
