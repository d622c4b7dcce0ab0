/*
 * Checks that one running instance takes over the requests of later starts through a Unix socket
 * in a private folder. claimSingleInstance decides the role: the holder of the lock listens with
 * InstanceServer, and a later start hands its request over and waits for the answer. The server
 * lives on the test's thread and needs its Qt events processed, so clients run on other threads or
 * in a child process while processEventsUntil keeps the server going. Other tests cover malformed
 * and stalled clients, leftover sockets, sockets of another user and the checks on the folder.
 */
#include "platform/single_instance.h"

#include "platform/files.h"
#include "platform/log.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSignalSpy>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <future>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace velvo::platform {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Runs the event loop in slices of up to 20 ms until done() holds or 30 seconds have passed, and
// returns what done() says at the end. The predicate is called repeatedly, so it must not use up
// what it looks at: the callers poll a future with wait_for(0s) and call get() only afterwards.
template <typename Predicate> bool processEventsUntil(Predicate done) {
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < 30000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        // processEvents alone does not carry out deleteLater when no event loop is running, so
        // those deletions are delivered here.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    return done();
}

// A connected client socket at `path`; invalid when nobody listens.
FileDescriptor connectTo(const fs::path& path) {
    FileDescriptor fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // Copies at most one byte less than the field holds; the struct was zeroed, so the path stays
    // terminated.
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        return FileDescriptor();
    }
    return fd;
}

// Sends raw bytes and reads until the server closes: what came back.
std::string exchangeRaw(const fs::path& path, const std::string& bytes) {
    // The server may close before everything is sent, as it can for an oversized request.
    // MSG_NOSIGNAL below turns that into a failed send instead of a SIGPIPE that would end the
    // test program.
    FileDescriptor fd = connectTo(path);
    if (!fd.valid()) {
        return "(no connection)";
    }
    ::send(fd.get(), bytes.data(), bytes.size(), MSG_NOSIGNAL);
    std::string answer;
    char buffer[64];
    ssize_t got = 0;
    // Ends on 0, when the server has closed, as well as on an error; either way the bytes received
    // so far are returned.
    while ((got = ::recv(fd.get(), buffer, sizeof buffer, 0)) > 0) {
        answer.append(buffer, static_cast<std::size_t>(got));
    }
    return answer;
}

class SingleInstanceTest : public ::testing::Test {
protected:
    // The same name claimSingleInstance uses inside its folder, so tests can reach a claimed
    // socket without asking for its path.
    fs::path socketPath() const { return folder.path() / "instance.socket"; }

    PrivateTemporaryDirectory folder{"velvo-instance-"};
};

