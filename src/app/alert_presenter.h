// The application's blocking alerts behind one seam: the program shows them as message boxes,
// tests install a presenter that answers without showing anything.
#pragma once

#include <string>
#include <vector>

namespace velvo {

enum class AlertStyle { informational, warning };

struct AlertRequest {
    AlertStyle style = AlertStyle::warning;
    // The alert's headline.
    std::string messageText;
    // The explanation below it.
    std::string informativeText;
    // Button titles, the first one the default.
    std::vector<std::string> buttons;
};

class AlertPresenter {
public:
    virtual ~AlertPresenter() = default;
    // Runs the alert modally and returns the index of the pressed button, or -1 when the alert
    // was dismissed without one.
    virtual int runModal(const AlertRequest& request) = 0;
};

// Message boxes brought to the front over whatever the user is doing.
class MessageBoxAlertPresenter : public AlertPresenter {
public:
    int runModal(const AlertRequest& request) override;
};

} // namespace velvo
