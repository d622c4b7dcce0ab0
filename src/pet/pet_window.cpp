/*
 * Wraps one pet view in a frameless, translucent top-level window and keeps the window system's
 * shapes in step with the pet. A shape given to setPetShape is stored and passes through
 * applyPetShape, which runs again when the window is brought forward or a compositing manager
 * starts or stops. Swapping the content view moves the event filter with it, so presses on the
 * current view reach the window first.
 */
#include "pet/pet_window.h"

#include "pet/pet_view.h"

#include "platform/screens.h"
#include "platform/window_hints.h"
#include "platform/window_shape.h"

#include <QMouseEvent>
#include <QWindow>
#include <cmath>

namespace velvo {

PetWindow::PetWindow(platform::Rect contentRect)
    : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                           Qt::WindowDoesNotAcceptFocus | Qt::NoDropShadowWindowHint) {
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_NoSystemBackground);
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAutoFillBackground(false);
    setMouseTracking(true);
    setWindowTitle(QStringLiteral("Velvo"));
    setGeometry(platform::toQtRect(contentRect));
    connect(&platform::CompositingManagerWatch::instance(),
            &platform::CompositingManagerWatch::runningChanged, this, [this] { applyPetShape(); });
}

void PetWindow::setPetShape(std::optional<QRegion> shape) {
    petShape_ = std::move(shape);
    applyPetShape();
}

// Before the native window exists this returns and petShape_ keeps the shape; orderFrontRegardless
// calls again once winId() has created the window.
void PetWindow::applyPetShape() {
    QWindow* handle = windowHandle();
    if (!handle || !handle->handle()) {
        return;
    }
    const AppliedShape wanted{
        .input = petShape_,
        .bounding =
            platform::CompositingManagerWatch::instance().isRunning() ? std::nullopt : petShape_,
    };
    if (appliedShape_ == wanted) {
        return;
    }
    // No value in appliedShape_ means neither shape was sent yet, so the first pass sends both,
    // even when they are none.
    if (!appliedShape_ || appliedShape_->input != wanted.input) {
        platform::setWindowInputShape(handle, wanted.input);
    }
    if (!appliedShape_ || appliedShape_->bounding != wanted.bounding) {
        platform::setWindowBoundingShape(handle, wanted.bounding);
    }
    appliedShape_ = wanted;
}

PetWindow::~PetWindow() {
    // Released here, while the members still exist, so QWidget's destructor does not delete the
    // view as a child.
    setContentView(nullptr);
}

PetView* PetWindow::contentView() const {
    return contentView_;
}

void PetWindow::setContentView(PetView* view) {
    if (view == contentView_) {
        return;
    }
    if (PetView* old = contentView_) {
        // The filter goes first, so events during the teardown no longer come through this window.
        old->removeEventFilter(this);
        old->tearDown();
        old->hide();
        old->setParent(nullptr);
        // Later, not now: the view may be the one whose code asked for the new pet.
        old->deleteLater();
    }
    contentView_ = view;
    if (view) {
        view->setParent(this);
        view->setGeometry(rect());
        view->installEventFilter(this);
        view->show();
        view->updateWindowShape();
    } else {
        // Without a view the old pet's outline must not go on limiting the window.
        setPetShape(std::nullopt);
    }
}

void PetWindow::orderFrontRegardless() {
    // The native window must exist before the hints can be set on it.
    winId();
    platform::applyFloatingPetWindowHints(windowHandle());
    applyPetShape();
    show();
    raise();
}

void PetWindow::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (contentView_) {
        // No layout manages the view, so it follows the window's size only through this call.
        contentView_->setGeometry(rect());
    }
}

bool PetWindow::eventFilter(QObject* watched, QEvent* event) {
    if (watched == contentView_ && event->type() == QEvent::MouseButtonPress) {
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() == Qt::RightButton) {
            contentView_->presentContextMenu(platform::fromQtPoint(mouse->globalPosition()));
            // True ends the press here, so the view's own handler does not see a right click;
            // other buttons pass on.
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace velvo