TEST_F(SingleInstanceTest, PeerOfASocketPairIsThisUser) {
    int pair[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
    FileDescriptor first(pair[0]);
    FileDescriptor second(pair[1]);
    // Both ends were made by this process, so each must name this user as its peer.
    EXPECT_EQ(peerUserID(first.get()), ::getuid());
    EXPECT_EQ(peerUserID(second.get()), ::getuid());
    // A descriptor that is no socket has no peer.
    FileDescriptor file(::open("/dev/null", O_RDONLY | O_CLOEXEC));
    EXPECT_FALSE(peerUserID(file.get()));
}

TEST_F(SingleInstanceTest, ServerTakesARequestAndAnswers) {
    InstanceServer server;
    std::string error;
    ASSERT_TRUE(server.listen(socketPath(), error)) << error;
    struct stat status {};
    ASSERT_EQ(::lstat(socketPath().c_str(), &status), 0);
    // Nobody but the owner may have any permission on the socket file.
    EXPECT_EQ(status.st_mode & (S_IRWXG | S_IRWXO), 0u);
    QSignalSpy received(&server, &InstanceServer::requestReceived);

    const InstanceMessage request{.kind = InstanceRequestKind::openURLs,
                                  .urls = {"quillet://pair?code=ABCD-EFGH", "quillet://b"}};
    // sendInstanceRequest waits for the server's answer, and the server answers only while this
    // thread processes events. Calling it here directly would block until the time limit.
    auto sent = std::async(std::launch::async, [&] {
        std::string sendError;
        return sendInstanceRequest(socketPath(), request, 30s, sendError);
    });
    ASSERT_TRUE(processEventsUntil([&] { return received.count() == 1; }));
    ASSERT_TRUE(processEventsUntil([&] { return sent.wait_for(0s) == std::future_status::ready; }));
    EXPECT_TRUE(sent.get());
    // The first argument of the first signal, which must equal the request that was sent, links
    // and their order included.
    EXPECT_EQ(received.front().front().value<InstanceMessage>(), request);
}

// One request the server must drop. logLine is searched for within the log, so the beginning of
// the expected line is enough.
struct DroppedCase {
    const char* label;
    std::string bytes;
    const char* logLine;
};

class DroppedRequestTest : public SingleInstanceTest,
                           public ::testing::WithParamInterface<DroppedCase> {};

TEST_P(DroppedRequestTest, IsDroppedWithALogLine) {
    InstanceServer server;
    std::string error;
    ASSERT_TRUE(server.listen(socketPath(), error)) << error;
    QSignalSpy received(&server, &InstanceServer::requestReceived);
    // Must exist before the client sends, or the log line could be written before anything
    // collects it.
    LogCapture log;

    auto answer =
        std::async(std::launch::async, [&] { return exchangeRaw(socketPath(), GetParam().bytes); });
    ASSERT_TRUE(processEventsUntil([&] { return log.contains(GetParam().logLine); }));
    ASSERT_TRUE(
        processEventsUntil([&] { return answer.wait_for(0s) == std::future_status::ready; }));
    // The connection was closed without the answer, and nothing reached the program.
    EXPECT_EQ(answer.get(), "");
    EXPECT_EQ(received.count(), 0);
}

// The strings with zero bytes are given explicit lengths, since a plain literal would end at the
// first zero: 9 is the 4 header bytes plus hello. The oversized header 7f ff ff ff reads as
// 2147483647, and the server must refuse it on that number without waiting for so many bytes.
INSTANTIATE_TEST_SUITE_P(
    Cases, DroppedRequestTest,
    ::testing::Values(
        DroppedCase{"NotARequest", std::string("\0\0\0\x05hello", 9),
                    "Velvo: dropped a malformed request: the request is not a version 1"},
        DroppedCase{"Oversized", std::string("\x7f\xff\xff\xff", 4) + std::string(1000, 'x'),
                    "Velvo: dropped a malformed request: the request announced 2147483647 bytes"},
        DroppedCase{"LinkWithAControlCharacter",
                    [] {
                        // An escape character, written as JSON's escape for it.
                        std::string body =
                            R"({"version":1,"request":"open","urls":["quillet://a\u001b"]})";
                        std::string frame(4, '\0');
                        // The last length byte is enough, since this body has 59 bytes; a body of
                        // 256 or more would need the others too.
                        frame[3] = static_cast<char>(body.size());
                        return frame + body;
                    }(),
                    "Velvo: dropped a malformed request: an open request holds a link"}),
    [](const auto& info) { return std::string(info.param.label); });

TEST_F(SingleInstanceTest, AStalledClientIsDropped) {
    InstanceServer server;
    // Short, so that the test need not wait out the server's usual limit.
    server.setClientTimeout(200ms);
    std::string error;
    ASSERT_TRUE(server.listen(socketPath(), error)) << error;
    LogCapture log;
    // Half a header, then nothing.
    auto answer = std::async(std::launch::async, [&] {
        FileDescriptor fd = connectTo(socketPath());
        ::send(fd.get(), "\0\0", 2, MSG_NOSIGNAL);
        // Blocks until the server drops the connection. The result is 0 after an orderly close and
        // -1 after a reset, and both count as dropped.
        char byte = 0;
        return ::recv(fd.get(), &byte, 1, 0);
    });
    ASSERT_TRUE(processEventsUntil(
        [&] { return log.contains("Velvo: dropped a request that did not arrive in time"); }));
    ASSERT_TRUE(
        processEventsUntil([&] { return answer.wait_for(0s) == std::future_status::ready; }));
    EXPECT_LE(answer.get(), 0);
}

TEST_F(SingleInstanceTest, FirstClaimHoldsTheLockAndLaterOnesHandTheirRequestOver) {
    const InstanceMessage reopen{.kind = InstanceRequestKind::reopen, .urls = {}};
    // This claim stays in scope to the end of the test, so the later start finds the role taken.
    InstanceClaim first = claimSingleInstance(folder.path(), reopen, 30s);
    ASSERT_EQ(first.role, InstanceRole::primary) << first.error;
    EXPECT_EQ(first.socketPath, socketPath());

    // The lock holder is still starting up: the later start waits for it to listen.
    const InstanceMessage links{.kind = InstanceRequestKind::openURLs, .urls = {"quillet://a"}};
    // Started before any server exists, so it can succeed only by trying until the socket is
    // there.
    auto second = std::async(std::launch::async,
                             [&] { return claimSingleInstance(folder.path(), links, 30s); });
    InstanceServer server;
    QSignalSpy received(&server, &InstanceServer::requestReceived);
    std::string error;
    ASSERT_TRUE(server.listen(first.socketPath, error)) << error;
    ASSERT_TRUE(
        processEventsUntil([&] { return second.wait_for(0s) == std::future_status::ready; }));
    const InstanceClaim forwarded = second.get();
    EXPECT_EQ(forwarded.role, InstanceRole::forwarded) << forwarded.error;
    // The lock stays with the first claim; a start that handed its request over holds none.
    EXPECT_FALSE(forwarded.lock.valid());
    // Exactly one: trying again while the server was absent must not deliver the request twice.
    ASSERT_EQ(received.count(), 1);
    EXPECT_EQ(received.front().front().value<InstanceMessage>(), links);
}

TEST_F(SingleInstanceTest, AHolderThatNeverListensLeavesTheLaterStartUnanswered) {
    const InstanceMessage reopen{.kind = InstanceRequestKind::reopen, .urls = {}};
    InstanceClaim first = claimSingleInstance(folder.path(), reopen, 30s);
    ASSERT_EQ(first.role, InstanceRole::primary);
    // Nobody listens on the socket, so the start gives up after 300 ms. It must not become
    // primary, because the first claim still stands.
    const InstanceClaim second = claimSingleInstance(folder.path(), reopen, 300ms);
    EXPECT_EQ(second.role, InstanceRole::unanswered);
    EXPECT_FALSE(second.error.empty());
}

TEST_F(SingleInstanceTest, ASocketLeftByACrashIsTakenOver) {
    // A socket file that nobody listens on and no lock holder: what a killed instance leaves.
    {
        FileDescriptor fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, socketPath().c_str(), sizeof address.sun_path - 1);
        // bind creates the socket file, and closing the descriptor does not remove it. Without a
        // listen call, connections to it are refused.
        ASSERT_EQ(::bind(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    }
    // Looks at the entry itself, to be sure the leftover is there before the claim.
    ASSERT_TRUE(fs::exists(fs::symlink_status(socketPath())));
    const InstanceMessage reopen{.kind = InstanceRequestKind::reopen, .urls = {}};
    InstanceClaim claim = claimSingleInstance(folder.path(), reopen, 30s);
    ASSERT_EQ(claim.role, InstanceRole::primary) << claim.error;
    InstanceServer server;
    std::string error;
    // A plain bind to an existing path fails, so listen has to deal with the leftover file first.
    EXPECT_TRUE(server.listen(claim.socketPath, error)) << error;
    // The kernel completes the connection from the listen backlog, so no events need processing
    // here.
    EXPECT_TRUE(connectTo(socketPath()).valid());
}

TEST_F(SingleInstanceTest, RequestsGoToNoSocketOfAnotherUser) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "needs root to act as a second user";
    }
    // The folder is private to root at first; the second user must be able to create a socket in
    // it.
    fs::permissions(folder.path(), fs::perms::all);
    // The child writes one byte here once it listens, so the parent does not connect too early.
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The other user's instance: it listens and reports how many bytes reached it.
        ::close(ready[0]);
        // The group is changed first, because after setuid the process may no longer change it.
        // The exit codes tell the failures apart: 3 for the switch of user, 4 for the socket, 1
        // for bytes received.
        if (::setgid(65534) != 0 || ::setuid(65534) != 0) {
            ::_exit(3);
        }
        const int server = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, socketPath().c_str(), sizeof address.sun_path - 1);
        if (::bind(server, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
            ::chmod(address.sun_path, 0777) != 0 || ::listen(server, 1) != 0) {
            ::_exit(4);
        }
        ::write(ready[1], "r", 1);
        const int client = ::accept(server, nullptr, nullptr);
        char buffer[256];
        // Returns 0 if the client closes without sending, which is the outcome wanted.
        const ssize_t got = ::read(client, buffer, sizeof buffer);
        ::_exit(got > 0 ? 1 : 0);
    }
    ::close(ready[1]);
    char byte = 0;
    // The parent has closed its own writing end, so a child that exits early makes this read
    // return 0 instead of blocking.
    ASSERT_EQ(::read(ready[0], &byte, 1), 1);
    ::close(ready[0]);

    std::string error;
    const InstanceMessage request{.kind = InstanceRequestKind::openURLs,
                                  .urls = {"quillet://pair?code=ABCD-EFGH"}};
    // The child gets past accept only when a client connects, so the owner is checked on an open
    // connection, before anything is written to it.
    EXPECT_FALSE(sendInstanceRequest(socketPath(), request, 30s, error));
    EXPECT_NE(error.find("belongs to another user"), std::string::npos) << error;
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    // Not one byte of the link reached the other user.
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

