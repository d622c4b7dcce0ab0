// Opening pages and folders through xdg-open: what it is given, and the log line when the
// desktop has no handler.
#include "platform/desktop_opener.h"
#include "support/test_files.h"

#include "platform/files.h"
#include "platform/log.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>

namespace velvo::platform {
namespace {

namespace fs = std::filesystem;

// Calling processEvents by itself leaves deferred deletions waiting when no event loop runs, so
// they are sent explicitly. After 30 seconds the condition is asked once more and its answer
// returned.
template <typename Predicate> bool processEventsUntil(Predicate done) {
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < 30000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    return done();
}

// PATH holds only a folder with the xdg-open the test writes (or none).
class DesktopOpenerTest : public ::testing::Test {
protected:
    // The old PATH is copied into a string because setenv may invalidate the pointer from getenv.
    // The folder is declared before savedPath_, so it already exists when PATH is pointed at it.
    DesktopOpenerTest() : savedPath_(std::getenv("PATH") ? std::getenv("PATH") : "") {
        ::setenv("PATH", bin.path().c_str(), 1);
    }
    // This body runs before the members are destroyed, so PATH stops naming the folder before the
    // folder goes.
    ~DesktopOpenerTest() override { ::setenv("PATH", savedPath_.c_str(), 1); }

    // An xdg-open that writes its arguments to `calls` and ends with `status`.
    void installXdgOpen(int status) const {
        const fs::path script = bin.path() / "xdg-open";
        // The script writes the argument count, then one argument per line, to a ".part" file and
        // renames it, so a test waiting for `calls` to exist cannot read it half written. It names
        // /bin/mv in full because PATH holds only the test's folder.
        std::ofstream(script) << "#!/bin/sh\nprintf '%s\\n' \"$#\" \"$@\" > '" << calls().string()
                              << ".part'\n/bin/mv '" << calls().string() << ".part' '"
                              << calls().string() << "'\nexit " << status << "\n";
        fs::permissions(script, fs::perms::owner_all);
    }
    fs::path calls() const { return bin.path() / "calls"; }

    PrivateTemporaryDirectory bin{"velvo-opener-"};
    XdgDesktopOpener opener;

private:
    std::string savedPath_;
};

TEST_F(DesktopOpenerTest, HandsThePageOrFolderToXdgOpen) {
    installXdgOpen(0);
    LogCapture log;
    opener.open(QUrl(QStringLiteral("https://velvo.zantor.com/create")));
    ASSERT_TRUE(processEventsUntil([&] { return fs::exists(calls()); }));
    // The leading 1 is the argument count: the address arrives whole, as a single argument.
    EXPECT_EQ(testing::readBytes(calls()), "1\nhttps://velvo.zantor.com/create\n");

    // Without this the next wait would end at once on the file left by the first call.
    fs::remove(calls());
    // The space and the non-ASCII letters would show a path that was split or percent-encoded.
    const fs::path folder = bin.path() / "宠物 folder";
    fs::create_directory(folder);
    opener.open(QUrl::fromLocalFile(QString::fromStdString(folder.string())));
    ASSERT_TRUE(processEventsUntil([&] { return fs::exists(calls()); }));
    // A folder is given as its path.
    EXPECT_EQ(testing::readBytes(calls()), "1\n" + folder.string() + "\n");
    EXPECT_TRUE(log.systemLines().empty());
}

TEST_F(DesktopOpenerTest, AHandlerThatFailsIsLogged) {
    installXdgOpen(3);
    LogCapture log;
    opener.open(QUrl(QStringLiteral("https://velvo.zantor.com/pets")));
    // The exit status is known only after the process has ended, so the test turns the event loop
    // until the line appears.
    EXPECT_TRUE(processEventsUntil([&] {
        return log.contains(
            "Velvo: could not open https://velvo.zantor.com/pets: xdg-open ended with status 3");
    }));
}

TEST_F(DesktopOpenerTest, NoXdgOpenIsLogged) {
    // No script is installed, so PATH leads to an empty folder and the start itself fails.
    LogCapture log;
    opener.open(QUrl(QStringLiteral("https://velvo.zantor.com/pets")));
    EXPECT_TRUE(processEventsUntil([&] {
        return log.contains("Velvo: could not open https://velvo.zantor.com/pets: xdg-open could "
                            "not be started");
    }));
}

TEST_F(DesktopOpenerTest, AnOptionLikeAddressIsNotPassedOn) {
    installXdgOpen(0);
    LogCapture log;
    // A working xdg-open is installed, so the log lines can only come from the refusal. A leading
    // dash would be read as an option by the command. The log is compared without turning the
    // event loop, and holds one line for each call.
    opener.open(QUrl::fromLocalFile(QStringLiteral("-n")));
    opener.open(QUrl());
    // Refused before anything is started.
    EXPECT_EQ(log.systemLines(), std::vector<std::string>(
                                     2, "Velvo: refused to open an empty or option-like address"));
}

} // namespace
} // namespace velvo::platform
