#include "app/alert_presenter.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QPushButton>

namespace velvo {

int MessageBoxAlertPresenter::runModal(const AlertRequest& request) {
    QMessageBox box(request.style == AlertStyle::warning ? QMessageBox::Warning
                                                         : QMessageBox::Information,
                    QStringLiteral("Velvo"), QString::fromStdString(request.messageText));
    box.setInformativeText(QString::fromStdString(request.informativeText));
    std::vector<QAbstractButton*> buttons;
    for (const std::string& title : request.buttons) {
        // Roles only order the buttons; the answer is which one was pressed.
        const auto role = buttons.empty() ? QMessageBox::AcceptRole : QMessageBox::RejectRole;
        buttons.push_back(box.addButton(QString::fromStdString(title), role));
    }
    if (!buttons.empty()) {
        box.setDefaultButton(static_cast<QPushButton*>(buttons.front()));
    }
    // An accessory application is rarely active: the alert must come to the front by itself.
    box.setWindowFlag(Qt::WindowStaysOnTopHint);
    box.show();
    box.raise();
    box.activateWindow();
    box.exec();
    for (std::size_t index = 0; index < buttons.size(); ++index) {
        if (box.clickedButton() == buttons[index]) {
            return static_cast<int>(index);
        }
    }
    return -1;
}

} // namespace velvo
