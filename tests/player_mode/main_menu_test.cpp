// The "Velvo" menu: its rows as the user sees them, their keys, and what each one does.
#include "app/app_delegate.h"
#include "app/main_menu_bar.h"
#include "player_mode/player_mode_test.h"

#include <QAction>
#include <QApplication>
#include <QLayout>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>
#include <cstdlib>
#include <gtest/gtest.h>

namespace velvo {
namespace {

// A row with a title must also have a command, because the row test dereferences command for every
// row it does not skip as a separator.
struct ExpectedRow {
    const char* title; // nullptr: a separator
    const char* shortcut;
    std::optional<MainMenuCommand> command;
};

// The order matters, since rows are compared by index. An empty shortcut stands for a row without
// a key, whose key sequence also turns into an empty string.
const std::vector<ExpectedRow> expectedRows = {
    {"我的桌宠…", "Ctrl+M", MainMenuCommand::showPetLibrary},
    {"连接账号…", "Ctrl+L", MainMenuCommand::connectAccount},
    {"从网页添加桌宠…", "", MainMenuCommand::addPetFromAccount},
    {"检查宠物更新", "", MainMenuCommand::checkPetLinkUpdates},
    {nullptr, "", std::nullopt},
    {"生成新桌宠…", "", MainMenuCommand::openCreateWebsite},
    {nullptr, "", std::nullopt},
    {"退出Velvo", "Ctrl+Q", MainMenuCommand::terminate},
};

// Fills a menu in a bare window, without an AppDelegate, and records the chosen commands instead
// of carrying them out.
class MainMenuBarTest : public ::testing::Test {
protected:
    MainMenuBarTest() {
        menuBar = new QMenuBar;
        window.setLayout(new QVBoxLayout);
        // The layout must be set first, as window.layout() is null until then. setMenuBar also
        // makes the menu bar a child of the window, which then owns it and lets its shortcuts work
        // there.
        window.layout()->setMenuBar(menuBar);
        menu = fillMainMenu(*menuBar,
                            [this](MainMenuCommand command) { performed.push_back(command); });
    }

    QWidget window;
    QMenuBar* menuBar = nullptr;
    QMenu* menu = nullptr;
    std::vector<MainMenuCommand> performed;
};

TEST_F(MainMenuBarTest, OneMenuTitledVelvoWithItsEightRowsInOrder) {
    ASSERT_EQ(menuBar->actions().size(), 1);
    EXPECT_EQ(menuBar->actions().front()->text(), QStringLiteral("Velvo"));
    EXPECT_EQ(menuBar->actions().front()->menu(), menu);
    const QList<QAction*> rows = menu->actions();
    // A wrong count ends the test here, before the loop could index past the end of rows.
    ASSERT_EQ(rows.size(), static_cast<qsizetype>(expectedRows.size()));
    for (std::size_t index = 0; index < expectedRows.size(); ++index) {
        const ExpectedRow& expected = expectedRows[index];
        QAction* row = rows[static_cast<qsizetype>(index)];
        SCOPED_TRACE("row " + std::to_string(index + 1));
        EXPECT_EQ(row->isSeparator(), expected.title == nullptr);
        // A separator has no command to dereference, so it stops at the check above.
        if (!expected.title) {
            continue;
        }
        EXPECT_EQ(row->text(), QString::fromUtf8(expected.title));
        // PortableText gives the same "Ctrl+M" form whatever the platform or language.
        EXPECT_EQ(row->shortcut().toString(QKeySequence::PortableText),
                  QString::fromLatin1(expected.shortcut));
        // Emptied for each row, so the comparison below proves that this row alone sent exactly
        // one command.
        performed.clear();
        row->trigger();
        EXPECT_EQ(performed, std::vector<MainMenuCommand>{*expected.command});
    }
}

TEST_F(MainMenuBarTest, KeysChooseTheirRows) {
    window.show();
    // Qt delivers a window's shortcuts only while that window is active, so the keys must wait for
    // the activation.
    QApplication::setActiveWindow(&window);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    QTest::keyClick(&window, Qt::Key_M, Qt::ControlModifier);
    QTest::keyClick(&window, Qt::Key_L, Qt::ControlModifier);
    QTest::keyClick(&window, Qt::Key_Q, Qt::ControlModifier);
    // A key without Ctrl, or one the menu does not use, chooses nothing.
    QTest::keyClick(&window, Qt::Key_M);
    QTest::keyClick(&window, Qt::Key_P, Qt::ControlModifier);
    // Five key presses but three commands: comparing the whole list also proves that the last two
    // presses added nothing.
    EXPECT_EQ(performed, (std::vector<MainMenuCommand>{MainMenuCommand::showPetLibrary,
                                                       MainMenuCommand::connectAccount,
                                                       MainMenuCommand::terminate}));
}

// Records what would be opened in the browser or the file manager.
class RecordingOpener : public platform::DesktopOpener {
public:
    void open(const QUrl& url) override { opened.push_back(url.toString().toStdString()); }
    std::vector<std::string> opened;
};

// Runs the menu inside the application itself, with the opener recording addresses so that no
// browser starts.
class MainMenuTest : public testing::PlayerModeTest {
protected:
    MainMenuTest() {
        application.setDesktopOpenerForTesting(&opener);
        application.buildMainMenu();
        application.showPetLibrary();
    }

