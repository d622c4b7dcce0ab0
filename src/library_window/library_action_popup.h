// The pop-up of a pet's actions in the detail pane, in the window's light style; each item
// carries its action id.
#pragma once

#include <QComboBox>
#include <optional>
#include <string>

namespace velvo {

class LibraryActionPopup : public QComboBox {
    Q_OBJECT
public:
    explicit LibraryActionPopup(QWidget* parent = nullptr);
    void addAction(const std::string& title, const std::string& actionID);
    // The id of the selected item, none without one.
    std::optional<std::string> selectedActionID() const;
    void selectAction(const std::string& actionID);

protected:
    void paintEvent(QPaintEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;

private:
    bool keyboardFocus_ = false;
};

} // namespace velvo
