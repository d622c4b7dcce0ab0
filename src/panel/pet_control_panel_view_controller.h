// The control panel's content: a header with the pet's name and a gear button, three tabs
// (actions, scenes, settings), the selected tab's controls and a footer with the library and
// quit buttons. Changing the tab rebuilds the whole content and reports the new size. It knows
// nothing of the pet: every choice leaves through one of its callbacks.
#pragma once

#include "panel/pet_control_items.h"
#include "panel/pet_control_panel_layout.h"

#include <QObject>
#include <QPointer>
#include <QSizeF>
#include <functional>
#include <optional>
#include <string>
#include <vector>

class QWidget;

namespace velvo {

enum class PetControlLibraryButton { shown, absent };

struct PetControlPanelContent {
    std::string petName;
    std::vector<PetControlActionItem> actions;
    std::vector<PetControlSceneItem> scenes;
    bool quietMode = false;
    bool smartBehavior = true;
    PetControlLibraryButton library = PetControlLibraryButton::absent;
};

class PetControlPanelViewController : public QObject {
    Q_OBJECT
public:
    explicit PetControlPanelViewController(PetControlPanelContent content);
    ~PetControlPanelViewController() override;

    // Renders the panel once; its view is then `view()`.
    void loadView();
    void renderPanel();
    // The current content; replaced (and the old one deleted) by every rendering.
    QWidget* view() const { return view_; }
    QSizeF preferredContentSize() const { return preferredContentSize_; }
    // Where renderings put their content: `host` at `offset` (the panel window's card area).
    void setViewHost(QWidget* host, QPoint offset);

    // What the controls do.
    void tabChanged(int tag);
    void settingsPressed();
    void actionPressed(int itemIndex);
    void scenePressed(int itemIndex);
    void quietChanged(bool on);
    void smartChanged(bool on);
    void libraryPressed();
    void quitPressed();

    const PetControlPanelContent& content() const { return content_; }
    PetControlTab selectedTab = PetControlTab::actions;

    std::function<void(const std::string&)> onAction;
    std::function<void(std::optional<int>)> onScene;
    std::function<void(bool)> onQuietMode;
    std::function<void(bool)> onSmartBehavior;
    std::function<void()> onOpenLibrary;
    std::function<void()> onQuit;
    std::function<void()> onDismissRequested;
    std::function<void(QSizeF)> onPreferredSizeChanged;

private:
    void addHeader(QWidget* root);
    void addTabBar(QWidget* root);
    void addActions(QWidget* root, double height);
    void addScenes(QWidget* root, double height);
    void addSettings(QWidget* root);
    void addSwitchRow(QWidget* root, const QString& title, const QString& detail, double y,
                      bool isOn, void (PetControlPanelViewController::*action)(bool));
    void addFooter(QWidget* root, double height);

    PetControlPanelContent content_;
    QPointer<QWidget> view_;
    QPointer<QWidget> host_;
    QPoint offset_;
    QSizeF preferredContentSize_;
};

} // namespace velvo
