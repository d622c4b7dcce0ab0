/*
 * Decides which process of a user is the running one and carries requests to it from later starts.
 * claimSingleInstance() tries the file lock and, while another process holds it, tries to deliver
 * the request through trySend(), repeating both until one succeeds or the deadline passes. The
 * lock winner is expected to call InstanceServer::listen() at the claimed socket path. There each
 * connection is checked for its user, read until one whole message has arrived, answered with a
 * single byte and closed before requestReceived is emitted.
 */
#include "platform/single_instance.h"

#include "platform/log.h"
#include "platform/paths.h"

#include <QLocalServer>
#include <QLocalSocket>
#include <QTimer>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

namespace velvo::platform {

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr const char* lockName = "instance.lock";
constexpr const char* socketName = "instance.socket";

std::string systemError(int error) {
    return std::strerror(error);
}

// Clamps at zero because poll() takes a negative timeout to mean waiting without limit. A deadline
// already past therefore still gives one immediate check of the socket.
int remainingMilliseconds(Clock::time_point deadline) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}

bool fillSocketAddress(const fs::path& path, sockaddr_un& address, std::string& error) {
    std::memset(&address, 0, sizeof address);
    address.sun_family = AF_UNIX;
    const std::string text = path.string();
    // sun_path must also hold the terminating zero, so a path exactly as long as the array is
    // already too long. The copy below relies on this check.
    if (text.size() >= sizeof address.sun_path) {
        error = "the socket path " + text + " is too long";
        return false;
    }
    std::memcpy(address.sun_path, text.c_str(), text.size() + 1);
    return true;
}

// Sends the bytes in as many pieces as the socket accepts, waiting for room before each one. An
// interrupted poll() or send() starts the loop again with the time left worked out afresh, so
// signals do not extend the deadline.
bool writeAll(int fd, std::string_view bytes, Clock::time_point deadline, std::string& error) {
    while (!bytes.empty()) {
        pollfd poller{.fd = fd, .events = POLLOUT, .revents = 0};
        const int ready = ::poll(&poller, 1, remainingMilliseconds(deadline));
        if (ready == 0) {
            error = "the running instance did not read the request in time";
            return false;
        }
        if (ready < 0) {
            if (errno == EINTR) {
                continue;
            }
            error = "waiting to send failed: " + systemError(errno);
            return false;
        }
        // MSG_NOSIGNAL turns a peer that has closed its end into an EPIPE error here; otherwise
        // SIGPIPE would by default end this process.
        const ssize_t written = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (written < 0) {
            if (errno == EINTR || errno == EAGAIN) {
                continue;
            }
            error = "sending the request failed: " + systemError(errno);
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

enum class SendOutcome { taken, nobodyListening, failed };

// One attempt at delivery: connect, check the peer's user, send the frame, wait for the answer.
// nobodyListening is kept apart from failed because claimSingleInstance() retries after the first
// and gives up after the second.
SendOutcome trySend(const fs::path& socketPath, const std::string& frame,
                    Clock::time_point deadline, std::string& error) {
    sockaddr_un address{};
    if (!fillSocketAddress(socketPath, address, error)) {
        return SendOutcome::failed;
    }
    FileDescriptor fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!fd.valid()) {
        error = "could not make a socket: " + systemError(errno);
        return SendOutcome::failed;
    }
    if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        // Saved first, since building the error text may change errno before the comparison below.
        const int failure = errno;
        error = "could not reach the running instance: " + systemError(failure);
        // ENOENT means there is no socket file yet, ECONNREFUSED that the file exists but nobody
        // listens on it. Both occur between the holder taking the lock and starting to listen, or
        // after it has died.
        return failure == ENOENT || failure == ECONNREFUSED ? SendOutcome::nobodyListening
                                                            : SendOutcome::failed;
    }
    // Links may carry a pairing code: they go to this user's own instance or nowhere.
    if (peerUserID(fd.get()) != ::getuid()) {
        error = "the socket " + socketPath.string() + " belongs to another user";
        return SendOutcome::failed;
    }
    if (!writeAll(fd.get(), frame, deadline, error)) {
        return SendOutcome::failed;
    }
    for (;;) {
        pollfd poller{.fd = fd.get(), .events = POLLIN, .revents = 0};
        const int ready = ::poll(&poller, 1, remainingMilliseconds(deadline));
        if (ready < 0 && errno == EINTR) {
            continue;
        }
        if (ready <= 0) {
            error = "the running instance did not answer in time";
            return SendOutcome::failed;
        }
        char answer = 0;
        const ssize_t got = ::recv(fd.get(), &answer, 1, 0);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        // A connection closed without an answer gives got == 0 and counts as a refusal. That is
        // what a client sees when InstanceServer aborts its connection.
        if (got == 1 && answer == instanceMessageAccepted) {
            return SendOutcome::taken;
        }
        error = "the running instance refused the request";
        return SendOutcome::failed;
    }
}

} // namespace

