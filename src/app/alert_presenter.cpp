/*
 * Builds a message box from an alert request, runs it modally and reports the pressed button with
 * the field's final text. Both public methods go through runAlertBox, which adds the text field
 * only when it is given one. The box lives on that function's stack and owns its buttons and
 * field, so the answer is copied out before the function returns.
 */
#include "app/alert_presenter.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFontDatabase>
#include <QGridLayout>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

namespace velvo {

int MessageBoxAlertPresenter::runModal(const AlertRequest& request) {
    return runAlertBox(request, nullptr).button;
}

AlertResponse MessageBoxAlertPresenter::runModalWithField(const AlertRequest& request,
                                                          const AlertTextField& field) {
    return runAlertBox(request, &field);
}

AlertResponse MessageBoxAlertPresenter::runAlertBox(const AlertRequest& request,
                                                    const AlertTextField* textField) {
    QMessageBox box(request.style == AlertStyle::warning ? QMessageBox::Warning
                                                         : QMessageBox::Information,
                    QStringLiteral("Velvo"), QString::fromStdString(request.messageText));
    box.setInformativeText(QString::fromStdString(request.informativeText));
    std::vector<QAbstractButton*> buttons;
    for (const std::string& title : request.buttons) {
        // Roles only order the buttons; the answer is which one was pressed.
        const auto role = buttons.empty() ? QMessageBox::AcceptRole : QMessageBox::RejectRole;
        // Buttons are kept in request order, so a position in this list is the index the caller
        // gets back.
        buttons.push_back(box.addButton(QString::fromStdString(title), role));
    }
    if (!buttons.empty()) {
        // The cast holds because addButton with a title and a role creates a QPushButton.
        box.setDefaultButton(static_cast<QPushButton*>(buttons.front()));
    }
    QLineEdit* field = nullptr;
    if (textField) {
        const AlertTextField& spec = *textField;
        // The message box has no accessory view: the field goes into its grid below the texts.
        field = new QLineEdit(&box);
        field->setFixedSize(spec.width, spec.height);
        field->setPlaceholderText(QString::fromStdString(spec.placeholder));
        field->setText(QString::fromStdString(spec.text));
        field->setAlignment(Qt::AlignCenter);
        if (spec.monospacedPointSize > 0) {
            QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
            font.setPointSize(spec.monospacedPointSize);
            font.setWeight(QFont::DemiBold);
            field->setFont(font);
        }
        // Rows count from 0, so rowCount() names the first free row below the existing content;
        // the field spans all columns to stay centred.
        if (auto* grid = qobject_cast<QGridLayout*>(box.layout())) {
            grid->addWidget(field, grid->rowCount(), 0, 1, grid->columnCount(), Qt::AlignCenter);
        }
        // The zero timer fires once exec() runs the event loop, when the box is already shown, so
        // the field takes the focus after the box has set its own. With the field as context, the
        // call is dropped if the field is gone.
        QTimer::singleShot(0, field, [field] { field->setFocus(Qt::OtherFocusReason); });
    }
    // An accessory application is rarely active: the alert must come to the front by itself.
    box.setWindowFlag(Qt::WindowStaysOnTopHint);
    // Showing comes after the flag is set, because changing window flags hides a visible widget.
    box.show();
    box.raise();
    box.activateWindow();
    box.exec();
    AlertResponse response;
    if (field) {
        response.fieldText = field->text().toStdString();
    }
    // With two buttons, pressing the second gives 1; if no button matches, the response keeps its
    // default of -1.
    for (std::size_t index = 0; index < buttons.size(); ++index) {
        if (box.clickedButton() == buttons[index]) {
            response.button = static_cast<int>(index);
        }
    }
    return response;
}

} // namespace velvo
