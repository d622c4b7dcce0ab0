// Shared main of every test executable: a Qt application on the offscreen platform (unless a
// test run chose another) and private XDG folders, so tests never read or write the user's
// own settings, pets or logs.
#include <QApplication>
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <unistd.h>

int main(int argc, char** argv) {
    std::string base = (std::filesystem::temp_directory_path() / "velvo-test-XXXXXX").string();
    if (!mkdtemp(base.data())) {
        return 2;
    }
    for (const char* name :
         {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME", "XDG_CACHE_HOME"}) {
        auto folder = std::filesystem::path(base) / name;
        std::filesystem::create_directories(folder);
        setenv(name, folder.c_str(), 1);
    }
    // A private runtime folder (0700, as the XDG rules want), so nothing lands in a shared one.
    auto runtime = std::filesystem::path(base) / "XDG_RUNTIME_DIR";
    std::filesystem::create_directories(runtime);
    std::filesystem::permissions(runtime, std::filesystem::perms::owner_all);
    setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    if (!getenv("QT_QPA_PLATFORM")) {
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    }
    ::testing::InitGoogleTest(&argc, argv);
    QApplication app(argc, argv);
    int status = RUN_ALL_TESTS();
    std::error_code ignored;
    std::filesystem::remove_all(base, ignored);
    return status;
}