// Both callers compare the result with getuid(). An empty optional is unequal to every user id, so
// a peer whose user cannot be found out is turned away too.
std::optional<uid_t> peerUserID(int socket) {
    ucred credentials{};
    socklen_t size = sizeof credentials;
    if (::getsockopt(socket, SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0 ||
        size != sizeof credentials) {
        return std::nullopt;
    }
    return credentials.uid;
}

std::optional<fs::path> instanceFolder(std::string& error) {
    const fs::path runtime = runtimeDirectory();
    if (runtime.empty()) {
        error = "there is no runtime folder";
        return std::nullopt;
    }
    const fs::path folder = runtime / "Velvo";
    std::error_code ignored;
    // The fallback runtime folder lies in the user's cache; $XDG_RUNTIME_DIR exists already.
    fs::create_directories(runtime, ignored);
    // A folder that already exists is accepted here and judged by the checks below, which apply
    // equally to a freshly made one.
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
        error = "could not make " + folder.string() + ": " + systemError(errno);
        return std::nullopt;
    }
    struct stat status {};
    // lstat() does not follow a symbolic link, so a link of this name fails the S_ISDIR test even
    // when it points to a suitable folder.
    if (::lstat(folder.c_str(), &status) != 0) {
        error = "could not look at " + folder.string() + ": " + systemError(errno);
        return std::nullopt;
    }
    if (!S_ISDIR(status.st_mode) || status.st_uid != ::getuid() ||
        (status.st_mode & (S_IRWXG | S_IRWXO)) != 0) {
        error = folder.string() + " is not a private folder of this user";
        return std::nullopt;
    }
    return folder;
}

bool sendInstanceRequest(const fs::path& socketPath, const InstanceMessage& request,
                         std::chrono::milliseconds timeout, std::string& error) {
    return trySend(socketPath, encodeInstanceMessage(request), Clock::now() + timeout, error) ==
           SendOutcome::taken;
}

