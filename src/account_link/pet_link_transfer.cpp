/*
 * Runs one HTTP request on the calling thread and streams the reply into a sink.
 * runPetLinkTransfer() drives libcurl's multi interface in a loop, so that between steps it can
 * check the time limits, the cancellation flag and the progress poll. libcurl hands header lines
 * and body data to an Attempt, which collects the headers, decides on redirects and passes the
 * final reply to the sink. A redirect ends the Attempt, and the loop starts a new one with fresh
 * handles.
 */
#include "account_link/pet_link_transfer.h"

#include "account_link/pet_link_server_base.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <curl/curl.h>
#include <memory>
#include <mutex>
#include <stdexcept>

namespace velvo {

namespace {

using Clock = std::chrono::steady_clock;

// DNS answers and TLS sessions are shared between transfers (the blob workers run several at
// once); connections are not, each transfer has its own.
class SharedCurl {
public:
    // The first call builds the object, and the language makes other threads wait for it. If the
    // constructor throws, the next call tries again.
    static SharedCurl& instance() {
        static SharedCurl shared;
        return shared;
    }
    CURLSH* handle() const { return share_; }

private:
    SharedCurl() {
        if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) {
            throw std::runtime_error("libcurl cannot start");
        }
        share_ = curl_share_init();
        curl_share_setopt(share_, CURLSHOPT_LOCKFUNC, &SharedCurl::lock);
        curl_share_setopt(share_, CURLSHOPT_UNLOCKFUNC, &SharedCurl::unlock);
        curl_share_setopt(share_, CURLSHOPT_USERDATA, this);
        curl_share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
        curl_share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
    }
    // One mutex for each kind of data, so a DNS lookup does not wait for a TLS session. The access
    // kind is ignored: readers lock exclusively too.
    static void lock(CURL*, curl_lock_data data, curl_lock_access, void* self) {
        static_cast<SharedCurl*>(self)->mutexes_[index(data)].lock();
    }
    static void unlock(CURL*, curl_lock_data data, void* self) {
        static_cast<SharedCurl*>(self)->mutexes_[index(data)].unlock();
    }
    // The array has CURL_LOCK_DATA_LAST + 1 entries, so the largest clamped index still fits.
    static std::size_t index(curl_lock_data data) {
        return std::min<std::size_t>(static_cast<std::size_t>(data), CURL_LOCK_DATA_LAST);
    }

