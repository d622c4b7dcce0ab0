// The account prompts: the code entry, the request to connect first, and the web page of the
// user's pets.
#include "account_link/pet_pair_input.h"
#include "app/app_delegate.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QUrl>

namespace velvo {

namespace {

// Splits an eight-character code to match the field's XXXX-XXXX placeholder: "ABCD2345" becomes
// "ABCD-2345". Other lengths pass through unchanged.
std::string codeForField(const std::string& code) {
    if (code.size() == 8) {
        return code.substr(0, 4) + "-" + code.substr(4);
    }
    return code;
}

} // namespace

// Supplies only a suggestion for the entry field. An empty result means there was nothing usable,
// and the field then starts blank.
std::string AppDelegate::pairCodeFromClipboard() {
    // The clipboard belongs to QGuiApplication, so a process with no application object or only a
    // QCoreApplication gets an empty result.
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        return {};
    }
    const QClipboard* clipboard = QGuiApplication::clipboard();
    if (!clipboard) {
        return {};
    }
    const QString text = clipboard->text(QClipboard::Clipboard);
    if (text.isEmpty()) {
        return {};
    }
    // Only the code: a pasted link's pet id is not kept.
    const auto intent = parsePetPairIntent(text.toStdString());
    return intent ? codeForField(intent->code) : std::string();
}

void AppDelegate::connectAccountPrompt() {
    if (!isPlayerMode) {
        return;
    }
    AlertRequest request{.style = AlertStyle::informational,
                         .messageText = "连接账号",
                         .informativeText = "输入网页上显示的配对码，把这台设备连接到你的账号。",
                         .buttons = {"连接", "取消"}};
    const AlertTextField field{.text = pairCodeFromClipboard(),
                               .placeholder = "XXXX-XXXX",
                               .monospacedPointSize = 16,
                               .width = 260,
                               .height = 26};
    const AlertResponse response = runAlertWithField(request, field);
    // Button numbers follow the order of the buttons list, so 0 is the connect button. The text
    // goes on unchecked because connectAccount parses it and reports bad input.
    if (response.button == 0) {
        connectAccount(response.fieldText);
    }
}

void AppDelegate::promptToConnectAccount() {
    const int button = runAlert({.style = AlertStyle::informational,
                                 .messageText = "请先连接账号",
                                 .informativeText = "在网页上获取配对码，然后连接这台设备。",
                                 .buttons = {"连接账号…", "取消"}});
    if (button == 0) {
        connectAccountPrompt();
    }
}

// Opens the page in the desktop's handler, and does nothing outside player mode or when no page
// address is set.
void AppDelegate::addPetFromAccountPrompt() {
    if (!isPlayerMode || myPetsURL().isEmpty()) {
        return;
    }
    desktopOpener().open(myPetsURL());
}

} // namespace velvo
