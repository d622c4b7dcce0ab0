// Program entry: the two command-line modes, or the application with its pet, one per user.
#include "app/app_delegate.h"
#include "app/command_line.h"
#include "app/instance_requests.h"
#include "panel/pet_control_panel_presentation.h"

#include "platform/heap_memory.h"
#include "platform/log.h"
#include "platform/single_instance.h"
#include "platform/termination_signals.h"
#include "platform/window_hints.h"

#include <QApplication>
#include <QThreadPool>
#include <QTimer>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// A start while another instance runs hands its request over and ends here.
constexpr std::chrono::seconds instanceAnswerTimeout{15};

} // namespace

int main(int argc, char** argv) {
    velvo::platform::configureHeapForLongRunning();
    const std::vector<std::string> arguments(argv, argv + argc);
    if (const auto mode = velvo::recognizeCommandLineMode(arguments)) {
        return velvo::runCommandLineMode(*mode);
    }

    // Before any window: a second start reaches the running instance without touching the
    // display.
    const std::vector<std::string> links = velvo::linksInArguments(arguments);
    velvo::platform::InstanceClaim claim;
    try {
        const velvo::platform::InstanceMessage request = velvo::instanceRequest(links);
        if (const auto folder = velvo::platform::instanceFolder(claim.error)) {
            claim = velvo::platform::claimSingleInstance(*folder, request, instanceAnswerTimeout);
        }
    } catch (const std::exception& error) {
        std::fprintf(stderr, "velvo: the links cannot be handed over (%s)\n", error.what());
        return 1;
    }
    switch (claim.role) {
    case velvo::platform::InstanceRole::forwarded:
        return 0;
    case velvo::platform::InstanceRole::unanswered:
        std::fprintf(stderr, "velvo: Velvo is already running but did not answer: %s\n",
                     claim.error.c_str());
        return 1;
    case velvo::platform::InstanceRole::alone:
        velvo::platform::systemLog("runs without the one-instance rule: " + claim.error);
        break;
    case velvo::platform::InstanceRole::primary:
        break;
    }

    velvo::platform::preferX11PlatformOnWayland();
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Velvo"));
    QApplication::setApplicationVersion(QStringLiteral(VELVO_VERSION));
    QApplication::setDesktopFileName(QStringLiteral("velvo"));
    velvo::platform::quitEventLoopOnTerminationSignals();
    // The toolkit spreads the scaling and converting of large pictures over its own pool, whose
    // idle threads would otherwise stay 30 s; a pet at rest holds none for long.
    QThreadPool::globalInstance()->setExpiryTimeout(2000);

    // A right click on the pet opens its control panel.
    velvo::installPetControlPanel();
    velvo::AppDelegate applicationDelegate;
    velvo::delegate = &applicationDelegate;
    QObject::connect(&app, &QCoreApplication::aboutToQuit, &applicationDelegate,
                     [&] { applicationDelegate.applicationWillTerminate(); });

    velvo::platform::InstanceServer instanceServer;
    if (claim.role == velvo::platform::InstanceRole::primary) {
        std::string error;
        if (instanceServer.listen(claim.socketPath, error)) {
            QObject::connect(&instanceServer, &velvo::platform::InstanceServer::requestReceived,
                             &applicationDelegate,
                             [&](const velvo::platform::InstanceMessage& request) {
                                 velvo::deliverInstanceRequest(applicationDelegate, request);
                             });
        } else {
            velvo::platform::systemLog("a later start cannot reach this one: " + error);
        }
    }
    // The program's own links wait, as any link does, until launching has finished.
    applicationDelegate.applicationOpenURLs(velvo::urlsOfLinks(links));
    // Launching finishes once the event loop runs.
    QTimer::singleShot(0, &applicationDelegate,
                       [&] { applicationDelegate.applicationDidFinishLaunching(); });
    const int status = app.exec();
    velvo::delegate = nullptr;
    return status;
}
