// Reading what the library window shows: its labels' texts, its buttons by title.
#pragma once

#include <QAbstractButton>
#include <QLabel>
#include <QString>
#include <QWidget>
#include <string>
#include <vector>

namespace velvo::testing {

// Searches all descendants, hidden ones included, so a text found here isn't proof that it can be
// seen. A null root gives an empty list.
inline std::vector<std::string> labelTexts(const QWidget* root) {
    std::vector<std::string> texts;
    if (!root) {
        return texts;
    }
    for (const QLabel* label : root->findChildren<QLabel*>()) {
        texts.push_back(label->text().toStdString());
    }
    return texts;
}

// Compares whole texts; a part of a label's text doesn't count.
inline bool showsText(const QWidget* root, const std::string& text) {
    for (const std::string& shown : labelTexts(root)) {
        if (shown == text) {
            return true;
        }
    }
    return false;
}

// Returns the first button with exactly this text, or null for no match or a null root.
inline QAbstractButton* buttonTitled(const QWidget* root, const std::string& title) {
    if (!root) {
        return nullptr;
    }
    for (QAbstractButton* button : root->findChildren<QAbstractButton*>()) {
        if (button->text().toStdString() == title) {
            return button;
        }
    }
    return nullptr;
}

} // namespace velvo::testing
