#pragma once

// An account service for tests: cpp-httplib on 127.0.0.1 (a free port), plain http or https with
// a throwaway self-signed certificate. It models pairing codes, one device credential, the
// account's pets (archive, index, blobs) and its collections, and answers every endpoint from
// that model unless a test overrides the endpoint with a reply of its own: any status, headers,
// body, and slow, trickling, stalled, oversized or malformed delivery. Every request it receives
// is logged. Part of the test support library.

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace velvo::testing {

// One reply as the server sends it.
struct AccountTestReply {
    int status = 200;
    std::string body;
    std::string contentType = "application/json";
    std::vector<std::pair<std::string, std::string>> headers;
    // Sends this many bytes of a repeating pattern instead of `body` (large bodies without
    // holding them in memory).
    std::optional<std::int64_t> generatedBodyBytes;
    // Sends the body chunked, without Content-Length.
    bool chunked = false;
    // Waits this long before the status line.
    std::chrono::milliseconds delayBeforeHeaders{0};
    // Sends the body in pieces of trickleBytes, one every trickleInterval.
    std::size_t trickleBytes = 0;
    std::chrono::milliseconds trickleInterval{0};
    // After this many body bytes, sends nothing more until the server is destroyed.
    std::optional<std::int64_t> stallAfterBytes;
    // After this many body bytes, holds the rest back until releaseHeldReplies() (or the end of
    // the server), sending one byte a second meanwhile so that the client's idle limit does not
    // end the transfer.
    std::optional<std::int64_t> holdAfterBytes;

    static AccountTestReply json(int status, const nlohmann::json& body);
    // {"error": code} with the status.
    static AccountTestReply error(int status, std::string code);
    static AccountTestReply redirect(std::string location, int status = 302);
    // A status with an empty body.
    static AccountTestReply empty(int status);
    // The body a reply would carry (generated or given).
    std::string bodyBytes() const;
};

// One request as the server received it.
struct AccountTestRequest {
    std::string method;
    std::string path;
    std::string query;
    std::string body;
    std::multimap<std::string, std::string> headers;

    // The first header of that name, compared without case.
    std::optional<std::string> header(std::string_view name) const;
};

// An account pet: its files, relative path to bytes.
struct AccountTestPet {
    std::string id;
    std::optional<std::string> name;
    std::optional<std::string> characterId;
    std::map<std::string, std::string> files;
    // Answered 403 {"error":"pet_forbidden"} on its archive, index and blobs.
    bool forbidden = false;
};

class AccountTestServer {
public:
    enum class Scheme { http, https };
    enum class Endpoint { pair, collections, archive, index, blob };
    enum class PairCodeState { valid, used, expired };

    explicit AccountTestServer(Scheme scheme = Scheme::http);
    ~AccountTestServer(); // ends stalled and slow replies
    AccountTestServer(const AccountTestServer&) = delete;
    AccountTestServer& operator=(const AccountTestServer&) = delete;

    // "http://127.0.0.1:<port>" (or https).
    std::string base() const;
    int port() const;
    // The same server under the name "localhost", a different origin from base().
    std::string localhostBase() const;
    std::string url(std::string_view path) const { return base() + std::string(path); }
    // The throwaway certificate (PEM) of the https variant; empty for http.
    std::string certificatePath() const;

    // --- The model ---
    // The credential pairing issues and every other endpoint requires ("Bearer id.secret");
    // other or missing authorisation is answered 401.
    void setDevice(std::string id, std::string secret);
    // A pairing code as the client sends it ("ABCD-2345"). A valid code pairs once, then counts
    // as used (409); unknown codes get 404, expired ones 410.
    void setPairCode(std::string code, PairCodeState state = PairCodeState::valid);
    // targetPetId of the pair reply; none by default.
    void setPairTarget(std::optional<std::string> petId);
    // A pairing that sends the accepted device back gets a reply without "secret".
    void putPet(AccountTestPet pet);
    void removePet(const std::string& petId);
    // The "collections" array of the collections reply.
    void setCollections(nlohmann::json collections);

    // --- Overrides ---
    // Answers the endpoint with reply instead of the model, `times` times (-1: until cleared).
    void overrideReply(Endpoint endpoint, AccountTestReply reply, int times = -1);
    void clearOverride(Endpoint endpoint);
    // Answers any other method and path (the path without query) with the reply.
    void setRoute(std::string method, std::string path, AccountTestReply reply);

    // Waits until a reply reached its holdAfterBytes point; false after the timeout.
    bool waitUntilHeld(std::chrono::milliseconds timeout) const;
    // Lets every held reply, and every later one, send the rest at once.
    void releaseHeldReplies();

    // --- The request log ---
    std::vector<AccountTestRequest> requests() const;
    // Requests whose path begins with the prefix.
    std::vector<AccountTestRequest> requestsTo(std::string_view pathPrefix) const;
    void clearRequests();

    // --- What the model sends, for assertions ---
    static std::string sha256Hex(std::string_view bytes);
    // The content hash over files (path, tab, digest, line feed; sorted by path bytes).
    static std::string contentHash(const std::map<std::string, std::string>& files);
    // A zip archive of the files (with folder entries), as the archive endpoint sends it.
    static std::string zipArchive(const std::map<std::string, std::string>& files);
    // The index reply the model gives for a pet.
    static nlohmann::json indexOf(const AccountTestPet& pet);

private:
    struct State;
    std::unique_ptr<State> state_;
};

} // namespace velvo::testing