    // Finds a row by its exact title, ellipsis included, in any of the top-level menus. A miss
    // marks the test as failed but does not end it, and the caller gets nullptr.
    QAction* row(const char* title) const {
        for (QAction* menu : application.mainMenu()->actions()) {
            for (QAction* action : menu->menu()->actions()) {
                if (action->text() == QString::fromUtf8(title)) {
                    return action;
                }
            }
        }
        ADD_FAILURE() << "no row " << title;
        return nullptr;
    }

    RecordingOpener opener;
};

TEST_F(MainMenuTest, SitsInTheLibraryWindowsMenuBar) {
    ASSERT_TRUE(application.welcomeWindow);
    ASSERT_TRUE(application.mainMenu());
    EXPECT_EQ(application.welcomeWindow->layout()->menuBar(), application.mainMenu());
    // The layout naming the menu bar is not enough; this checks that the widget really lives in
    // the library window.
    EXPECT_EQ(application.mainMenu()->window(), application.welcomeWindow.get());
}

TEST_F(MainMenuTest, MyPetsOpensOrRaisesTheLibraryWindow) {
    // The fixture has already shown the window, so without hiding it the check below would pass
    // even if the row did nothing.
    application.welcomeWindow->hide();
    row("我的桌宠…")->trigger();
    EXPECT_TRUE(libraryWindowIsShown());
}

TEST_F(MainMenuTest, WebPagesOpenInTheBrowserWhateverTheAPIBase) {
    ::setenv("VELVO_API_BASE", "http://127.0.0.1:9", 1);
    row("从网页添加桌宠…")->trigger();
    row("生成新桌宠…")->trigger();
    // Called directly as well as through its row, which is why the create page is expected twice.
    application.openCreateWebsite();
    ::unsetenv("VELVO_API_BASE");
    EXPECT_EQ(opener.opened, (std::vector<std::string>{"https://velvo.zantor.com/pets",
                                                       "https://velvo.zantor.com/create",
                                                       "https://velvo.zantor.com/create"}));
}

TEST_F(MainMenuTest, QuitEndsTheEventLoop) {
    // Queued rather than triggered at once, because a quit requested before exec() starts would
    // not end the loop.
    QTimer::singleShot(0, [this] { row("退出Velvo")->trigger(); });
    // A generous bound: the loop ends through the row, or this test fails.
    QTimer::singleShot(30000, [] { QCoreApplication::exit(7); });
    // The exit code tells the two endings apart: 0 when the row quits, 7 when the time limit does.
    EXPECT_EQ(QCoreApplication::exec(), 0);
}

// Uses an AppDelegate of its own instead of the player mode fixture, and nothing here enters
// player mode.
TEST(AccountWebPages, OutsidePlayerModeNothingOpens) {
    AppDelegate application;
    RecordingOpener opener;
    application.setDesktopOpenerForTesting(&opener);
    application.addPetFromAccountPrompt();
    EXPECT_TRUE(opener.opened.empty());
    // Single-pet mode has no main menu.
    application.showPetLibrary();
    EXPECT_FALSE(application.mainMenu());
}

} // namespace
} // namespace velvo