    CURLSH* share_ = nullptr;
    std::array<std::mutex, CURL_LOCK_DATA_LAST + 1> mutexes_;
};

struct EasyDeleter {
    void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};
struct MultiDeleter {
    void operator()(CURLM* multi) const { curl_multi_cleanup(multi); }
};
struct ListDeleter {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

// 304 is not among them, so it reaches the sink as a final reply.
bool isRedirectStatus(int status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// " 42\r\n" gives "42". For text that is all space, first is the end and last the beginning, so
// the result is empty.
std::string trimmed(std::string_view text) {
    auto notSpace = [](char c) { return !std::isspace(static_cast<unsigned char>(c)); };
    auto first = std::find_if(text.begin(), text.end(), notSpace);
    auto last = std::find_if(text.rbegin(), text.rend(), notSpace).base();
    return first < last ? std::string(first, last) : std::string();
}

// Resolves a Location value against the URL it came from.
std::optional<std::string> resolvedLocation(const std::string& base, const std::string& location) {
    std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> url(curl_url(), &curl_url_cleanup);
    if (!url || curl_url_set(url.get(), CURLUPART_URL, base.c_str(), 0) != CURLUE_OK ||
        curl_url_set(url.get(), CURLUPART_URL, location.c_str(), 0) != CURLUE_OK) {
        return std::nullopt;
    }
    char* text = nullptr;
    if (curl_url_get(url.get(), CURLUPART_URL, &text, 0) != CURLUE_OK) {
        return std::nullopt;
    }
    std::string result(text);
    curl_free(text);
    return result;
}

// A URL that cannot be parsed counts as not loopback.
bool isLoopbackURL(const std::string& text) {
    std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> url(curl_url(), &curl_url_cleanup);
    char* host = nullptr;
    if (!url || curl_url_set(url.get(), CURLUPART_URL, text.c_str(), 0) != CURLUE_OK ||
        curl_url_get(url.get(), CURLUPART_HOST, &host, 0) != CURLUE_OK) {
        return false;
    }
    const bool loopback = isLoopbackHost(host);
    curl_free(host);
    return loopback;
}

// One attempt: one URL, one connection, one final reply.
struct Attempt {
    Attempt(PetLinkTransferSink& sink, std::string url, int redirectsLeft)
        : sink(sink), url(std::move(url)), redirectsLeft(redirectsLeft) {}

    PetLinkTransferSink& sink;
    std::string url;
    int redirectsLeft = 0;

    int status = 0;
    PetLinkHeaders headers;
    std::optional<std::int64_t> contentLength;
    bool hasResponse = false;
    PetLinkResponse response;
    // Set when the reply is a redirect to follow; the sink then never hears of that reply.
    std::optional<std::string> redirectTarget;
    // Tells a stop asked for by the sink from a real failure, since libcurl reports both as
    // errors.
    bool sinkStopped = false;
    // Counts every header line, interim replies included, as a sign of life for the idle limit.
    std::int64_t headerBytes = 0;
    std::int64_t bodyBytes = 0;

    // Returns false to stop the transfer.
    bool headerLine(std::string_view line) {
        headerBytes += static_cast<std::int64_t>(line.size());
        if (line.starts_with("HTTP/")) {
            // A new reply begins (after an interim 1xx one).
            status = 0;
            headers.clear();
            contentLength.reset();
            auto space = line.find(' ');
            if (space != std::string_view::npos) {
                // "HTTP/1.1 200 OK" has its first space at 8, so the three characters from 9 are
                // "200". An unreadable code leaves status at 0.
                auto code = line.substr(space + 1, 3);
                std::from_chars(code.data(), code.data() + code.size(), status);
            }
            return true;
        }
        if (line == "\r\n" || line == "\n") {
            // The blank line ends an interim reply only; the final one is still to come.
            if (status >= 100 && status < 200) {
                return true;
            }
            return headersComplete();
        }
        auto colon = line.find(':');
        if (colon == std::string_view::npos) {
            return true;
        }
        std::string name = trimmed(line.substr(0, colon));
        std::string value = trimmed(line.substr(colon + 1));
        if (equalsIgnoringCase(name, "Content-Length")) {
            std::int64_t length = -1;
            auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), length);
            // The whole value must be a number that is not negative. "12, 12" or "-5" leaves the
            // length unknown instead of half read.
            if (error == std::errc() && end == value.data() + value.size() && length >= 0) {
                contentLength = length;
            }
        }
        headers.emplace_back(std::move(name), std::move(value));
        return true;
    }

    // Fills the response before looking at redirects, because the outer loop reads its status code
    // to choose the next method. A redirect without a usable same-origin target, or with none
    // left, goes to the sink like any other reply.
    bool headersComplete() {
        response.statusCode = status;
        response.url = url;
        response.headers = headers;
        response.expectedContentLength = contentLength;
        if (isRedirectStatus(status) && redirectsLeft > 0) {
            if (auto location = response.header("Location")) {
                auto target = resolvedLocation(url, *location);
                // Same origin only: no other host or port, no step down from https to http.
                if (target && isSamePetLinkOrigin(url, *target)) {
                    redirectTarget = target;
                    return false;
                }
            }
        }
        // Set before the sink is asked, so that the outcome carries the response even when the
        // sink refuses it.
        hasResponse = true;
        if (!sink.begin(response)) {
            sinkStopped = true;
            return false;
        }
        return true;
    }

    bool body(const char* data, std::size_t size) {
        if (!hasResponse) {
            return false;
        }
        bodyBytes += static_cast<std::int64_t>(size);
        if (!sink.write(data, size)) {
            sinkStopped = true;
            return false;
        }
        return true;
    }

