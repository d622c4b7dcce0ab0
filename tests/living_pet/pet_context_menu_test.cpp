// The pet's own right-click menu: what it lists and what its entries do.
#include "living_pet_fixture.h"

#include "pet/pet_context_menu.h"

#include <QAction>
#include <QMenu>

namespace velvo {
namespace {

using testing::LivingPetTest;

// Checks a pet's right-click menu on a view with six animations and two scenes: first the plain
// lists of actions and scenes, then the built QMenu, whose entries are triggered and the view's
// state read back. The lookup here goes depth first through submenus and returns the first action
// whose text matches exactly, or null, so a test need not know where an entry is nested.
QAction* findAction(QMenu* menu, const QString& text) {
    for (QAction* action : menu->actions()) {
        if (action->text() == text) {
            return action;
        }
        if (action->menu()) {
            if (QAction* inner = findAction(action->menu(), text)) {
                return inner;
            }
        }
    }
    return nullptr;
}

class PetContextMenuTest : public LivingPetTest {
protected:
    void SetUp() override {
        LivingPetTest::SetUp();
        nlohmann::json animations;
        for (const char* id : {"sleep", "idle", "react", "custom-2", "custom-10", "dance"}) {
            animations[id] = animation(pack, id, 4, 10, std::string(id) == "idle");
        }
        // The list test expects this title without its outer spaces.
        animations["dance"]["name"] = " 跳舞 ";
        pack.writeManifest({{"animations", animations},
                            {"scenes",
                             {{{"id", "a"}, {"name", "草地"}, {"file", "a.png"}},
                              {{"id", "b"}, {"file", "b.png"}}}}});
        pack.writePicture("a.png", 40, 30);
        pack.writePicture("b.png", 40, 30);
        makeWindowedView({{200, 100}, {200, 200}});
        view->play("idle", false);
    }
};

TEST_F(PetContextMenuTest, ListsActionsInTableOrderThenCustomByTitle) {
    std::vector<std::string> titles;
    for (const PetMenuAction& item : petMenuActions(*view)) {
        titles.push_back(item.title);
    }
    EXPECT_EQ(titles, (std::vector<std::string>{"待机眨眼", "呼呼大睡", "点击互动", "自定义动作",
                                                "自定义动作", "跳舞"}));
    const auto scenes = petMenuScenes(*view);
    ASSERT_EQ(scenes.size(), 3u);
    EXPECT_EQ(scenes[0].title, "透明桌宠");
    EXPECT_TRUE(scenes[0].isActive);
    EXPECT_EQ(scenes[1].title, "草地");
    // The second scene has no name, so its title comes from its place counted from one: index 1
    // gives 2.
    EXPECT_EQ(scenes[2].title, "场景 2");
}

TEST_F(PetContextMenuTest, EntriesActOnThePet) {
    std::unique_ptr<QMenu> menu(buildPetContextMenu(*view));
    findAction(menu.get(), QString::fromUtf8("点击互动"))->trigger();
    EXPECT_EQ(view->currentAction, "react");
    findAction(menu.get(), QString::fromUtf8("草地"))->trigger();
    // Index 0 is the first scene of the manifest, though the list shows it second, after the entry
    // for no scene.
    EXPECT_EQ(view->activeSceneIndex, 0);
    findAction(menu.get(), QString::fromUtf8("安静模式"))->toggle();
    EXPECT_TRUE(view->isQuietMode);
    EXPECT_EQ(platform::UserDefaults::standard().boolean("Velvo.quietMode"), true);
    findAction(menu.get(), QString::fromUtf8("智能陪伴"))->toggle();
    EXPECT_FALSE(view->isSmartBehaviorEnabled);
    EXPECT_FALSE(findAction(menu.get(), QString::fromUtf8("打开桌宠管理"))) << "no library";

    findAction(menu.get(), QString::fromUtf8("隐藏一小时"))->trigger();
    ASSERT_TRUE(view->isPetHidden());
    ASSERT_TRUE(view->hiddenRestoreTimer);
    EXPECT_EQ(view->hiddenRestoreTimer->interval(), 3600 * 1000);
    // The pet has to be visible before the next hiding, because hiding a hidden pet changes
    // nothing and would keep this timer.
    view->restoreHiddenPet();

    // Built afresh so that its check marks are set from the scene chosen above.
    std::unique_ptr<QMenu> again(buildPetContextMenu(*view));
    EXPECT_TRUE(findAction(again.get(), QString::fromUtf8("草地"))->isChecked());
    findAction(again.get(), QString::fromUtf8("收起到托盘"))->trigger();
    EXPECT_TRUE(view->isPetHidden());
    // No timer here, unlike the one-hour entry: the pet stays away until something restores it.
    EXPECT_FALSE(view->hiddenRestoreTimer);
    EXPECT_TRUE(findAction(again.get(), QString::fromUtf8("退出")));
}

} // namespace
} // namespace velvo
