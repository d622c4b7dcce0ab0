// A small window that tells the user where pets go, with a button that opens that folder.
// It stands in for the library window until the library window is part of the program.
#pragma once

#include <QLabel>
#include <QPushButton>
#include <QWidget>
#include <filesystem>
#include <optional>

namespace velvo {

class PetsFolderWindow : public QWidget {
    Q_OBJECT
public:
    explicit PetsFolderWindow(QWidget* parent = nullptr);

    // Fills the window for the pets directory (none when it cannot be determined) and the
    // number of pets the library holds.
    void render(const std::optional<std::filesystem::path>& petsDirectory, std::size_t petCount);

    QLabel* messageLabel() const { return messageLabel_; }
    QPushButton* openFolderButton() const { return openFolderButton_; }
    QPushButton* quitButton() const { return quitButton_; }

private:
    void openPetsFolder();

    std::optional<std::filesystem::path> petsDirectory_;
    QLabel* headlineLabel_ = nullptr;
    QLabel* messageLabel_ = nullptr;
    QPushButton* openFolderButton_ = nullptr;
    QPushButton* quitButton_ = nullptr;
};

} // namespace velvo
