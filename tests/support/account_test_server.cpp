#include "support/account_test_server.h"

#include "platform/files.h"

#include <algorithm>
#include <archive.h>
#include <archive_entry.h>
#include <condition_variable>
#include <fcntl.h>
#include <httplib.h>
#include <mutex>
#include <openssl/evp.h>
#include <set>
#include <spawn.h>
#include <stdexcept>
#include <sys/wait.h>
#include <thread>

// POSIX leaves this declaration to the program; makeCertificate hands it to the openssl child as
// its environment.
extern char** environ;

namespace velvo::testing {

namespace {

// The size check comes first because this form of std::equal reads as many characters from b as a
// has.
bool sameTextIgnoringCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               // tolower is undefined for negative values, which a plain char above 127 can be,
               // hence the casts.
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

// The byte depends on its position alone, so deliver can make any piece without the ones before it
// and still match bodyBytes. Position 0 gives 'a', 25 gives 'z', 26 gives 'a' again; a piece
// starting at 262144 begins with 'm', as 262144 % 26 is 12.
char patternByte(std::int64_t position) {
    return static_cast<char>('a' + position % 26);
}

// Makes a self-signed certificate for 127.0.0.1 and localhost with the openssl command.
void makeCertificate(const std::filesystem::path& folder) {
    const std::string key = (folder / "key.pem").string();
    const std::string cert = (folder / "cert.pem").string();
    // -nodes leaves the key without a passphrase, so nothing prompts for one. The alternative
    // names cover both hosts that base() and localhostBase() put in their URLs.
    std::vector<std::string> args = {"openssl",  "req",
                                     "-x509",    "-newkey",
                                     "rsa:2048", "-nodes",
                                     "-keyout",  key,
                                     "-out",     cert,
                                     "-days",    "1",
                                     "-subj",    "/CN=127.0.0.1",
                                     "-addext",  "subjectAltName=IP:127.0.0.1,DNS:localhost"};
    // These pointers lead into the strings of args, so args must stay unchanged until the spawn.
    // posix_spawnp wants mutable char pointers and a null one at the end.
    std::vector<char*> argv;
    for (auto& arg : args) {
        argv.push_back(arg.data());
    }
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    int spawned = posix_spawnp(&pid, "openssl", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    // posix_spawnp returns an error number rather than setting a pid, so waitpid runs only after a
    // successful spawn. A child killed by a signal counts as a failure, like a non-zero exit.
    if (spawned != 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status) ||
        WEXITSTATUS(status) != 0) {
        throw std::runtime_error("openssl req could not make a test certificate");
    }
}

} // namespace

// Leaves contentType at the struct's default, unlike redirect and empty, which set their own.
AccountTestReply AccountTestReply::json(int status, const nlohmann::json& body) {
    AccountTestReply reply;
    reply.status = status;
    reply.body = body.dump();
    return reply;
}

AccountTestReply AccountTestReply::error(int status, std::string code) {
    return json(status, nlohmann::json{{"error", std::move(code)}});
}

AccountTestReply AccountTestReply::redirect(std::string location, int status) {
    AccountTestReply reply;
    reply.status = status;
    reply.contentType = "text/plain";
    reply.headers.emplace_back("Location", std::move(location));
    return reply;
}

AccountTestReply AccountTestReply::empty(int status) {
    AccountTestReply reply;
    reply.status = status;
    reply.contentType = "text/plain";
    return reply;
}

// Gives the whole body a client should end up with, whatever pacing the reply asks for. A
// generated body is built in memory here, while deliver makes it piece by piece.
std::string AccountTestReply::bodyBytes() const {
    if (!generatedBodyBytes) {
        return body;
    }
    std::string bytes(static_cast<std::size_t>(*generatedBodyBytes), '\0');
    for (std::int64_t i = 0; i < *generatedBodyBytes; ++i) {
        bytes[static_cast<std::size_t>(i)] = patternByte(i);
    }
    return bytes;
}

// Header names compare without regard to case, as HTTP requires. If a name was sent more than
// once, the first match in the container's order is returned.
std::optional<std::string> AccountTestRequest::header(std::string_view name) const {
    for (const auto& [key, value] : headers) {
        if (sameTextIgnoringCase(key, name)) {
            return value;
        }
    }
    return std::nullopt;
}

// Everything the workers touch. It lives on the heap behind state_, so the raw pointers held by
// the handler and the body providers stay valid until the destructor has joined the server thread.
struct AccountTestServer::State {
    Scheme scheme = Scheme::http;
    // Set for https only; it must outlast the server's start and any client reading
    // certificatePath().
    std::optional<platform::PrivateTemporaryDirectory> certificateFolder;
    std::unique_ptr<httplib::Server> server;
    std::thread thread;
    int port = 0;

