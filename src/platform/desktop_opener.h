#pragma once

// Opening a web page in the user's default browser, or a folder in their file manager: the
// desktop's own handler does it (xdg-open, from xdg-utils). Failures are logged; the caller is
// not told, since the user sees nothing open either way.

#include <QObject>
#include <QUrl>

namespace velvo::platform {

class DesktopOpener {
public:
    virtual ~DesktopOpener() = default;
    virtual void open(const QUrl& url) = 0;
};

// Runs xdg-open for each request and logs a handler that cannot be started or reports failure.
class XdgDesktopOpener : public QObject, public DesktopOpener {
    Q_OBJECT
public:
    using QObject::QObject;
    void open(const QUrl& url) override;
};

// The program's opener; created on first use on the main thread.
DesktopOpener& systemDesktopOpener();

} // namespace velvo::platform
