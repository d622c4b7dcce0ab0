// The one button style of the library window: a rounded push button, accent (orange with white
// title) or plain (translucent white with the ink title).
#pragma once

#include <QPushButton>

namespace velvo {

enum class LibraryButtonStyle { plain, accent };

class LibraryButton : public QPushButton {
    Q_OBJECT
public:
    LibraryButton(const QString& title, LibraryButtonStyle style, QWidget* parent = nullptr);
    LibraryButtonStyle buttonStyle() const { return style_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;

private:
    LibraryButtonStyle style_;
    bool hovered_ = false;
    bool keyboardFocus_ = false;
};

} // namespace velvo
