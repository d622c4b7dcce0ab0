/*
 * Passes an address to xdg-open in a child process without waiting for it, and logs the failure if
 * it cannot start or ends badly. Each request gets its own QProcess, which deletes itself through
 * one of two signal handlers.
 */
#include "platform/desktop_opener.h"

#include "platform/log.h"

#include <QCoreApplication>
#include <QProcess>

namespace velvo::platform {

void XdgDesktopOpener::open(const QUrl& url) {
    // A local file goes as a plain path, anything else as a percent-encoded URL.
    const QString text = url.isLocalFile() ? url.toLocalFile() : url.toString(QUrl::FullyEncoded);
    // xdg-open takes one argument; one that starts like an option is no page or folder of ours.
    if (text.isEmpty() || text.startsWith(QLatin1Char('-'))) {
        systemLog("refused to open an empty or option-like address");
        return;
    }
    auto* process = new QProcess(this);
    process->setProgram(QStringLiteral("xdg-open"));
    process->setArguments({text});
    process->setStandardInputFile(QProcess::nullDevice());
    process->setStandardOutputFile(QProcess::nullDevice());
    process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    const std::string what = text.toStdString();
    connect(process, &QProcess::errorOccurred, this, [process, what](QProcess::ProcessError error) {
        // QProcess emits no finished signal after a failed start, so the object is released here;
        // a crash does emit it and is left to the handler below.
        if (error == QProcess::FailedToStart) {
            systemLog("could not open " + what + ": xdg-open could not be started (" +
                      process->errorString().toStdString() + ")");
            process->deleteLater();
        }
    });
    connect(process, &QProcess::finished, this,
            [process, what](int exitCode, QProcess::ExitStatus status) {
                if (status != QProcess::NormalExit || exitCode != 0) {
                    systemLog("could not open " + what + ": xdg-open ended with status " +
                              std::to_string(exitCode));
                }
                process->deleteLater();
            });
    process->start();
}

DesktopOpener& systemDesktopOpener() {
    // The static holds a bare pointer, since the parent application does the deleting.
    static XdgDesktopOpener* opener = [] {
        // Owned by the application so that its child processes are settled before Qt goes.
        auto* created = new XdgDesktopOpener(QCoreApplication::instance());
        return created;
    }();
    return *opener;
}

} // namespace velvo::platform
