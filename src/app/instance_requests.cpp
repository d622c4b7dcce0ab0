#include "app/instance_requests.h"

#include "app/app_delegate.h"

#include "platform/utf8.h"

#include <algorithm>

namespace velvo {

std::vector<std::string> linksInArguments(const std::vector<std::string>& arguments) {
    std::vector<std::string> links;
    for (std::size_t index = 1; index < arguments.size(); ++index) {
        const std::string& argument = arguments[index];
        // A link is one line of UTF-8 text; anything else is no link a browser hands over.
        if (!platform::isValidUtf8(argument) ||
            std::any_of(argument.begin(), argument.end(),
                        [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; })) {
            continue;
        }
        const QUrl url(QString::fromStdString(argument), QUrl::StrictMode);
        // A scheme of one letter would be a drive letter elsewhere; a path has no scheme.
        if (url.isValid() && url.scheme().size() > 1 && !argument.starts_with('-')) {
            links.push_back(argument);
        }
    }
    return links;
}

platform::InstanceMessage instanceRequest(const std::vector<std::string>& links) {
    if (links.empty()) {
        return {.kind = platform::InstanceRequestKind::reopen, .urls = {}};
    }
    return {.kind = platform::InstanceRequestKind::openURLs, .urls = links};
}

std::vector<QUrl> urlsOfLinks(const std::vector<std::string>& links) {
    std::vector<QUrl> urls;
    urls.reserve(links.size());
    for (const std::string& link : links) {
        urls.emplace_back(QString::fromStdString(link));
    }
    return urls;
}

void deliverInstanceRequest(AppDelegate& application, const platform::InstanceMessage& request) {
    switch (request.kind) {
    case platform::InstanceRequestKind::reopen:
        application.applicationShouldHandleReopen();
        return;
    case platform::InstanceRequestKind::openURLs:
        application.applicationOpenURLs(urlsOfLinks(request.urls));
        return;
    }
}

} // namespace velvo
