// Choosing the movie that replaces an action, behind a seam: the program opens a file dialog
// limited to movie files, tests answer without showing anything.
#pragma once

#include <QStringList>
#include <filesystem>
#include <optional>
#include <string>

class QWidget;

namespace velvo {

class VideoFilePicker {
public:
    virtual ~VideoFilePicker() = default;
    // The chosen file, or none when the user cancelled. `title` heads the dialog, `prompt` is
    // its confirm button.
    virtual std::optional<std::filesystem::path>
    chooseVideo(QWidget* parent, const std::string& title, const std::string& prompt) = 0;
};

// A modal file dialog on the library window that offers movie files only.
class DialogVideoFilePicker : public VideoFilePicker {
public:
    std::optional<std::filesystem::path> chooseVideo(QWidget* parent, const std::string& title,
                                                     const std::string& prompt) override;
};

// The name patterns of every movie type the system knows (video/*), sorted, without repeats.
QStringList movieFilePatterns();

} // namespace velvo
