#pragma once

// A start of the program while another runs for the same user: its links (the desktop entry
// passes a link as an argument) or, without any, a request to come to the front, handed to the
// running instance's application object.

#include "platform/instance_message.h"

#include <QUrl>
#include <string>
#include <vector>

namespace velvo {

class AppDelegate;

// The arguments after the program's own path that are links: absolute URLs with a scheme.
// Anything else (a Qt option, a file path) is left alone.
std::vector<std::string> linksInArguments(const std::vector<std::string>& arguments);

// "Open these links", or "reopen" when there is none.
platform::InstanceMessage instanceRequest(const std::vector<std::string>& links);

std::vector<QUrl> urlsOfLinks(const std::vector<std::string>& links);

// Reopen, or the links handed over as the desktop hands links to an application.
void deliverInstanceRequest(AppDelegate& application, const platform::InstanceMessage& request);

} // namespace velvo
