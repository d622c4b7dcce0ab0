/*
 * Lets the user pick one existing movie file: name patterns gathered from the system's MIME types
 * become the dialog's filter, and the chosen path is returned, or none on cancel.
 */
#include "library_window/video_file_picker.h"

#include <QFileDialog>
#include <QMimeDatabase>
#include <QMimeType>
#include <QStandardPaths>

namespace velvo {

QStringList movieFilePatterns() {
    QStringList patterns;
    const QList<QMimeType> types = QMimeDatabase().allMimeTypes();
    for (const QMimeType& type : types) {
        if (type.name().startsWith(QLatin1String("video/"))) {
            patterns << type.globPatterns();
        }
    }
    // The two the library names, even where the system's type list is missing.
    patterns << QStringLiteral("*.mov") << QStringLiteral("*.mp4");
    // Several types can share a pattern, and the two added above may be listed already.
    patterns.removeDuplicates();
    patterns.sort();
    return patterns;
}

std::optional<std::filesystem::path> DialogVideoFilePicker::chooseVideo(QWidget* parent,
                                                                        const std::string& title,
                                                                        const std::string& prompt) {
    QFileDialog dialog(parent, QString::fromStdString(title));
    dialog.setWindowModality(Qt::WindowModal);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setLabelText(QFileDialog::Accept, QString::fromStdString(prompt));
    // Qt reads the patterns from the parentheses, separated by spaces, as in (*.mov *.mp4).
    dialog.setNameFilter(
        QStringLiteral("视频 (%1)").arg(movieFilePatterns().join(QLatin1Char(' '))));
    const QStringList movies = QStandardPaths::standardLocations(QStandardPaths::MoviesLocation);
    // Starts in the first movies folder the system reports; without one the dialog keeps its
    // default directory.
    if (!movies.isEmpty()) {
        dialog.setDirectory(movies.front());
    }
    // exec runs its own event loop and returns only once the dialog closes.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) {
        return std::nullopt;
    }
    return std::filesystem::path(dialog.selectedFiles().front().toStdString());
}

} // namespace velvo
