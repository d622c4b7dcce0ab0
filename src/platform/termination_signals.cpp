#include "platform/termination_signals.h"

#include "platform/log.h"

#include <QCoreApplication>
#include <QSocketNotifier>
#include <array>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>

namespace velvo::platform {

namespace {

constexpr std::array terminationSignals{SIGTERM, SIGINT, SIGHUP};

// A handler may do next to nothing: it hands the signal to the event loop through a pipe.
int signalPipe[2] = {-1, -1};

void handOver(int signal) {
    const int savedErrno = errno;
    const unsigned char number = static_cast<unsigned char>(signal);
    [[maybe_unused]] ssize_t written = ::write(signalPipe[1], &number, 1);
    errno = savedErrno;
}

} // namespace

void quitEventLoopOnTerminationSignals() {
    if (signalPipe[0] >= 0) {
        return;
    }
    if (::pipe2(signalPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        systemLog(std::string("ends at once on a termination signal: no pipe (") +
                  std::strerror(errno) + ")");
        return;
    }
    auto* notifier =
        new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, QCoreApplication::instance());
    QObject::connect(notifier, &QSocketNotifier::activated, notifier, [] {
        unsigned char number = 0;
        while (::read(signalPipe[0], &number, 1) == 1) {
            systemLog(std::string("ending on SIG") + ::sigabbrev_np(number));
        }
        QCoreApplication::quit();
    });
    struct sigaction action {};
    action.sa_handler = handOver;
    sigemptyset(&action.sa_mask);
    // The first signal asks; the handler is then reset, so a second one ends the program even
    // when the ordinary ending hangs.
    action.sa_flags = SA_RESTART | SA_RESETHAND;
    for (int signal : terminationSignals) {
        ::sigaction(signal, &action, nullptr);
    }
}

} // namespace velvo::platform