    // Guards the fields below it. The scheme, folder, server and port above are settled in the
    // constructor before the listening thread starts, so they are read without it.
    mutable std::mutex mutex;
    // Told about stopping, releasing and holding.
    mutable std::condition_variable stopSignal;
    bool stopping = false;
    // Goes from false to true once and stays there, so a reply that reaches its hold point after
    // the release passes straight on.
    bool released = false;
    // Only grows: it counts replies that ever reached a hold point, not those waiting now.
    int heldReplies = 0;

    // The id and secret that a client must present; until it is set, authorised() refuses and
    // pairing answers 500.
    std::optional<std::pair<std::string, std::string>> device;
    std::map<std::string, PairCodeState> pairCodes;
    std::optional<std::string> pairTarget;
    std::map<std::string, AccountTestPet> pets;
    nlohmann::json collections = nlohmann::json::array();
    // Each reply with the number of uses left: positive counts down, zero is spent, negative never
    // runs out.
    std::map<Endpoint, std::pair<AccountTestReply, int>> overrides;
    // Keyed by method and path, without the query.
    std::map<std::pair<std::string, std::string>, AccountTestReply> routes;
    std::vector<AccountTestRequest> log;

    // Waits up to `duration`; false when the server is stopping.
    bool pause(std::chrono::milliseconds duration) {
        std::unique_lock lock(mutex);
        // wait_for returns the predicate's value, so a full wait gives false, turned here into
        // true. Releases and holds share the signal and may wake this early, but the predicate
        // sends it back to waiting.
        return !stopSignal.wait_for(lock, duration, [this] { return stopping; });
    }

    // Counts a reply that reached its hold point.
    void reportHeld() {
        {
            std::lock_guard lock(mutex);
            ++heldReplies;
        }
        // Notified after the lock is dropped, so a woken waitUntilHeld need not block on the mutex
        // at once.
        stopSignal.notify_all();
    }

    // Waits up to `duration` for the release; true once released, false while still held or
    // when the server is stopping.
    bool waitForRelease(std::chrono::milliseconds duration) {
        std::unique_lock lock(mutex);
        stopSignal.wait_for(lock, duration, [this] { return released || stopping; });
        // Stopping wins over a release, so a reply is not continued while the server shuts down.
        return released && !stopping;
    }

    void waitForStop() {
        std::unique_lock lock(mutex);
        stopSignal.wait(lock, [this] { return stopping; });
    }