    // Returning a count other than the one given makes libcurl abort the transfer; that is how
    // false from headerLine() or body() takes effect. The data is not null-terminated, so its
    // length goes with it.
    static std::size_t onHeader(char* data, std::size_t size, std::size_t count, void* self) {
        std::size_t length = size * count;
        return static_cast<Attempt*>(self)->headerLine({data, length}) ? length : 0;
    }
    static std::size_t onBody(char* data, std::size_t size, std::size_t count, void* self) {
        std::size_t length = size * count;
        return static_cast<Attempt*>(self)->body(data, length) ? length : 0;
    }
};

// libcurl keeps pointers to the attempt, the body, the header list and the error buffer without
// copying them, so all must stay in place until the transfer is over.
void configure(CURL* easy, Attempt& attempt, const std::string& method, const std::string& body,
               curl_slist* headers, const PetLinkRequest& request, char* errorBuffer) {
    curl_easy_setopt(easy, CURLOPT_URL, attempt.url.c_str());
    curl_easy_setopt(easy, CURLOPT_SHARE, SharedCurl::instance().handle());
    // Keeps libcurl from using signals for its timeouts, which would not suit several transfer
    // threads.
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    // Redirects are followed by runPetLinkTransfer() itself, so that each target first passes the
    // origin check.
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
    // Verification has no switch: a certificate that does not verify ends the transfer.
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(request.timeout.count()));
    // Plain http is allowed only because it stays on this machine; a proxy would carry it off.
    if (isLoopbackURL(attempt.url)) {
        // An empty string turns off proxies altogether, those from the environment included.
        curl_easy_setopt(easy, CURLOPT_PROXY, "");
    }
    curl_easy_setopt(easy, CURLOPT_BUFFERSIZE, 128L * 1024L);
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &Attempt::onHeader);
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, &attempt);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &Attempt::onBody);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &attempt);
    curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, errorBuffer);
    if (method == "GET") {
        curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
    } else if (method == "POST") {
        curl_easy_setopt(easy, CURLOPT_POST, 1L);
        // The explicit size lets the body contain null bytes.
        curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
        curl_easy_setopt(easy, CURLOPT_POSTFIELDS, body.data());
    } else {
        // Replaces just the method word; the body options are left alone when there is nothing to
        // send.
        curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, method.c_str());
        if (!body.empty()) {
            curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE,
                             static_cast<curl_off_t>(body.size()));
            curl_easy_setopt(easy, CURLOPT_POSTFIELDS, body.data());
        }
    }
}

} // namespace

