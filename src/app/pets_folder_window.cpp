/*
 * Builds a window that explains where pet folders belong and offers to open that place or quit.
 * The constructor lays out empty labels; render fills them and remembers the directory, which a
 * later click on the folder button reads. Each render replaces the earlier text and button state,
 * so it must run again after the directory or pet count changes.
 */
#include "app/pets_folder_window.h"

#include "platform/log.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QHBoxLayout>
#include <QUrl>
#include <QVBoxLayout>

namespace velvo {

PetsFolderWindow::PetsFolderWindow(QWidget* parent) : QWidget(parent) {
    setWindowTitle(QStringLiteral("Velvo"));
    headlineLabel_ = new QLabel(this);
    QFont headlineFont = headlineLabel_->font();
    headlineFont.setPointSizeF(headlineFont.pointSizeF() * 1.3);
    headlineFont.setBold(true);
    headlineLabel_->setFont(headlineFont);
    messageLabel_ = new QLabel(this);
    messageLabel_->setWordWrap(true);
    // Lets the user copy the folder's path out of the message.
    messageLabel_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    openFolderButton_ = new QPushButton(QStringLiteral("打开宠物文件夹"), this);
    quitButton_ = new QPushButton(QStringLiteral("退出Velvo"), this);
    connect(openFolderButton_, &QPushButton::clicked, this, &PetsFolderWindow::openPetsFolder);
    // Player mode keeps running without windows; without a pet there is no other way out.
    connect(quitButton_, &QPushButton::clicked, qApp, &QCoreApplication::quit);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(quitButton_);
    buttons->addWidget(openFolderButton_);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 20, 24, 20);
    layout->setSpacing(12);
    layout->addWidget(headlineLabel_);
    layout->addWidget(messageLabel_);
    layout->addLayout(buttons);
    // Makes Enter open the folder rather than quit.
    openFolderButton_->setDefault(true);
    setMinimumWidth(460);
}

void PetsFolderWindow::render(const std::optional<std::filesystem::path>& petsDirectory,
                              std::size_t petCount) {
    petsDirectory_ = petsDirectory;
    headlineLabel_->setText(QStringLiteral("还没有可以显示的桌宠"));
    QString text;
    // Pets exist but none is on show, so the repair notice comes first and the folder advice is
    // appended: with petCount 3 the text starts with that count.
    if (petCount > 0) {
        text = QStringLiteral("宠物库里的 %1 个宠物都需要修复，暂时不能显示。").arg(petCount);
    }
    if (petsDirectory) {
        // The path fills its own literal before being appended, so a folder name containing "%1"
        // is not taken for a placeholder.
        text += QStringLiteral("把宠物文件夹（里面有 manifest.json 和它的图片）放进\n%1\n"
                               "然后重新打开 Velvo。")
                    .arg(QString::fromStdString(petsDirectory->string()));
    } else {
        text += QStringLiteral("找不到存放宠物的文件夹：请检查 XDG_DATA_HOME 或 HOME。");
    }
    messageLabel_->setText(text);
    std::error_code error;
    // The error_code overload reports a missing or unreadable folder as false instead of throwing.
    // The button then stays disabled until a later render finds the folder.
    openFolderButton_->setEnabled(petsDirectory &&
                                  std::filesystem::is_directory(*petsDirectory, error));
}

void PetsFolderWindow::openPetsFolder() {
    if (!petsDirectory_) {
        return;
    }
    // fromLocalFile escapes the path, so a "#" in a folder name does not start a URL fragment.
    const QUrl folder = QUrl::fromLocalFile(QString::fromStdString(petsDirectory_->string()));
    if (!QDesktopServices::openUrl(folder)) {
        platform::systemLog("could not open the pets folder " + petsDirectory_->string());
    }
}

} // namespace velvo
