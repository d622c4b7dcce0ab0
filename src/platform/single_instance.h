#pragma once

// One running program per user. The first start holds an exclusive lock in a private runtime
// folder for its whole life and listens on a local socket beside it; a later start finds the
// lock taken and hands its request (its links, or "come to the front") to the running one over
// that socket, then ends. The kernel drops the lock when its holder dies, so a socket left by a
// crash is simply taken over by the next start.

#include "platform/file_descriptor.h"
#include "platform/instance_message.h"

#include <QObject>
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <sys/types.h>

class QLocalServer;

namespace velvo::platform {

// The user of the process at the other end of a connected Unix socket; none when unknown.
std::optional<uid_t> peerUserID(int socket);

// runtimeDirectory()/Velvo, created 0700 when missing. None (with `error` set) when it cannot
// be made, or is a symbolic link, not a folder, not the user's own, or open to others.
std::optional<std::filesystem::path> instanceFolder(std::string& error);

enum class InstanceRole {
    // This process holds the lock and is the one instance: it should listen.
    primary,
    // The running instance took the request: this process has nothing more to do.
    forwarded,
    // Another process holds the lock but took no request in time.
    unanswered,
    // There is no usable place for the lock: run without the single-instance rule.
    alone,
};

struct InstanceClaim {
    InstanceRole role = InstanceRole::alone;
    std::filesystem::path socketPath;
    // Held by the primary for as long as it runs.
    FileDescriptor lock;
    // Why the role is unanswered or alone.
    std::string error;
};

// Takes the lock in `folder` or hands `request` to its holder, trying for at most `timeout`
// (the holder may still be starting up).
InstanceClaim claimSingleInstance(const std::filesystem::path& folder,
                                  const InstanceMessage& request,
                                  std::chrono::milliseconds timeout);

// Sends one request to the instance listening at `socketPath` and waits for its answer. True
// once the request was taken; `error` says why not otherwise.
bool sendInstanceRequest(const std::filesystem::path& socketPath, const InstanceMessage& request,
                         std::chrono::milliseconds timeout, std::string& error);

// The primary's side: takes requests from later starts of the same user, one per connection.
// Connections from another user, malformed or oversized requests and clients that stall are
// dropped with a log line.
class InstanceServer : public QObject {
    Q_OBJECT
public:
    explicit InstanceServer(QObject* parent = nullptr);
    ~InstanceServer() override;

    // Listens at `socketPath`, replacing whatever file is there (only the lock holder may call
    // this). False, with `error` set, when it cannot.
    bool listen(const std::filesystem::path& socketPath, std::string& error);
    // A connection that has not delivered its request by then is dropped.
    void setClientTimeout(std::chrono::milliseconds timeout) { clientTimeout_ = timeout; }

signals:
    void requestReceived(const velvo::platform::InstanceMessage& message);

private:
    void acceptConnections();

    QLocalServer* server_ = nullptr;
    std::chrono::milliseconds clientTimeout_{10'000};
};

} // namespace velvo::platform

Q_DECLARE_METATYPE(velvo::platform::InstanceMessage)