// The sink and poll are called on this thread, from inside this call, so a slow one holds up the
// transfer and its limit checks.
PetLinkTransferOutcome
runPetLinkTransfer(const PetLinkRequest& request, PetLinkTransferSink& sink,
                   const PetLinkTransferLimits& limits,
                   const std::function<void(const PetLinkTransferProgress&)>& poll) {
    // Starts libcurl before any other use of it here. Throws when that fails, unlike later
    // failures, which are returned in the outcome.
    SharedCurl::instance();
    PetLinkTransferOutcome outcome;

    std::unique_ptr<curl_slist, ListDeleter> headerList;
    {
        curl_slist* list = nullptr;
        for (const auto& [name, value] : request.headers) {
            // The list is reused for every attempt, so authorisation goes out again after a
            // redirect; the same-origin rule in headersComplete() keeps it with its own service.
            list = curl_slist_append(list, (name + ": " + value).c_str());
        }
        // No "Expect: 100-continue" round trip before a body.
        list = curl_slist_append(list, "Expect:");
        headerList.reset(list);
    }

    // Taken once, outside the loop: all redirects together share one overall limit.
    const auto start = Clock::now();
    const auto deadline = start + limits.overallTimeout;
    auto lastActivity = start;
    auto nextPoll = start + limits.pollInterval;
    std::string url = request.url;
    std::string method = request.method;
    std::string body = request.body;
    int redirectsLeft = std::max(0, limits.maximumRedirects);

    while (true) {
        Attempt attempt(sink, url, redirectsLeft);
        std::unique_ptr<CURL, EasyDeleter> easy(curl_easy_init());
        std::unique_ptr<CURLM, MultiDeleter> multi(curl_multi_init());
        if (!easy || !multi) {
            outcome.ending = PetLinkTransferOutcome::Ending::failed;
            outcome.diagnostic = "libcurl could not create a transfer";
            return outcome;
        }
        char errorBuffer[CURL_ERROR_SIZE] = {};
        configure(easy.get(), attempt, method, body, headerList.get(), request, errorBuffer);
        curl_multi_add_handle(multi.get(), easy.get());

        // No real count is -1, so the first pass registers as activity and each attempt starts
        // with a full idle limit.
        std::int64_t lastCount = -1;
        std::optional<CURLcode> result;
        bool timedOut = false;
        bool cancelled = false;
        while (!result) {
            int running = 0;
            curl_multi_perform(multi.get(), &running);
            int queued = 0;
            while (CURLMsg* message = curl_multi_info_read(multi.get(), &queued)) {
                if (message->msg == CURLMSG_DONE) {
                    result = message->data.result;
                }
            }
            // Tested before the limits, so a transfer that has just finished is not reported as
            // timed out or cancelled.
            if (result) {
                break;
            }
            const auto now = Clock::now();
            curl_off_t uploaded = 0;
            curl_easy_getinfo(easy.get(), CURLINFO_SIZE_UPLOAD_T, &uploaded);
            // Uploaded bytes count too, or a long upload would look idle while the server is
            // silent.
            const std::int64_t count = attempt.headerBytes + attempt.bodyBytes + uploaded;
            if (count != lastCount) {
                lastCount = count;
                lastActivity = now;
            }
            if (now >= deadline || now - lastActivity >= request.timeout) {
                timedOut = true;
                break;
            }
            if (limits.cancellation && limits.cancellation->load()) {
                cancelled = true;
                break;
            }
            if (now >= nextPoll) {
                if (poll) {
                    // Until the final headers are in, progress is 0 with no length.
                    poll({.bodyBytes = attempt.hasResponse ? attempt.bodyBytes : 0,
                          .expectedLength =
                              attempt.hasResponse ? attempt.contentLength : std::nullopt});
                }
                nextPoll = now + limits.pollInterval;
            }
            // Sleeps until the earliest of the next poll, the deadline and the idle limit. The
            // added 1 makes up for the truncation: 0.4 ms left waits 1 ms instead of spinning. The
            // cap of 1000 lets a cancellation be noticed within about a second on a quiet
            // connection.
            auto wake = std::min({nextPoll, deadline, lastActivity + request.timeout});
            auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(wake - Clock::now());
            curl_multi_poll(multi.get(), nullptr, 0,
                            static_cast<int>(std::clamp<std::int64_t>(wait.count() + 1, 1, 1000)),
                            nullptr);
        }
        curl_multi_remove_handle(multi.get(), easy.get());

        outcome.hasResponse = attempt.hasResponse;
        outcome.response = attempt.response;
        outcome.bodyBytes = attempt.bodyBytes;
        // Cancelled and timed-out attempts have no result, so both must return before *result is
        // read below.
        if (cancelled) {
            outcome.ending = PetLinkTransferOutcome::Ending::cancelled;
            outcome.diagnostic = "transfer cancelled";
            return outcome;
        }
        if (timedOut) {
            outcome.ending = PetLinkTransferOutcome::Ending::timedOut;
            outcome.diagnostic = Clock::now() >= deadline ? "overall time limit reached"
                                                          : "no data within the idle limit";
            return outcome;
        }
        // Must come before the failure checks: stopping at the headers makes libcurl report an
        // error for a redirect that is in order.
        if (attempt.redirectTarget) {
            // 303, and 301/302 after a POST, continue as GET without body, as browsers do.
            const int status = attempt.response.statusCode;
            // A POST answered with 302 goes on as GET, while 307 or 308 repeats the method and
            // body.
            if (status == 303 || ((status == 301 || status == 302) && method == "POST")) {
                method = "GET";
                body.clear();
            }
            url = *attempt.redirectTarget;
            // With a maximum of 2, the attempts have 2, 1 and 0 left; a redirect on the third goes
            // to the sink, so the loop ends.
            --redirectsLeft;
            continue;
        }
        if (attempt.sinkStopped) {
            outcome.ending = PetLinkTransferOutcome::Ending::stoppedBySink;
            return outcome;
        }
        // Completed speaks of the transfer, not the status: a 404 received in full ends here too.
        if (*result == CURLE_OK && attempt.hasResponse) {
            outcome.ending = PetLinkTransferOutcome::Ending::completed;
            return outcome;
        }
        outcome.ending = PetLinkTransferOutcome::Ending::failed;
        // The buffer was zeroed, so a first character means that libcurl wrote a specific message.
        outcome.diagnostic =
            errorBuffer[0] ? std::string(errorBuffer) : std::string(curl_easy_strerror(*result));
        return outcome;
    }
}

} // namespace velvo
