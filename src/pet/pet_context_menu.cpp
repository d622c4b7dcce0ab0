#include "pet/pet_context_menu.h"

#include "pet/pet_behavior_settings_keys.h"
#include "pet/pet_constants.h"
#include "pet/pet_view.h"

#include "platform/screens.h"
#include "platform/user_defaults.h"

#include <QAction>
#include <QApplication>
#include <QCollator>
#include <QMenu>
#include <QPointer>
#include <algorithm>

namespace velvo {

std::vector<PetMenuAction> petMenuActions(const PetView& view) {
    std::vector<PetMenuAction> builtIn;
    for (const PetActionMenuDefinition& definition : petActionMenuDefinitions) {
        if (view.sequences.count(std::string(definition.id))) {
            builtIn.push_back(
                {.id = std::string(definition.id), .title = std::string(definition.title)});
        }
    }
    std::vector<PetMenuAction> custom;
    for (const auto& [id, animation] : view.sequences) {
        const bool known =
            std::any_of(petActionMenuDefinitions.begin(), petActionMenuDefinitions.end(),
                        [&id](const PetActionMenuDefinition& d) { return d.id == id; });
        if (known) {
            continue;
        }
        std::string title = id;
        if (const auto named = view.actionNames.find(id); named != view.actionNames.end()) {
            title = named->second;
        } else if (id.rfind("custom-", 0) == 0) {
            title = "自定义动作";
        }
        custom.push_back({.id = id, .title = title});
    }
    QCollator collator;
    collator.setNumericMode(true);
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    std::stable_sort(custom.begin(), custom.end(),
                     [&collator](const PetMenuAction& a, const PetMenuAction& b) {
                         return collator.compare(QString::fromStdString(a.title),
                                                 QString::fromStdString(b.title)) < 0;
                     });
    builtIn.insert(builtIn.end(), custom.begin(), custom.end());
    return builtIn;
}

std::vector<PetMenuScene> petMenuScenes(const PetView& view) {
    std::vector<PetMenuScene> items;
    items.push_back(
        {.index = std::nullopt, .title = "透明桌宠", .isActive = !view.activeSceneIndex});
    for (std::size_t i = 0; i < view.scenes.size(); ++i) {
        const int index = static_cast<int>(i);
        const std::string& name = view.scenes[i].name;
        items.push_back({.index = index,
                         .title = name.empty() ? "场景 " + std::to_string(index + 1) : name,
                         .isActive = view.activeSceneIndex == index});
    }
    return items;
}

QMenu* buildPetContextMenu(PetView& view) {
    auto* menu = new QMenu();
    menu->setAttribute(Qt::WA_DeleteOnClose);
    QPointer<PetView> weakView(&view);
    const auto onView = [weakView](auto effect) {
        return [weakView, effect] {
            if (weakView) {
                effect(*weakView);
            }
        };
    };

    QMenu* actions = menu->addMenu(QStringLiteral("动作"));
    for (const PetMenuAction& item : petMenuActions(view)) {
        QObject::connect(actions->addAction(QString::fromStdString(item.title)),
                         &QAction::triggered, menu,
                         onView([id = item.id](PetView& v) { v.playUserAction(id); }));
    }
    actions->setEnabled(!actions->isEmpty());

    QMenu* scenes = menu->addMenu(QStringLiteral("场景"));
    for (const PetMenuScene& item : petMenuScenes(view)) {
        QAction* action = scenes->addAction(QString::fromStdString(item.title));
        action->setCheckable(true);
        action->setChecked(item.isActive);
        QObject::connect(action, &QAction::triggered, menu,
                         onView([index = item.index](PetView& v) { v.activateScene(index); }));
    }

    menu->addSeparator();
    QAction* quiet = menu->addAction(QStringLiteral("安静模式"));
    quiet->setCheckable(true);
    quiet->setChecked(view.isQuietMode);
    QObject::connect(quiet, &QAction::toggled, menu, [weakView](bool on) {
        if (weakView) {
            weakView->isQuietMode = on;
            platform::UserDefaults::standard().setBoolean(std::string(quietModeDefaultsKey), on);
        }
    });
    QAction* smart = menu->addAction(QStringLiteral("智能陪伴"));
    smart->setCheckable(true);
    smart->setChecked(view.isSmartBehaviorEnabled);
    QObject::connect(smart, &QAction::toggled, menu, [weakView](bool on) {
        if (weakView) {
            weakView->setSmartBehavior(on);
        }
    });

    menu->addSeparator();
    if (view.libraryMenuProvider) {
        QObject::connect(menu->addAction(QStringLiteral("打开桌宠管理")), &QAction::triggered, menu,
                         [weakView] {
                             if (weakView && weakView->libraryMenuProvider) {
                                 weakView->libraryMenuProvider->showPetLibrary();
                             }
                         });
    }
    QObject::connect(menu->addAction(QStringLiteral("收起到托盘")), &QAction::triggered, menu,
                     onView([](PetView& v) { v.hidePet(std::nullopt); }));
    QObject::connect(menu->addAction(QStringLiteral("隐藏一小时")), &QAction::triggered, menu,
                     onView([](PetView& v) { v.hidePet(hideForAnHourSeconds); }));
    menu->addSeparator();
    QObject::connect(menu->addAction(QStringLiteral("退出")), &QAction::triggered, menu,
                     [] { QApplication::quit(); });
    return menu;
}

void presentPetContextMenu(PetView& view, platform::Point screenPoint) {
    QMenu* menu = buildPetContextMenu(view);
    menu->popup(platform::toQtPoint(screenPoint));
}

} // namespace velvo
