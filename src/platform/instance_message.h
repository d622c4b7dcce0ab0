#pragma once

// What a second start of the program tells the running one over the single-instance socket:
// "come to the front" (reopen) or "open these links". One request per connection, framed as a
// 4-byte big-endian length followed by that many bytes of JSON; the running instance answers
// with one byte once it took the request. Anything else is refused whole.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velvo::platform {

enum class InstanceRequestKind { reopen, openURLs };

struct InstanceMessage {
    InstanceRequestKind kind = InstanceRequestKind::reopen;
    // Only for openURLs: the links as they were given, in order.
    std::vector<std::string> urls;
    bool operator==(const InstanceMessage&) const = default;
};

inline constexpr std::size_t instanceMessageMaximumBytes = 65'536;
inline constexpr std::size_t instanceMessageMaximumURLs = 64;
// The running instance's answer once it has taken a request.
inline constexpr char instanceMessageAccepted = 'A';

// The framed bytes of a message. Throws std::length_error when the message would exceed the
// limits the receiver enforces (too many links or too many bytes).
std::string encodeInstanceMessage(const InstanceMessage& message);

// Reads one framed message from bytes as they arrive.
class InstanceMessageReader {
public:
    enum class State { incomplete, complete, malformed };

    // Takes the next bytes; once complete or malformed further bytes only make it malformed.
    State feed(std::string_view bytes);
    State state() const { return state_; }
    // The message, once complete.
    const std::optional<InstanceMessage>& message() const { return message_; }
    // Why the bytes were refused, once malformed (an English sentence for the log).
    const std::string& error() const { return error_; }

private:
    State fail(std::string reason);

    State state_ = State::incomplete;
    std::string buffer_;
    std::optional<std::size_t> frameLength_;
    std::optional<InstanceMessage> message_;
    std::string error_;
};

} // namespace velvo::platform
