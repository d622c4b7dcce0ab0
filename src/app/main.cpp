// Program entry: the two command-line modes, or the application with its pet.
#include "app/app_delegate.h"
#include "app/command_line.h"

#include "platform/window_hints.h"

#include <QApplication>
#include <QTimer>
#include <string>
#include <vector>

int main(int argc, char** argv) {
    const std::vector<std::string> arguments(argv, argv + argc);
    if (const auto mode = velvo::recognizeCommandLineMode(arguments)) {
        return velvo::runCommandLineMode(*mode);
    }

    velvo::platform::preferX11PlatformOnWayland();
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Velvo"));
    QApplication::setApplicationVersion(QStringLiteral(VELVO_VERSION));
    QApplication::setDesktopFileName(QStringLiteral("velvo"));

    velvo::AppDelegate applicationDelegate;
    velvo::delegate = &applicationDelegate;
    QObject::connect(&app, &QCoreApplication::aboutToQuit, &applicationDelegate,
                     [&] { applicationDelegate.applicationWillTerminate(); });
    // Launching finishes once the event loop runs.
    QTimer::singleShot(0, &applicationDelegate,
                       [&] { applicationDelegate.applicationDidFinishLaunching(); });
    const int status = app.exec();
    velvo::delegate = nullptr;
    return status;
}
