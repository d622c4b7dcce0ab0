// Real GNOME and KDE compositors for end-to-end tests: headless Mutter and KWin with XWayland,
// each on a session bus of its own, started by the test and stopped with it; and the real
// program running as their client. Whatever is not installed is reported, and the test skips.
#pragma once

#include <QByteArray>
#include <QDBusConnection>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace velvo::testing {

// A compositor's session bus, private to one test.
class PrivateSessionBus {
public:
    bool start(QString& why);
    ~PrivateSessionBus();
    QString address() const { return address_; }
    // A connection of the test process; `name` tells connections apart.
    QDBusConnection connect(const QString& name);

private:
    QProcess daemon_;
    QString address_;
    std::vector<QString> connections_;
};

// A headless compositor with XWayland; Mutter or KWin below.
class HeadlessDesktop {
public:
    virtual ~HeadlessDesktop();
    // Whether the compositor's program is here at all: a test without it is skipped, while one
    // that is here but does not start fails.
    virtual bool installed() const = 0;
    // False, with the reason, when it cannot be started here.
    virtual bool start(QString& why) = 0;

    QString runtime() const { return runtime_; }
    // The compositor's socket, absolute, so that it holds whatever XDG_RUNTIME_DIR the caller has.
    QString waylandSocket() const { return runtime_ + QLatin1Char('/') + socketName; }
    QString xDisplay() const { return xDisplay_; }
    QString busAddress() const { return bus_.address(); }
    QDBusConnection connectToBus(const QString& name) { return bus_.connect(name); }

    // What a client of this desktop needs: its runtime folder, sockets, X display and bus.
    QProcessEnvironment clientEnvironment() const;
    // A client, stopped with the desktop.
    QProcess& run(const QString& program, const QStringList& arguments,
                  const QProcessEnvironment& extra = {});

protected:
    static constexpr const char* socketName = "wayland-velvo-test";
    // Folders, bus; the environment the compositor starts with.
    bool prepare(QString& why, QProcessEnvironment& environment);
    // Starts the compositor and waits for XWayland: the session command the compositor runs
    // once its X display is up writes the display's name and authority file.
    bool launch(QString& why, const QString& program, const QStringList& arguments,
                const QProcessEnvironment& environment);
    // The session command to give the compositor: records its X display, then lives as long as
    // the test process.
    QString sessionCommand() const;
    // Waits until the compositor owns each of these bus names: it claims them while it starts,
    // which may be after its X display is up.
    bool waitForServices(QString& why, const QStringList& names);

    QTemporaryDir folder_;

private:
    QString runtime_;
    QString xDisplay_;
    QString xAuthority_;
    PrivateSessionBus bus_;
    QProcess compositor_;
    std::vector<std::unique_ptr<QProcess>> clients_;
};

// GNOME's compositor: `mutter --headless --wayland --virtual-monitor`, with its idle monitor
// and its remote-desktop input on the bus.
class HeadlessMutter : public HeadlessDesktop {
public:
    bool installed() const override;
    bool start(QString& why) override;
};

// KDE's compositor: `kwin_wayland --virtual --xwayland`, with its scripting and screensaver on
// the bus. Its restricted protocols are open to every client, so that the test may send input.
class HeadlessKWin : public HeadlessDesktop {
public:
    bool installed() const override;
    bool start(QString& why) override;
};

// Input through Mutter's own remote-desktop service: the idle monitor counts it as the user's.
class MutterRemoteInput {
public:
    explicit MutterRemoteInput(QDBusConnection bus) : bus_(std::move(bus)) {}
    ~MutterRemoteInput();
    bool start(QString& why);
    // A small pointer movement; false when Mutter refused it.
    bool movePointer();

private:
    QDBusConnection bus_;
    QString session_;
    bool right_ = false;
};

// Input through KWin's org_kde_kwin_fake_input, which KWin counts as the user's.
class KWinFakeInput {
public:
    KWinFakeInput();
    ~KWinFakeInput();
    // `socket`: the compositor's Wayland socket.
    bool start(const QString& socket, QString& why);
    bool movePointer();

    struct Connection;

private:
    std::unique_ptr<Connection> connection_;
    bool right_ = false;
};

// How a test runs the real program: the build's program, a throwaway home with the XDG folders
// below it, the render log on, Qt on X11.
struct ProgramRun {
    QString program;
    QString home;
    QProcessEnvironment environment;

    std::string renderLog() const;
};
// Writes the settings below `home`; absent, the reason in `why`, when there is no program.
std::optional<ProgramRun> prepareProgramRun(const QString& home, QString& why);

// The real program as a client of a headless desktop.
class DesktopProgram {
public:
    // Absent when the build has no program; `why` then says so.
    static std::unique_ptr<DesktopProgram> start(HeadlessDesktop& desktop, QString& why);

    // The start-up line naming the desktop's sources, waiting for it; empty when none came.
    std::string sourcesLine(int timeoutMs);
    // Whether the render log holds `text`, waiting for it; `poll` runs about four times a
    // second meanwhile (to give input, for one).
    bool waitForRenderLog(const std::string& text, int timeoutMs,
                          const std::function<void()>& poll = {});
    std::string renderLog() const;
    std::string output();

private:
    DesktopProgram(QProcess& process, ProgramRun run) : process_(process), run_(std::move(run)) {}
    QProcess& process_;
    ProgramRun run_;
    QByteArray output_;
};

} // namespace velvo::testing