    // Turns a reply into httplib's response. Bodies without special pacing are set whole; the
    // others get a provider that httplib calls again and again with the count of bytes sent so
    // far. That happens after handle has returned, so the provider owns a copy of the reply.
    void deliver(const AccountTestReply& reply, httplib::Response& response) {
        // A zero delay skips the wait. If the server stops during the delay, the client gets a
        // bare 503 instead of the reply.
        if (reply.delayBeforeHeaders.count() > 0 && !pause(reply.delayBeforeHeaders)) {
            response.status = 503;
            return;
        }
        response.status = reply.status;
        for (const auto& [name, value] : reply.headers) {
            response.set_header(name, value);
        }
        // trickleInterval is not among these conditions: an interval without trickleBytes or
        // another special setting has no effect, since the body goes out in one go.
        const bool plain = !reply.generatedBodyBytes && reply.trickleBytes == 0 &&
                           !reply.stallAfterBytes && !reply.holdAfterBytes && !reply.chunked;
        if (plain) {
            response.set_content(reply.body, reply.contentType);
            return;
        }
        const auto total = static_cast<std::size_t>(
            reply.generatedBodyBytes ? *reply.generatedBodyBytes
                                     : static_cast<std::int64_t>(reply.body.size()));
        // Shared through a pointer because httplib stores copies of the provider, and each copy
        // must see that this reply has already been reported.
        auto heldReported = std::make_shared<bool>(false);
        auto provide = [this, reply, total, heldReported](std::size_t offset,
                                                          httplib::DataSink& sink) {
            // A chunked body has no announced length and ends only with done(); a sized one ends
            // when its total is reached. This test comes first, so a hold or stall at or beyond
            // the total never takes effect.
            if (offset >= total) {
                if (reply.chunked) {
                    sink.done();
                }
                return true;
            }
            // While held, the reply gives out one byte about each second, so the connection keeps
            // moving, but keeps the last byte back so the body cannot complete. With 10 bytes and
            // a hold after 4, bytes 0 to 3 go out together, 4 to 8 one by one, and byte 9 waits
            // for the release.
            if (reply.holdAfterBytes &&
                static_cast<std::int64_t>(offset) >= *reply.holdAfterBytes) {
                if (!*heldReported) {
                    *heldReported = true;
                    reportHeld();
                }
                // A false result means either still held or stopping, and the two need different
                // answers, so the flag is read again under the lock.
                if (!waitForRelease(std::chrono::seconds(1))) {
                    {
                        std::lock_guard lock(mutex);
                        if (stopping) {
                            return false;
                        }
                    }
                    // Returning true without writing tells httplib to call again at the same
                    // offset.
                    if (offset + 1 >= total) {
                        return true;
                    }
                    const std::string one = reply.generatedBodyBytes
                                                ? std::string(1, patternByte(offset))
                                                : reply.body.substr(offset, 1);
                    return sink.write(one.data(), one.size());
                }
            }
            // Sends nothing more and keeps the connection open until the destructor raises the
            // stop flag; false then makes httplib drop the connection with the body incomplete.
            if (reply.stallAfterBytes &&
                static_cast<std::int64_t>(offset) >= *reply.stallAfterBytes) {
                waitForStop();
                return false;
            }
            std::size_t piece = reply.trickleBytes > 0 ? reply.trickleBytes : 256 * 1024;
            piece = std::min(piece, total - offset);
            // Cuts the piece so that the stall falls on the exact byte: with a stall after 1000
            // and an offset of 900, at most 100 bytes go out. The stall test above has already
            // returned for larger offsets, so the unsigned subtraction cannot wrap.
            if (reply.stallAfterBytes) {
                piece = std::min(piece, static_cast<std::size_t>(*reply.stallAfterBytes) - offset);
            }
            // Here the offset can lie past the hold point, once the reply was released or gave out
            // single bytes; without the comparison the subtraction would wrap.
            if (reply.holdAfterBytes && static_cast<std::int64_t>(offset) < *reply.holdAfterBytes) {
                piece = std::min(piece, static_cast<std::size_t>(*reply.holdAfterBytes) - offset);
            }
            // The interval falls between pieces, so the first one goes out at once.
            if (reply.trickleInterval.count() > 0 && offset > 0 && !pause(reply.trickleInterval)) {
                return false;
            }
            std::string bytes;
            if (reply.generatedBodyBytes) {
                bytes.resize(piece);
                for (std::size_t i = 0; i < piece; ++i) {
                    bytes[i] = patternByte(static_cast<std::int64_t>(offset + i));
                }
            } else {
                bytes = reply.body.substr(offset, piece);
            }
            return sink.write(bytes.data(), bytes.size());
        };
        if (reply.chunked) {
            response.set_chunked_content_provider(reply.contentType, provide);
        } else {
            // The announced length is the full total even when a stall will cut the body short, so
            // a client can tell that it is incomplete. The provider's length argument is ignored
            // because provide limits each piece by the total itself.
            response.set_content_provider(
                total, reply.contentType,
                [provide](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                    return provide(offset, sink);
                });
        }
    }

    // Maps a method and path to an endpoint and fills petId and digest on the way.
    // "/api/client/pets/p1/blob/ab" leaves the tail "p1/blob/ab", so petId is "p1" and digest is
    // "ab". Both outputs may be partly set or untouched when the result is empty or names another
    // endpoint.
    std::optional<Endpoint> endpointOf(const std::string& method, const std::string& path,
                                       std::string& petId, std::string& digest) const {
        static const std::string prefix = "/api/client/";
        if (!path.starts_with(prefix)) {
            return std::nullopt;
        }
        const std::string rest = path.substr(prefix.size());
        if (rest == "pair" && method == "POST") {
            return Endpoint::pair;
        }
        if (method != "GET") {
            return std::nullopt;
        }
        if (rest == "collections") {
            return Endpoint::collections;
        }
        if (!rest.starts_with("pets/")) {
            return std::nullopt;
        }
        const std::string tail = rest.substr(5);
        auto slash = tail.find('/');
        // A slash at position 0 would mean an empty pet id.
        if (slash == std::string::npos || slash == 0) {
            return std::nullopt;
        }
        petId = tail.substr(0, slash);
        const std::string what = tail.substr(slash + 1);
        if (what == "archive") {
            return Endpoint::archive;
        }
        if (what == "index") {
            return Endpoint::index;
        }
        // The size test refuses "blob/" with no digest after it.
        if (what.starts_with("blob/") && what.size() > 5) {
            digest = what.substr(5);
            return Endpoint::blob;
        }
        return std::nullopt;
    }