// Any return before the lock or the holder has been dealt with leaves the role at its default,
// alone. A timeout of zero still makes one try at the lock and, if it is taken, one at the socket.
InstanceClaim claimSingleInstance(const fs::path& folder, const InstanceMessage& request,
                                  std::chrono::milliseconds timeout) {
    InstanceClaim claim;
    claim.socketPath = folder / socketName;
    const fs::path lockPath = folder / lockName;
    // An flock() lock belongs to the open file, not to the process: without O_CLOEXEC a program
    // started from here would inherit the descriptor and keep the lock after this process ended.
    // O_NOFOLLOW makes the open fail if the lock file is a symbolic link.
    FileDescriptor lock(
        ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0600));
    if (!lock.valid()) {
        claim.error = "could not open " + lockPath.string() + ": " + systemError(errno);
        return claim;
    }
    const std::string frame = encodeInstanceMessage(request);
    const auto deadline = Clock::now() + timeout;
    for (;;) {
        // The lock is tried again in each round, so if the holder dies while this process waits,
        // this process becomes the primary. The socket file may be removed only once the lock is
        // held; earlier it could be a live instance's.
        if (::flock(lock.get(), LOCK_EX | LOCK_NB) == 0) {
            // Whatever socket is there was left by a holder that is gone.
            ::unlink(claim.socketPath.c_str());
            claim.role = InstanceRole::primary;
            claim.lock = std::move(lock);
            return claim;
        }
        if (errno != EWOULDBLOCK && errno != EINTR) {
            claim.error = "could not lock " + lockPath.string() + ": " + systemError(errno);
            return claim;
        }
        const SendOutcome outcome = trySend(claim.socketPath, frame, deadline, claim.error);
        if (outcome == SendOutcome::taken) {
            claim.role = InstanceRole::forwarded;
            claim.error.clear();
            return claim;
        }
        // Reached with nobodyListening, the loop goes on until the deadline, which all attempts
        // share.
        if (outcome == SendOutcome::failed || Clock::now() >= deadline) {
            claim.role = InstanceRole::unanswered;
            return claim;
        }
        // The holder is still starting up (or just ended): look again shortly.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

// Registering the type lets requestReceived also be delivered through queued connections.
InstanceServer::InstanceServer(QObject* parent) : QObject(parent) {
    qRegisterMetaType<InstanceMessage>();
}

InstanceServer::~InstanceServer() = default;

bool InstanceServer::listen(const fs::path& socketPath, std::string& error) {
    // A repeated call replaces the earlier server; on the first call server_ is null and the
    // delete does nothing.
    delete server_;
    server_ = new QLocalServer(this);
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    ::unlink(socketPath.c_str());
    if (!server_->listen(QString::fromStdString(socketPath.string()))) {
        error = "could not listen at " + socketPath.string() + ": " +
                server_->errorString().toStdString();
        return false;
    }
    // Connecting after listen() misses no client, because newConnection is emitted from the event
    // loop.
    connect(server_, &QLocalServer::newConnection, this, &InstanceServer::acceptConnections);
    return true;
}

void InstanceServer::acceptConnections() {
    while (QLocalSocket* socket = server_->nextPendingConnection()) {
        // The socket starts as a child of the server; moving it here lets a request in progress
        // outlive a server replaced by listen().
        socket->setParent(this);
        // Deleting the socket also deletes its timer and drops the connections made from it, and
        // with them the last reference to the reader.
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        if (peerUserID(static_cast<int>(socket->socketDescriptor())) != ::getuid()) {
            systemLog("refused a request from a process of another user");
            socket->abort();
            socket->deleteLater();
            continue;
        }
        // One reader per connection keeps the partial message between readyRead signals, since a
        // request may arrive in several pieces.
        auto reader = std::make_shared<InstanceMessageReader>();
        auto* timer = new QTimer(socket);
        timer->setSingleShot(true);
        connect(timer, &QTimer::timeout, socket, [socket] {
            systemLog("dropped a request that did not arrive in time");
            socket->abort();
            socket->deleteLater();
        });
        // Started once and not restarted as bytes arrive, so the limit covers the whole request,
        // not the pause between two pieces.
        timer->start(clientTimeout_);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket, reader, timer] {
            const QByteArray bytes = socket->readAll();
            switch (reader->feed(std::string_view(bytes.constData(), bytes.size()))) {
            case InstanceMessageReader::State::incomplete:
                return;
            case InstanceMessageReader::State::malformed:
                systemLog("dropped a malformed request: " + reader->error());
                timer->stop();
                socket->abort();
                socket->deleteLater();
                return;
            case InstanceMessageReader::State::complete:
                break;
            }
            timer->stop();
            const char answer = instanceMessageAccepted;
            socket->write(&answer, 1);
            socket->flush();
            // Closes only after pending bytes are written, so the answer still goes out if flush()
            // could not send it.
            socket->disconnectFromServer();
            // The answer is already on its way, so the sender does not wait for the slots. The
            // copy keeps the message valid whatever they do to this connection.
            const InstanceMessage message = *reader->message();
            emit requestReceived(message);
        });
    }
}

} // namespace velvo::platform
