#pragma once

#include <chrono>
#include <cstdint>
#include <string_view>

namespace velvo {

// The account service's built-in base address. It is a setting of the account link: an absolute
// https origin without path. VELVO_API_BASE overrides it at run time.
inline constexpr std::string_view petLinkDefaultServerBase = "https://velvo.zantor.com";
inline constexpr std::string_view petLinkServerBaseEnvironmentKey = "VELVO_API_BASE";
inline constexpr std::string_view petLinkClientPathPrefix = "/api/client/";
inline constexpr int petLinkMaximumConcurrentDownloads = 4;
// The idle limit of one request: a transfer that receives nothing for this long fails.
inline constexpr std::chrono::milliseconds petLinkRequestTimeout{30'000};
// The longest a caller waits for one request or download as a whole.
inline constexpr std::chrono::milliseconds petLinkDownloadTimeout{600'000};
inline constexpr int petPairCodeLength = 8;
inline constexpr std::string_view petPairCodeCharacters = "23456789ABCDEFGHJKMNPQRSTVWXYZ";
inline constexpr std::string_view petLinkIdentifierCharacters =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
inline constexpr std::string_view petLinkHexCharacters = "0123456789abcdef";

// Size caps of the service's replies; each is enforced while the bytes arrive.
inline constexpr std::int64_t petLinkSmallReplyMaximumBytes = 4'194'304;  // pair, collections
inline constexpr std::int64_t petLinkIndexReplyMaximumBytes = 33'554'432; // a pet's index
inline constexpr std::int64_t petLinkDownloadMaximumBytes = 536'870'912;  // an archive or blob
inline constexpr std::int64_t petLinkKeptErrorBodyBytes = 65'536;
// How often a running download reports progress and checks its limits.
inline constexpr std::chrono::milliseconds petLinkDownloadPollInterval{120};
// Longest identifier the service may use for a pet.
inline constexpr std::size_t petLinkIdentifierMaximumLength = 128;

} // namespace velvo