    // Reads device, so the caller must hold the mutex. The header must match exactly, including
    // the word Bearer and the dot between id and secret.
    bool authorised(const httplib::Request& request) const {
        if (!device) {
            return false;
        }
        return request.get_header_value("Authorization") ==
               "Bearer " + device->first + "." + device->second;
    }

    // Takes the mutex itself, and std::mutex is not recursive, so handle must have let go of it
    // first. Checks run from the device to the pet to its permission: an unknown device gets 401
    // even for a pet that does not exist.
    AccountTestReply modelReply(Endpoint endpoint, const httplib::Request& request,
                                const std::string& petId, const std::string& digest) {
        std::lock_guard lock(mutex);
        // Pairing comes before the device check, as a client that is pairing may have no
        // credentials yet.
        if (endpoint == Endpoint::pair) {
            return pairReply(request);
        }
        if (!authorised(request)) {
            return AccountTestReply::error(401, "device_invalid");
        }
        if (endpoint == Endpoint::collections) {
            return AccountTestReply::json(200, {{"collections", collections}});
        }
        auto found = pets.find(petId);
        if (found == pets.end()) {
            return AccountTestReply::error(404, "pet_not_found");
        }
        const AccountTestPet& pet = found->second;
        if (pet.forbidden) {
            return AccountTestReply::error(403, "pet_forbidden");
        }
        if (endpoint == Endpoint::archive) {
            AccountTestReply reply;
            reply.contentType = "application/zip";
            reply.body = zipArchive(pet.files);
            // The same hash that the index reports, so a client can compare an archive with an
            // index.
            reply.headers.emplace_back("X-Content-Hash", contentHash(pet.files));
            return reply;
        }
        if (endpoint == Endpoint::index) {
            auto index = indexOf(pet);
            // The header is compared with the bare hash, so a value in quotation marks does not
            // match and gets the full index.
            if (request.get_header_value("If-None-Match") == index["contentHash"]) {
                return AccountTestReply::empty(304);
            }
            return AccountTestReply::json(200, index);
        }
        // Finds the blob by hashing the pet's files in path order until one matches. Files with
        // equal bytes share a digest, and either serves. The digest must be in lower case, as
        // sha256Hex writes it.
        for (const auto& [path, bytes] : pet.files) {
            if (sha256Hex(bytes) == digest) {
                AccountTestReply reply;
                reply.contentType = "application/octet-stream";
                reply.body = bytes;
                return reply;
            }
        }
        return AccountTestReply::error(404, "blob_not_found");
    }

    // Runs under the mutex held by modelReply, so checking a code and marking it used is one step:
    // of two requests racing with the same code, one gets 409.
    AccountTestReply pairReply(const httplib::Request& request) {
        // With exceptions turned off, malformed JSON yields a discarded value, which is not an
        // object and so ends in the 400 below.
        auto body = nlohmann::json::parse(request.body, nullptr, false);
        if (!body.is_object() || !body.contains("code") || !body["code"].is_string()) {
            return AccountTestReply::error(400, "bad_request");
        }
        auto code = pairCodes.find(body["code"].get<std::string>());
        if (code == pairCodes.end()) {
            return AccountTestReply::error(404, "pair_invalid");
        }
        if (code->second == PairCodeState::used) {
            return AccountTestReply::error(409, "pair_used");
        }
        if (code->second == PairCodeState::expired) {
            return AccountTestReply::error(410, "pair_expired");
        }
        // Checked before the code is marked, so a missing device does not use it up.
        if (!device) {
            return AccountTestReply::error(500, "no_device");
        }
        code->second = PairCodeState::used;
        nlohmann::json deviceObject = {{"id", device->first}};
        // A client that already presents the right id and secret is not sent the secret again; any
        // other client receives it with the id.
        const bool knownDevice = body.contains("device") && body["device"].is_object() &&
                                 body["device"].value("id", "") == device->first &&
                                 body["device"].value("secret", "") == device->second;
        if (!knownDevice) {
            deviceObject["secret"] = device->second;
        }
        nlohmann::json petList = nlohmann::json::array();
        for (const auto& [id, pet] : pets) {
            nlohmann::json summary = {{"id", id}};
            if (pet.name) {
                summary["name"] = *pet.name;
            }
            // The sum of the plain file sizes, not the size of the zip archive.
            std::int64_t size = 0;
            for (const auto& [path, bytes] : pet.files) {
                size += static_cast<std::int64_t>(bytes.size());
            }
            summary["sizeBytes"] = size;
            petList.push_back(summary);
        }
        nlohmann::json reply = {{"device", deviceObject}, {"pets", petList}};
        if (pairTarget) {
            reply["targetPetId"] = *pairTarget;
        }
        return AccountTestReply::json(200, reply);
    }

