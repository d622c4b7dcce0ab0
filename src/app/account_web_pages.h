#pragma once

// The two pages of the account service that the program opens in the browser. They lie under
// the service's web address, a setting of its own: they follow neither the account link's API
// base nor its environment override.

#include <QUrl>
#include <string_view>

namespace velvo {

// The account service's web address: an absolute https origin without path.
inline constexpr std::string_view accountWebsiteAddress = "https://velvo.zantor.com";

// The page for creating a new pet ("/create") and the page listing the user's pets ("/pets")
// under `websiteAddress`; an empty URL when the address is not an absolute http(s) one.
QUrl accountWebPage(std::string_view websiteAddress, std::string_view path);

} // namespace velvo
