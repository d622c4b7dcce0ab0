/*
 * Turns a request into framed bytes for sending and rebuilds it from bytes that arrive in pieces
 * of any size. The encoder builds the JSON body, checks its size and puts the length in front. The
 * reader is a small state machine: feed collects the length, then the body, and parses only once
 * the body is whole.
 */
#include "platform/instance_message.h"

#include "platform/utf8.h"

#include <algorithm>
#include <nlohmann/json.hpp>
#include <stdexcept>

namespace velvo::platform {

namespace {

constexpr std::size_t headerBytes = 4;
constexpr int messageVersion = 1;

bool isAcceptableURL(const std::string& url) {
    if (url.empty()) {
        return false;
    }
    // A link is one line of printable text: control characters could forge log lines or
    // arguments further on.
    for (const char c : url) {
        // Where char is signed, bytes of non-ASCII UTF-8 are negative and would count as below
        // 0x20; as unsigned they are 0x80 or more and pass.
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7f) {
            return false;
        }
    }
    return true;
}

} // namespace

std::string encodeInstanceMessage(const InstanceMessage& message) {
    nlohmann::json body = {{"version", messageVersion}};
    if (message.kind == InstanceRequestKind::reopen) {
        body["request"] = "reopen";
    } else {
        if (message.urls.size() > instanceMessageMaximumURLs) {
            throw std::length_error("too many links for one request");
        }
        body["request"] = "open";
        body["urls"] = message.urls;
    }
    // Strict handling throws on a string that is not UTF-8 instead of sending altered text.
    const std::string text = body.dump(-1, ' ', false, nlohmann::json::error_handler_t::strict);
    if (text.size() > instanceMessageMaximumBytes) {
        throw std::length_error("the request is too large");
    }
    std::string frame;
    frame.reserve(headerBytes + text.size());
    // Highest byte first: a body of 300 bytes (0x012c) gets the header 00 00 01 2c.
    for (int shift = 24; shift >= 0; shift -= 8) {
        frame.push_back(static_cast<char>((text.size() >> shift) & 0xff));
    }
    return frame + text;
}

// Dropping message_ matters when extra bytes arrive after a complete request: message() is then
// empty again.
InstanceMessageReader::State InstanceMessageReader::fail(std::string reason) {
    state_ = State::malformed;
    error_ = std::move(reason);
    buffer_.clear();
    message_.reset();
    return state_;
}

InstanceMessageReader::State InstanceMessageReader::feed(std::string_view bytes) {
    if (state_ == State::malformed) {
        return state_;
    }
    if (state_ == State::complete) {
        return bytes.empty() ? state_ : fail("bytes followed the request");
    }
    // buffer_ serves twice: it holds the header until frameLength_ is set, then the body. With 3
    // header bytes held and 10 arriving, 1 completes the header and 9 go on to the body.
    if (!frameLength_) {
        const std::size_t take = std::min(headerBytes - buffer_.size(), bytes.size());
        buffer_.append(bytes.substr(0, take));
        bytes.remove_prefix(take);
        if (buffer_.size() < headerBytes) {
            return state_;
        }
        std::size_t length = 0;
        for (const char byte : buffer_) {
            length = (length << 8) | static_cast<unsigned char>(byte);
        }
        // The length is checked before any of the body is kept.
        if (length == 0 || length > instanceMessageMaximumBytes) {
            return fail("the request announced " + std::to_string(length) +
                        " bytes, outside 1 to " + std::to_string(instanceMessageMaximumBytes));
        }
        frameLength_ = length;
        buffer_.clear();
    }
    // buffer_ never holds more than frameLength_ here, so the subtraction cannot wrap. With 7 of
    // 10 bytes held, 4 more are refused before they are stored.
    if (bytes.size() > *frameLength_ - buffer_.size()) {
        return fail("bytes followed the request");
    }
    buffer_.append(bytes);
    if (buffer_.size() < *frameLength_) {
        return state_;
    }
    const std::string text = std::move(buffer_);
    buffer_.clear();
    if (!isValidUtf8(text)) {
        return fail("the request is not UTF-8 text");
    }
    // Without exceptions, bad JSON gives a discarded value, which fails is_object. Each contains
    // check must stay before its [] lookup, which on a const object requires the key to exist.
    const nlohmann::json body = nlohmann::json::parse(text, nullptr, false);
    if (!body.is_object() || !body.contains("version") || !body["version"].is_number_integer() ||
        body["version"].get<long long>() != messageVersion || !body.contains("request") ||
        !body["request"].is_string()) {
        return fail("the request is not a version 1 request of this program");
    }
    const std::string request = body["request"].get<std::string>();
    InstanceMessage message;
    if (request == "reopen") {
        if (body.size() != 2) {
            return fail("a reopen request carries nothing else");
        }
        message.kind = InstanceRequestKind::reopen;
    } else if (request == "open") {
        if (body.size() != 3 || !body.contains("urls") || !body["urls"].is_array() ||
            body["urls"].empty() || body["urls"].size() > instanceMessageMaximumURLs) {
            return fail("an open request needs 1 to " + std::to_string(instanceMessageMaximumURLs) +
                        " links");
        }
        message.kind = InstanceRequestKind::openURLs;
        for (const auto& url : body["urls"]) {
            if (!url.is_string() || !isAcceptableURL(url.get<std::string>())) {
                return fail("an open request holds a link that is not one line of text");
            }
            message.urls.push_back(url.get<std::string>());
        }
    } else {
        return fail("the request is neither reopen nor open");
    }
    buffer_.clear();
    // The request was built in a local until here, so a bad link late in the list leaves no
    // half-filled message visible.
    message_ = std::move(message);
    state_ = State::complete;
    return state_;
}

} // namespace velvo::platform