    // Runs on httplib's worker threads, several at a time. The reply is chosen under the lock but
    // delivered outside it, so a held or stalled reply does not block other requests or the test's
    // own calls.
    void handle(const httplib::Request& request, httplib::Response& response) {
        AccountTestRequest logged;
        logged.method = request.method;
        logged.path = request.path;
        // request.path comes without the query, so the query is cut from the raw target.
        auto question = request.target.find('?');
        if (question != std::string::npos) {
            logged.query = request.target.substr(question + 1);
        }
        logged.body = request.body;
        for (const auto& [name, value] : request.headers) {
            logged.headers.emplace(name, value);
        }

        std::optional<AccountTestReply> reply;
        std::string petId;
        std::string digest;
        std::optional<Endpoint> endpoint;
        {
            std::lock_guard lock(mutex);
            // Logged before a reply is chosen, so a test can see a request whose answer is still
            // delayed or held.
            log.push_back(std::move(logged));
            // An exact route wins over everything and leaves an endpoint's override count
            // untouched.
            auto route = routes.find({request.method, request.path});
            if (route != routes.end()) {
                reply = route->second;
            } else {
                endpoint = endpointOf(request.method, request.path, petId, digest);
                if (endpoint) {
                    auto found = overrides.find(*endpoint);
                    // An override set with times 2 answers two requests, drops to 0 and then lets
                    // the model answer; a negative count is never lowered. It also skips the
                    // model's checks and effects, so an overridden pairing does not use up its
                    // code.
                    if (found != overrides.end() && found->second.second != 0) {
                        reply = found->second.first;
                        if (found->second.second > 0) {
                            --found->second.second;
                        }
                    }
                }
            }
        }
        if (!reply) {
            reply = endpoint ? modelReply(*endpoint, request, petId, digest)
                             : AccountTestReply::error(404, "not_found");
        }
        deliver(*reply, response);
    }
};

AccountTestServer::AccountTestServer(Scheme scheme) : state_(std::make_unique<State>()) {
    state_->scheme = scheme;
    if (scheme == Scheme::https) {
        // The certificate must be on disk before the SSL server is built, because its constructor
        // loads both files.
        state_->certificateFolder.emplace("velvo-test-cert-");
        makeCertificate(state_->certificateFolder->path());
        const auto cert = (state_->certificateFolder->path() / "cert.pem").string();
        const auto key = (state_->certificateFolder->path() / "key.pem").string();
        state_->server = std::make_unique<httplib::SSLServer>(cert.c_str(), key.c_str());
    } else {
        state_->server = std::make_unique<httplib::Server>();
    }
    auto& server = *state_->server;
    // Enough workers for stalled replies beside live ones.
    server.new_task_queue = [] { return new httplib::ThreadPool(32); };
    // One request for each connection, so an idle kept-alive connection does not tie up a worker.
    server.set_keep_alive_max_count(1);
    auto handler = [state = state_.get()](const httplib::Request& request,
                                          httplib::Response& response) {
        state->handle(request, response);
    };
    // Methods that the model does not serve are registered too, so they are logged and can be
    // given a route; otherwise they get handle's 404.
    server.Get(".*", handler);
    server.Post(".*", handler);
    server.Put(".*", handler);
    server.Delete(".*", handler);
    server.Patch(".*", handler);
    // The system picks a free port, so servers in parallel tests do not collide. Binding here
    // rather than in the thread makes the port known, and a failure throws before any thread
    // exists.
    state_->port = server.bind_to_any_port("127.0.0.1");
    if (state_->port <= 0) {
        throw std::runtime_error("the account test server cannot bind to 127.0.0.1");
    }
    state_->thread = std::thread([&server] { server.listen_after_bind(); });
    // Returns only once the server is listening, so a test can send requests right after
    // construction, and an early destructor finds a running server to stop.
    while (!server.is_running()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

// The order matters: the flag and the signal wake workers that are paused, held or stalled, stop()
// ends the listening, and the join waits until the server's loop has finished before State is
// destroyed.
AccountTestServer::~AccountTestServer() {
    {
        std::lock_guard lock(state_->mutex);
        state_->stopping = true;
    }
    state_->stopSignal.notify_all();
    state_->server->stop();
    if (state_->thread.joinable()) {
        state_->thread.join();
    }
}

std::string AccountTestServer::base() const {
    return std::string(state_->scheme == Scheme::https ? "https" : "http") +
           "://127.0.0.1:" + std::to_string(state_->port);
}

int AccountTestServer::port() const {
    return state_->port;
}

// The same server and port under another host name, which clients treat as a different origin from
// base().
std::string AccountTestServer::localhostBase() const {
    return std::string(state_->scheme == Scheme::https ? "https" : "http") +
           "://localhost:" + std::to_string(state_->port);
}

// Empty for a plain http server, which has no certificate.
std::string AccountTestServer::certificatePath() const {
    if (!state_->certificateFolder) {
        return {};
    }
    return (state_->certificateFolder->path() / "cert.pem").string();
}

void AccountTestServer::setDevice(std::string id, std::string secret) {
    std::lock_guard lock(state_->mutex);
    state_->device = {std::move(id), std::move(secret)};
}

// Setting a code again overwrites its state, so a used code can be made valid once more.
void AccountTestServer::setPairCode(std::string code, PairCodeState pairState) {
    std::lock_guard lock(state_->mutex);
    state_->pairCodes[std::move(code)] = pairState;
}

void AccountTestServer::setPairTarget(std::optional<std::string> petId) {
    std::lock_guard lock(state_->mutex);
    state_->pairTarget = std::move(petId);
}

// Replaces any pet with the same id as a whole; files are not merged.
void AccountTestServer::putPet(AccountTestPet pet) {
    std::lock_guard lock(state_->mutex);
    std::string id = pet.id;
    state_->pets[id] = std::move(pet);
}

void AccountTestServer::removePet(const std::string& petId) {
    std::lock_guard lock(state_->mutex);
    state_->pets.erase(petId);
}

void AccountTestServer::setCollections(nlohmann::json collections) {
    std::lock_guard lock(state_->mutex);
    state_->collections = std::move(collections);
}

// Replaces an earlier override of the endpoint together with its remaining count. A negative
// number of times lasts until clearOverride, and zero leaves the model in charge.
void AccountTestServer::overrideReply(Endpoint endpoint, AccountTestReply reply, int times) {
    std::lock_guard lock(state_->mutex);
    state_->overrides[endpoint] = {std::move(reply), times};
}

void AccountTestServer::clearOverride(Endpoint endpoint) {
    std::lock_guard lock(state_->mutex);
    state_->overrides.erase(endpoint);
}

void AccountTestServer::setRoute(std::string method, std::string path, AccountTestReply reply) {
    std::lock_guard lock(state_->mutex);
    state_->routes[{std::move(method), std::move(path)}] = std::move(reply);
}

// True as soon as any reply has reached its hold point, at once if one did so earlier; false if
// the timeout passes first.
bool AccountTestServer::waitUntilHeld(std::chrono::milliseconds timeout) const {
    std::unique_lock lock(state_->mutex);
    return state_->stopSignal.wait_for(lock, timeout, [this] { return state_->heldReplies > 0; });
}

// Frees the replies held now and also those that reach a hold point later, as the flag is not
// lowered again.
void AccountTestServer::releaseHeldReplies() {
    {
        std::lock_guard lock(state_->mutex);
        state_->released = true;
    }
    state_->stopSignal.notify_all();
}

// Returns a copy, as workers may add to the log as soon as the lock is gone.
std::vector<AccountTestRequest> AccountTestServer::requests() const {
    std::lock_guard lock(state_->mutex);
    return state_->log;
}

// A plain text prefix, not a path segment: ".../pets/p1" also matches requests for ".../pets/p10".
std::vector<AccountTestRequest> AccountTestServer::requestsTo(std::string_view pathPrefix) const {
    std::lock_guard lock(state_->mutex);
    std::vector<AccountTestRequest> matching;
    for (const auto& request : state_->log) {
        if (request.path.starts_with(pathPrefix)) {
            matching.push_back(request);
        }
    }
    return matching;
}

void AccountTestServer::clearRequests() {
    std::lock_guard lock(state_->mutex);
    state_->log.clear();
}

std::string AccountTestServer::sha256Hex(std::string_view bytes) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr);
    static constexpr char hex[] = "0123456789abcdef";
    std::string text;
    for (unsigned int i = 0; i < length; ++i) {
        // High half first, so the byte 0x3f becomes "3f"; the 32 bytes of the digest give 64
        // characters.
        text.push_back(hex[digest[i] >> 4]);
        text.push_back(hex[digest[i] & 15]);
    }
    return text;
}

// Hashes one line for each file, its path, a tab, its digest and a newline, so renaming a file
// changes the result as much as editing it. A pet's name plays no part.
std::string AccountTestServer::contentHash(const std::map<std::string, std::string>& files) {
    // std::map orders its keys by their bytes, as the content text needs.
    std::string text;
    for (const auto& [path, bytes] : files) {
        text += path + "\t" + sha256Hex(bytes) + "\n";
    }
    return sha256Hex(text);
}

std::string AccountTestServer::zipArchive(const std::map<std::string, std::string>& files) {
    std::string output;
    struct archive* writer = archive_write_new();
    archive_write_set_format_zip(writer);
    // No padding to a whole block: the archive is exactly what a service would send.
    archive_write_set_bytes_in_last_block(writer, 1);
    // The archive is written to memory: libarchive passes each block to this callback, which
    // appends it to output and returns the size to report that all was taken.
    archive_write_open(
        writer, &output, nullptr,
        [](struct archive*, void* target, const void* data, size_t size) -> la_ssize_t {
            static_cast<std::string*>(target)->append(static_cast<const char*>(data), size);
            return static_cast<la_ssize_t>(size);
        },
        nullptr);
    std::set<std::string> folders;
    for (const auto& [path, bytes] : files) {
        // Collects every parent folder with its closing slash: "a/b/c.png" adds "a/" and "a/b/".
        // The set drops repeats and sorts a parent before its children, so folders are written in
        // the order they can be created.
        for (auto slash = path.find('/'); slash != std::string::npos;
             slash = path.find('/', slash + 1)) {
            folders.insert(path.substr(0, slash + 1));
        }
    }
    for (const auto& folder : folders) {
        struct archive_entry* entry = archive_entry_new();
        archive_entry_set_pathname(entry, folder.c_str());
        archive_entry_set_filetype(entry, AE_IFDIR);
        archive_entry_set_perm(entry, 0755);
        archive_write_header(writer, entry);
        archive_entry_free(entry);
    }
    for (const auto& [path, bytes] : files) {
        struct archive_entry* entry = archive_entry_new();
        archive_entry_set_pathname(entry, path.c_str());
        archive_entry_set_filetype(entry, AE_IFREG);
        archive_entry_set_perm(entry, 0644);
        // The size has to be set before the header is written, since libarchive takes no more data
        // for an entry than it declares.
        archive_entry_set_size(entry, static_cast<la_int64_t>(bytes.size()));
        archive_write_header(writer, entry);
        archive_write_data(writer, bytes.data(), bytes.size());
        archive_entry_free(entry);
    }
    // Closing writes the zip's central directory through the callback, so output is complete only
    // after this.
    archive_write_close(writer);
    archive_write_free(writer);
    return output;
}

// Lists the files in path order, the order contentHash uses. A missing name or characterId is left
// out rather than sent as null.
nlohmann::json AccountTestServer::indexOf(const AccountTestPet& pet) {
    nlohmann::json files = nlohmann::json::array();
    for (const auto& [path, bytes] : pet.files) {
        files.push_back({{"path", path},
                         {"size", static_cast<std::int64_t>(bytes.size())},
                         {"sha256", sha256Hex(bytes)}});
    }
    nlohmann::json index = {{"petId", pet.id}, {"contentHash", contentHash(pet.files)}};
    if (pet.name) {
        index["name"] = *pet.name;
    }
    if (pet.characterId) {
        index["characterId"] = *pet.characterId;
    }
    index["files"] = files;
    return index;
}

} // namespace velvo::testing