// Points XDG_RUNTIME_DIR at a temporary folder, so that instanceFolder works there and not in the
// real runtime folder of whoever runs the tests.
class InstanceFolderTest : public ::testing::Test {
protected:
    InstanceFolderTest() : saved_(std::getenv("XDG_RUNTIME_DIR")) {
        ::setenv("XDG_RUNTIME_DIR", runtime.path().c_str(), 1);
    }
    ~InstanceFolderTest() override {
        if (saved_) {
            ::setenv("XDG_RUNTIME_DIR", saved_->c_str(), 1);
        } else {
            ::unsetenv("XDG_RUNTIME_DIR");
        }
    }

    // Destroyed after the destructor's body has run, so the variable no longer names this folder
    // when it goes.
    PrivateTemporaryDirectory runtime{"velvo-runtime-"};

private:
    std::optional<std::string> saved_;
};

TEST_F(InstanceFolderTest, IsMadePrivate) {
    std::string error;
    const auto folder = instanceFolder(error);
    ASSERT_TRUE(folder) << error;
    EXPECT_EQ(*folder, runtime.path() / "Velvo");
    struct stat status {};
    ASSERT_EQ(::lstat(folder->c_str(), &status), 0);
    // Exactly 0700: the owner needs full access and everybody else gets none.
    EXPECT_EQ(status.st_mode & 0777, 0700u);
    // And found again as it is.
    EXPECT_EQ(instanceFolder(error), folder);
}

TEST_F(InstanceFolderTest, OneOpenToOthersOrALinkIsRefused) {
    std::string error;
    fs::create_directory(runtime.path() / "Velvo");
    // Gives mode 0770: the owner is right, but the group's access alone must get the folder
    // refused.
    fs::permissions(runtime.path() / "Velvo", fs::perms::owner_all | fs::perms::group_all);
    EXPECT_FALSE(instanceFolder(error));
    EXPECT_NE(error.find("not a private folder"), std::string::npos) << error;

    fs::remove(runtime.path() / "Velvo");
    fs::create_directory(runtime.path() / "elsewhere");
    // The target is private in itself, so the refusal must come from Velvo being a link.
    fs::permissions(runtime.path() / "elsewhere", fs::perms::owner_all);
    fs::create_directory_symlink(runtime.path() / "elsewhere", runtime.path() / "Velvo");
    // Emptied so that a message found afterwards can only come from the second call.
    error.clear();
    EXPECT_FALSE(instanceFolder(error));
    EXPECT_FALSE(error.empty());
}

} // namespace
} // namespace velvo::platform
