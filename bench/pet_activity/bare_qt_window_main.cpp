// A bare Qt widget that stands in for the pet on the pet-activity bench's desktop, so that the
// toolkit's own cost in each state can be read beside the pet's: a top-level widget with the
// pet window's flags and attributes (translucent, frameless, kept above, a tool window that
// takes no focus, pointer tracking on), showing one prepared picture of a sitting animal. It
// receives the pointer events Qt delivers and does nothing with them. Each SIGUSR1 starts a
// walk: one ConfigureWindow per step on Qt's own connection, 60 steps a second on a precise
// timer, along x at the pet's walking speed, back and forth within the screen, for the given
// seconds. That is how the pet moves its window, so what this costs beyond the bare xcb window
// is what Qt does for each pointer event and each configure notice.
//
//   velvo_bare_qt_window --frame X Y WIDTH HEIGHT [--walk-seconds N]
#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QSocketNotifier>
#include <QTimer>
#include <QWidget>
#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string_view>
#include <sys/signalfd.h>
#include <unistd.h>
#include <xcb/xcb.h>

namespace {

// The pet's walking speed, in points a second, and its step rate.
constexpr double walkSpeed = 84;
constexpr int stepsPerSecond = 60;

struct Options {
    QRect frame;
    double walkSeconds = 30;
};

std::optional<Options> parseOptions(int argc, char** argv) {
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument = argv[i];
        if (argument == "--frame" && i + 4 < argc) {
            options.frame = QRect(std::atoi(argv[i + 1]), std::atoi(argv[i + 2]),
                                  std::atoi(argv[i + 3]), std::atoi(argv[i + 4]));
            i += 4;
        } else if (argument == "--walk-seconds" && i + 1 < argc) {
            options.walkSeconds = std::atof(argv[++i]);
        } else {
            return std::nullopt;
        }
    }
    return options.frame.isValid() ? std::optional(options) : std::nullopt;
}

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
    explicit BareWindow(const Options& options)
        : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                               Qt::WindowDoesNotAcceptFocus | Qt::NoDropShadowWindowHint),
          picture_(drawPet(options.frame.size())), walkSeconds_(options.walkSeconds),
          position_(options.frame.x()), shownX_(options.frame.x()) {
        setAttribute(Qt::WA_TranslucentBackground);
        setAttribute(Qt::WA_NoSystemBackground);
        setAttribute(Qt::WA_ShowWithoutActivating);
        setMouseTracking(true);
        setWindowTitle(QStringLiteral("velvo bare Qt window"));
        setGeometry(options.frame);
        steps_.setTimerType(Qt::PreciseTimer);
        steps_.setInterval(1000 / stepsPerSecond);
        connect(&steps_, &QTimer::timeout, this, [this] { step(); });
    }

    void startWalk() {
        if (stepsLeft_ > 0) {
            return;
        }
        stepsLeft_ = std::max<long long>(1, std::llround(walkSeconds_ * stepsPerSecond));
        steps_.start();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        painter.drawImage(0, 0, picture_);
    }

private:
    void step() {
        --stepsLeft_;
        const double right = std::max(0, screen()->geometry().width() - width());
        position_ += direction_ * walkSpeed / stepsPerSecond;
        if (position_ > right) {
            position_ = 2 * right - position_;
            direction_ = -1;
        } else if (position_ < 0) {
            position_ = -position_;
            direction_ = 1;
        }
        const int x = static_cast<int>(std::floor(position_));
        if (x != shownX_) {
            shownX_ = x;
            moveDirectly(x);
        }
        if (stepsLeft_ <= 0) {
            steps_.stop();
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
    QTimer steps_;
    double walkSeconds_;
    double position_;
    int shownX_;
    double direction_ = 1;
    long long stepsLeft_ = 0;
};

} // namespace

int main(int argc, char** argv) {
    const auto options = parseOptions(argc, argv);
    if (!options) {
        std::fprintf(stderr, "usage: %s --frame X Y WIDTH HEIGHT [--walk-seconds N]\n", argv[0]);
        return 2;
    }
    sigset_t walkSignal;
    sigemptyset(&walkSignal);
    sigaddset(&walkSignal, SIGUSR1);
    ::sigprocmask(SIG_BLOCK, &walkSignal, nullptr);
    const int walkSignals = ::signalfd(-1, &walkSignal, SFD_CLOEXEC);
    if (walkSignals < 0) {
        std::perror("signalfd");
        return 1;
    }
    int qtArgc = 1;
    QApplication application(qtArgc, argv);
    BareWindow window(*options);
    QSocketNotifier walkRequests(walkSignals, QSocketNotifier::Read);
    QObject::connect(&walkRequests, &QSocketNotifier::activated, &window, [&window, walkSignals] {
        signalfd_siginfo received;
        if (::read(walkSignals, &received, sizeof received) == sizeof received) {
            window.startWalk();
        }
    });
    window.show();
    return application.exec();
}
