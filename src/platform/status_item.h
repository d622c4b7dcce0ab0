#pragma once

// A small status item that stands for the pet while it is put away: an icon in the system
// tray where a tray host runs, else a little floating button in the screen's lower-right
// corner, so the pet can always be brought back with one click.

#include <QObject>
#include <QString>
#include <functional>
#include <memory>

class QSystemTrayIcon;
class QWidget;
class QIcon;

namespace velvo::platform {

class StatusItem : public QObject {
    Q_OBJECT
public:
    // `title` is drawn as the icon (an emoji or a short text); `onClick` runs on the main thread.
    StatusItem(const QString& title, const QString& toolTip, std::function<void()> onClick,
               QObject* parent = nullptr);
    ~StatusItem() override;

    // Whether the item sits in a system tray (false: the floating button stands in).
    bool isInSystemTray() const { return trayIcon_ != nullptr; }
    QWidget* floatingButton() const { return floatingButton_.get(); }

    // The icon drawn from a text, as the tray shows it.
    static QIcon iconForTitle(const QString& title);

private:
    std::unique_ptr<QSystemTrayIcon> trayIcon_;
    std::unique_ptr<QWidget> floatingButton_;
    std::function<void()> onClick_;
};

} // namespace velvo::platform
