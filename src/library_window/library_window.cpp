/*
 * Keeps the library window at one fixed size and turns Qt's window events into the owner's
 * callbacks. Changing the content or the menu bar ends in fixSize, which adds the bar's height to
 * the content's. The first show that finds a native handle puts an event filter on it, since
 * exposure changes arrive there and not at the widget. The occlusion callback carries no value, so
 * its receiver has to ask isContentVisible for the present answer.
 */
#include "library_window/library_window.h"

#include "library_window/library_window_style.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QMenuBar>
#include <QPalette>
#include <QScreen>
#include <QWindow>

namespace velvo {

namespace {

// The light look, whatever the desktop's theme.
QPalette lightPalette() {
    using namespace library_style;
    QPalette palette;
    // Active and Inactive get the same colors, so the window does not change its look when it
    // loses focus.
    for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
        palette.setColor(group, QPalette::Window, QColor(250, 244, 235));
        palette.setColor(group, QPalette::WindowText, ink);
        palette.setColor(group, QPalette::Base, QColor(255, 255, 255));
        palette.setColor(group, QPalette::AlternateBase, QColor(250, 244, 235));
        palette.setColor(group, QPalette::Text, ink);
        palette.setColor(group, QPalette::Button, QColor(255, 255, 255));
        palette.setColor(group, QPalette::ButtonText, ink);
        palette.setColor(group, QPalette::Highlight, accent);
        palette.setColor(group, QPalette::HighlightedText, QColor(255, 255, 255));
        palette.setColor(group, QPalette::ToolTipBase, QColor(255, 250, 243));
        palette.setColor(group, QPalette::ToolTipText, ink);
        palette.setColor(group, QPalette::PlaceholderText, secondaryText);
    }
    // The Disabled group is set apart because the loop leaves it out; here text fades and the
    // fields lose their pure white.
    palette.setColor(QPalette::Disabled, QPalette::WindowText, secondaryText);
    palette.setColor(QPalette::Disabled, QPalette::Text, secondaryText);
    palette.setColor(QPalette::Disabled, QPalette::ButtonText, secondaryText);
    palette.setColor(QPalette::Disabled, QPalette::Window, QColor(250, 244, 235));
    palette.setColor(QPalette::Disabled, QPalette::Base, QColor(250, 246, 241));
    palette.setColor(QPalette::Disabled, QPalette::Button, QColor(250, 246, 241));
    return palette;
}

} // namespace

LibraryWindow::LibraryWindow(Callbacks callbacks, QWidget* parent)
    : QMainWindow(parent), callbacks_(std::move(callbacks)) {
    setWindowTitle(QStringLiteral("我的桌宠"));
    setPalette(lightPalette());
    setFont(library_style::font(13, library_style::FontWeight::regular));
    // Closing only hides the window; the application object keeps it.
    setAttribute(Qt::WA_DeleteOnClose, false);
    // The application does not count this window when it decides whether its last window was
    // closed.
    setAttribute(Qt::WA_QuitOnClose, false);
    setWindowFlag(Qt::WindowMaximizeButtonHint, false);
    // The size must be set before centring, which reads width() and height().
    fixSize();
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        QRect area = screen->availableGeometry();
        // In a 1920 x 1040 area at the origin the centre is (959, 519), so a window of 820 x 560
        // goes to (549, 239).
        move(area.center() - QPoint(width() / 2, height() / 2));
    }
}

LibraryWindow::~LibraryWindow() = default;

void LibraryWindow::setContentView(QWidget* content) {
    // Taking the old widget out passes its ownership to this method. The new content must be a
    // different widget, because the old one is deleted below. Null leaves the window without
    // content.
    QWidget* old = takeCentralWidget();
    if (content) {
        content->setFixedSize(libraryWindowWidth, libraryWindowHeight);
        setCentralWidget(content);
    }
    if (old) {
        old->hide();
        // The old content may hold the control whose click is running now.
        old->deleteLater();
    }
    fixSize();
}

void LibraryWindow::installMenuBar(QMenuBar* menuBar) {
    setMenuBar(menuBar);
    fixSize();
}

void LibraryWindow::fixSize() {
    // The size hint is used because a bar that was just installed has not been laid out yet. A
    // hint of 24 makes the window 820 x 584; without a bar it stays 820 x 560.
    int menuHeight = 0;
    // A bar counts unless it was hidden on purpose (a new one is not shown yet).
    if (QWidget* bar = menuWidget();
        bar && !(bar->testAttribute(Qt::WA_WState_ExplicitShowHide) && bar->isHidden())) {
        menuHeight = bar->sizeHint().height();
    }
    setFixedSize(libraryWindowWidth, libraryWindowHeight + menuHeight);
}

bool LibraryWindow::isContentVisible() const {
    if (!isVisible() || isMinimized()) {
        return false;
    }
    // There is no handle until the native window has been created, and that counts as not visible.
    const QWindow* handle = windowHandle();
    return handle && handle->isExposed();
}

void LibraryWindow::closeEvent(QCloseEvent* event) {
    // The owner is told before the event is accepted, thus before the close hides the window.
    if (callbacks_.willClose) {
        callbacks_.willClose();
    }
    event->accept();
}

void LibraryWindow::changeEvent(QEvent* event) {
    QMainWindow::changeEvent(event);
    if (event->type() != QEvent::WindowStateChange) {
        return;
    }
    // Window state events also come for changes other than minimising. Comparing with the
    // remembered state calls each callback once per real change.
    const bool minimized = isMinimized();
    if (minimized && !wasMinimized_ && callbacks_.didMiniaturize) {
        callbacks_.didMiniaturize();
    } else if (!minimized && wasMinimized_ && callbacks_.didDeminiaturize) {
        callbacks_.didDeminiaturize();
    }
    wasMinimized_ = minimized;
}

void LibraryWindow::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    // The bar's size hint may have changed since the last call, so the size is worked out again at
    // each show.
    fixSize();
    watchWindowHandle();
    if (callbacks_.didChangeOcclusionState) {
        callbacks_.didChangeOcclusionState();
    }
}

void LibraryWindow::hideEvent(QHideEvent* event) {
    QMainWindow::hideEvent(event);
    if (callbacks_.didChangeOcclusionState) {
        callbacks_.didChangeOcclusionState();
    }
}

void LibraryWindow::watchWindowHandle() {
    // Later shows find the flag set and leave the filter as it is. Without a handle the flag stays
    // false, and the next show tries again.
    if (watchingHandle_) {
        return;
    }
    if (QWindow* handle = windowHandle()) {
        handle->installEventFilter(this);
        watchingHandle_ = true;
    }
}

bool LibraryWindow::eventFilter(QObject* watched, QEvent* event) {
    // The window system tells through exposure whether any of the window can be seen.
    if (watched == windowHandle() && event->type() == QEvent::Expose &&
        callbacks_.didChangeOcclusionState) {
        callbacks_.didChangeOcclusionState();
    }
    // The filter only listens: the event goes on to the base class and so to the window.
    return QMainWindow::eventFilter(watched, event);
}

} // namespace velvo
