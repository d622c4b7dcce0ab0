// A bare Qt widget that stands in for the pet on the pet-activity bench's desktop, so that the
// toolkit's own cost in each state can be read beside the pet's: a top-level widget with the
// pet window's flags and attributes (translucent, frameless, kept above, a tool window that
// takes no focus, pointer tracking on), showing one prepared picture of a sitting animal. It
// receives the pointer events Qt delivers and does nothing with them. Each SIGUSR1 starts a
// walk: one ConfigureWindow per step on Qt's own connection, 60 steps a second on the same step
// clock as the bare xcb window's, along x at the pet's walking speed, back and forth within the
// screen, for the given seconds. That is how the pet moves its window, so what this costs beyond
// the bare xcb window is what Qt does for each pointer event and each configure notice.
//
//   velvo_bare_qt_window --frame X Y WIDTH HEIGHT [--walk-seconds N]
#include "bare_window_walk.h"

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QScreen>
#include <QSocketNotifier>
#include <QWidget>
#include <cstdio>
#include <xcb/xcb.h>

namespace {

// The same animal as the bare xcb window's, drawn once, so that a paint only copies it.
QImage drawPet(QSize size) {
    QImage picture(size, QImage::Format_ARGB32_Premultiplied);
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(243, 166, 66));
    const double w = size.width();
    const double h = size.height();
    painter.drawEllipse(QRectF(0.22 * w, 0.42 * h, 0.56 * w, 0.50 * h)); // body
    painter.drawEllipse(QRectF(0.30 * w, 0.14 * h, 0.40 * w, 0.36 * h)); // head
    painter.drawEllipse(QRectF(0.66 * w, 0.70 * h, 0.24 * w, 0.12 * h)); // tail
    painter.drawPolygon(
        QPolygonF({{0.32 * w, 0.26 * h}, {0.36 * w, 0.06 * h}, {0.46 * w, 0.18 * h}}));
    painter.drawPolygon(
        QPolygonF({{0.54 * w, 0.18 * h}, {0.64 * w, 0.06 * h}, {0.68 * w, 0.26 * h}}));
    return picture;
}

class BareWindow : public QWidget {
public:
    BareWindow(const velvo::bench::BareWindowOptions& options, int screenWidth, int stepTimer)
        : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                               Qt::WindowDoesNotAcceptFocus | Qt::NoDropShadowWindowHint),
          picture_(drawPet(QSize(options.frame.width, options.frame.height))),
          walkSeconds_(options.walkSeconds),
          walk_(options.frame.x, options.frame.width, screenWidth), stepTimer_(stepTimer),
          steps_(stepTimer, QSocketNotifier::Read) {
        setAttribute(Qt::WA_TranslucentBackground);
        setAttribute(Qt::WA_NoSystemBackground);
        setAttribute(Qt::WA_ShowWithoutActivating);
        setMouseTracking(true);
        setWindowTitle(QStringLiteral("velvo bare Qt window"));
        setGeometry(options.frame.x, options.frame.y, options.frame.width, options.frame.height);
        connect(&steps_, &QSocketNotifier::activated, this, [this] { step(); });
    }

    void startWalk() {
        if (walk_.walking()) {
            return;
        }
        walk_.start(walkSeconds_);
        velvo::bench::setWalkStepTimer(stepTimer_, true);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        painter.drawImage(0, 0, picture_);
    }

private:
    void step() {
        const long long steps = velvo::bench::readWalkSteps(stepTimer_);
        if (steps == 0) {
            return;
        }
        if (const auto x = walk_.advance(steps)) {
            moveDirectly(*x);
        }
        if (!walk_.walking()) {
            velvo::bench::setWalkStepTimer(stepTimer_, false);
        }
    }

    void moveDirectly(int x) {
        auto* x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
        if (!x11) {
            return;
        }
        const uint32_t value = static_cast<uint32_t>(x);
        xcb_configure_window(x11->connection(), static_cast<xcb_window_t>(winId()),
                             XCB_CONFIG_WINDOW_X, &value);
        xcb_flush(x11->connection());
    }

    QImage picture_;
    double walkSeconds_;
    velvo::bench::BareWalk walk_;
    int stepTimer_;
    QSocketNotifier steps_;
};

} // namespace

int main(int argc, char** argv) {
    const auto start = velvo::bench::startBareWindow(argc, argv);
    if (!start) {
        return 2;
    }
    const int walkSignals = start->walkSignals;
    int qtArgc = 1;
    QApplication application(qtArgc, argv);
    // It moves its window on the X server's own terms; any other platform would not walk.
    if (!application.nativeInterface<QNativeInterface::QX11Application>()) {
        std::fprintf(stderr, "the bare Qt window needs Qt's X11 platform\n");
        return 1;
    }
    BareWindow window(start->options, QGuiApplication::primaryScreen()->geometry().width(),
                      start->stepTimer);
    QSocketNotifier walkRequests(walkSignals, QSocketNotifier::Read);
    QObject::connect(&walkRequests, &QSocketNotifier::activated, &window, [&window, walkSignals] {
        if (velvo::bench::readWalkSignal(walkSignals)) {
            window.startWalk();
        }
    });
    window.show();
    return application.exec();
}
