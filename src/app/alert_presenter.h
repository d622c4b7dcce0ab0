// The application's blocking alerts behind one seam: the program shows them as message boxes,
// tests install a presenter that answers without showing anything.
#pragma once

#include <string>
#include <vector>

namespace velvo {

enum class AlertStyle { informational, warning };

// A one-line text field shown below the alert's texts (the pairing code).
struct AlertTextField {
    std::string text;
    std::string placeholder;
    // The monospaced system font at this size, semibold, centred; 0: the default font.
    int monospacedPointSize = 0;
    int width = 260;
    int height = 26;
};

struct AlertRequest {
    AlertStyle style = AlertStyle::warning;
    // The alert's headline.
    std::string messageText;
    // The explanation below it.
    std::string informativeText;
    // Button titles, the first one the default.
    std::vector<std::string> buttons;
};

struct AlertResponse {
    // The pressed button's index, -1 for none.
    int button = -1;
    // The field's text when the alert closed (empty without a field).
    std::string fieldText;
};

class AlertPresenter {
public:
    virtual ~AlertPresenter() = default;
    // Runs the alert modally and returns the index of the pressed button, or -1 when the alert
    // was dismissed without one.
    virtual int runModal(const AlertRequest& request) = 0;
    // The same with a text field below the texts, which has the keyboard focus when the alert
    // opens; answers its final text too. By default the field is left as it was given.
    virtual AlertResponse runModalWithField(const AlertRequest& request,
                                            const AlertTextField& field) {
        return {runModal(request), field.text};
    }
};

// Message boxes brought to the front over whatever the user is doing.
class MessageBoxAlertPresenter : public AlertPresenter {
public:
    int runModal(const AlertRequest& request) override;
    AlertResponse runModalWithField(const AlertRequest& request,
                                    const AlertTextField& field) override;

private:
    static AlertResponse runAlertBox(const AlertRequest& request, const AlertTextField* field);
};

} // namespace velvo
