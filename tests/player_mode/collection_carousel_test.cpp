// Theme collections in player mode against the loopback account service: the fetch fills the
// cards, applying a collection installs its missing pets one by one on the account queue (the
// installs held back by the test, one at a time) while the carousel starts with the pets at hand,
// and the carousel's switches (driven by hand; the timer is only checked) skip and wrap.
#include "library_window/pet_collection_card_view.h"
#include "library_window/pet_list_view.h"
#include "player_mode/library_window_probe.h"
#include "player_mode/player_mode_test.h"
#include "support/account_test_server.h"
#include "support/memory_pet_link_secret_store.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <condition_variable>
#include <cstdlib>
#include <gtest/gtest.h>
#include <mutex>

namespace velvo {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Lets the account queue's installs through one at a time; opened for good at the end so that
// a held install never blocks the queue's shutdown.
class InstallGate {
public:
    void allow(int count = 1) {
        std::lock_guard lock(mutex_);
        permits_ += count;
        changed_.notify_all();
    }
    void open() {
        std::lock_guard lock(mutex_);
        open_ = true;
        changed_.notify_all();
    }
    // false once opened for good: the install then fails without touching anything.
    bool pass() {
        std::unique_lock lock(mutex_);
        ++entered_;
        changed_.wait(lock, [&] { return permits_ > 0 || open_; });
        if (permits_ == 0) {
            return false;
        }
        --permits_;
        return true;
    }

    // How many installs have come to the gate so far.
    int entered() {
        std::lock_guard lock(mutex_);
        return entered_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    int permits_ = 0;
    int entered_ = 0;
    bool open_ = false;
};

json item(const std::string& petId, int position) {
    return {{"id", petId}, {"position", position}};
}

class CollectionCarouselTest : public testing::PlayerModeTest {
protected:
    void SetUp() override {
        std::error_code ignored;
        fs::remove(*application.petLinkStoreURL(), ignored);
        fs::remove(*application.petLinkCredentialFallbackURL(), ignored);
        application.setPetLinkSecretStoreForTesting(&secrets);
        server.setDevice("dev-1", "s3cret");
        application.petLinkDeviceStore().save({"dev-1", "s3cret"},
                                              application.petLinkCredentialFallbackURL());
        application.savePairedServerBase(server.base());
        setenv("VELVO_API_BASE", server.base().c_str(), 1);
        // The timer never fires by itself here: the switches are made by hand.
        application.collectionCarouselInterval = std::chrono::hours(1);
        application.collectionPetInstaller = [gate = gate, this](const std::string& petId,
                                                                 const std::string& base) {
            if (!gate->pass() || failing.contains(petId)) {
                throw PetLinkError::petUnavailable();
            }
            installLinked(petId, base);
        };
    }
    void TearDown() override {
        gate->open();
        unsetenv("VELVO_API_BASE");
        std::error_code ignored;
        fs::remove(*application.petLinkStoreURL(), ignored);
        fs::remove(*application.petLinkCredentialFallbackURL(), ignored);
    }

    // What an install leaves: the pet's folder and its link.
    void installLinked(const std::string& petId, const std::string& base = "http://x") {
        library.addPet("local-" + petId, "宠物 " + petId);
        application.savePetLinkState({.petId = petId,
                                      .serverBase = base,
                                      .localDirId = "local-" + petId,
                                      .contentHash = std::string(64, 'a'),
                                      .files = {}});
    }
    // Opens the library and waits for the fetched cards.
    void openLibraryWithCollections(const json& collections) {
        server.setCollections(collections);
        application.showPetLibrary();
        ASSERT_TRUE(processEventsUntil([&] { return !application.isFetchingLibraryCollections; }));
        ASSERT_EQ(application.libraryCollections.size(), collections.size());
    }
    void apply(int index) {
        application.selectCollection(index);
        ASSERT_TRUE(application.libraryCollectionApplyButton);
        application.libraryCollectionApplyButton->click();
    }
    const std::string& status() const { return application.petLinkStatusMessage; }
    std::vector<std::string> ids(std::initializer_list<const char*> petIds) {
        std::vector<std::string> result;
        for (const char* id : petIds) {
            result.push_back(std::string("local-") + id);
        }
        return result;
    }

    testing::MemoryPetLinkSecretStore secrets;
    testing::AccountTestServer server;
    std::shared_ptr<InstallGate> gate = std::make_shared<InstallGate>();
    std::set<std::string> failing;
};

TEST_F(CollectionCarouselTest, MissingPetsArriveOneByOneAndTheCarouselGrowsWithThem) {
    library.addPet("own", "自己的");
    openLibraryWithCollections(
        json::array({{{"id", "forest"},
                      {"title", "森林"},
                      {"items", {item("s1", 0), item("s2", 1), item("s3", 2)}}}}));
    failing = {"s3"};
    ASSERT_TRUE(testing::showsText(application.welcomeWindow.get(), "主题集合  ·  3 只桌宠"));
    ASSERT_TRUE(testing::showsText(application.welcomeWindow.get(),
                                   "集合里的桌宠会在准备完成后显示在这里"));

    apply(0);
    EXPECT_EQ(status(), "正在准备“森林”…");
    EXPECT_TRUE(application.isPetLinkBusy);
    EXPECT_FALSE(application.libraryCollectionApplyButton->isEnabled());
    EXPECT_TRUE(application.collectionCarouselTitle.empty());

    // The first pet starts the carousel with one pet and no timer.
    gate->allow();
    ASSERT_TRUE(processEventsUntil([&] { return !application.collectionCarouselTitle.empty(); }));
    EXPECT_EQ(application.collectionCarouselTitle, "森林");
    EXPECT_EQ(application.collectionCarouselPetIDs, ids({"s1"}));
    EXPECT_FALSE(application.collectionCarouselTimer);
    EXPECT_EQ(application.activePetID, "local-s1");
    EXPECT_EQ(status(), "正在补齐桌宠 1/3 · 已可先使用");
    EXPECT_TRUE(application.isPetLinkBusy);

    // The second gives it its timer.
    gate->allow();
    ASSERT_TRUE(processEventsUntil([&] { return application.collectionCarouselTimer != nullptr; }));
    EXPECT_EQ(application.collectionCarouselPetIDs, ids({"s1", "s2"}));
    EXPECT_TRUE(application.collectionCarouselTimer->isActive());
    EXPECT_EQ(application.collectionCarouselTimer->intervalAsDuration(), std::chrono::hours(1));
    EXPECT_EQ(status(), "正在补齐桌宠 2/3 · 已可先使用");
    application.advanceCollectionCarousel();
    EXPECT_EQ(application.activePetID, "local-s2");
    EXPECT_EQ(application.collectionCarouselIndex, 1);
    const QTimer* grownTimer = application.collectionCarouselTimer.get();

    // The third fails: the alert, and the completion starts the carousel again from its first.
    gate->allow();
    ASSERT_TRUE(processEventsUntil([&] { return !application.isPetLinkBusy; }));
    ASSERT_EQ(alerts->requests.size(), 1u);
    EXPECT_EQ(alerts->requests[0].messageText, "主题集合准备不完整");
    EXPECT_EQ(alerts->requests[0].informativeText,
              "有 1 只桌宠没有安装成功：这只桌宠在服务器上暂时不可用，请稍后再试。");
    EXPECT_EQ(application.activePetID, "local-s1");
    EXPECT_EQ(application.collectionCarouselIndex, 0);
    ASSERT_TRUE(application.collectionCarouselTimer);
    EXPECT_NE(application.collectionCarouselTimer.get(), grownTimer);
    EXPECT_EQ(status(), "当前桌宠集合：“森林” · 每 3600 秒切换");
    ASSERT_TRUE(application.libraryCollectionApplyButton);
    EXPECT_EQ(application.libraryCollectionApplyButton->text().toStdString(), "已设为当前");
    EXPECT_FALSE(application.libraryCollectionApplyButton->isEnabled());
    EXPECT_TRUE(testing::showsText(application.welcomeWindow.get(), "当前集合已准备就绪"));
}

TEST_F(CollectionCarouselTest, TheOpenWindowListsThePetsTheInstallsBrought) {
    library.addPet("own", "自己的");
    installLinked("s1");
    openLibraryWithCollections(json::array(
        {{{"id", "forest"}, {"title", "森林"}, {"items", {item("s1", 0), item("s2", 1)}}}}));
    apply(0);
    gate->allow();
    ASSERT_TRUE(processEventsUntil([&] { return !application.isPetLinkBusy; }));
    ASSERT_TRUE(application.welcomeWindow->isVisible());
    // The pet list and the overview's tiles show the pet that arrived, not only those there
    // before the apply.
    ASSERT_TRUE(application.libraryPetTable);
    EXPECT_EQ(application.libraryPetTable->model()->rowCount(), 3);
    EXPECT_TRUE(testing::showsText(application.welcomeWindow.get(), "我的桌宠  ·  3"));
    std::vector<std::string> tiles;
    for (const auto* tile : application.welcomeWindow->findChildren<PetCollectionTileView*>()) {
        tiles.push_back(tile->title().toStdString());
    }
    EXPECT_EQ(tiles, (std::vector<std::string>{"宠物 s1", "宠物 s2"}));
    EXPECT_EQ(application.collectionCarouselPetIDs, ids({"s1", "s2"}));
    EXPECT_EQ(application.libraryCollectionApplyButton->text().toStdString(), "已设为当前");
}

TEST_F(CollectionCarouselTest, TheInstallsEndingLeaveTheMinimisedWindowsPreviewPaused) {
    library.addPet("own", "自己的");
    installLinked("s1");
    openLibraryWithCollections(json::array(
        {{{"id", "forest"}, {"title", "森林"}, {"items", {item("s1", 0), item("s2", 1)}}}}));
    apply(0);
    // While the missing pet downloads, the user looks at another pet and puts the window away.
    ASSERT_TRUE(application.libraryPetTable);
    const auto* model = static_cast<PetTableView*>(application.libraryPetTable.data())->petModel();
    const auto own = model->rowOf("own");
    ASSERT_TRUE(own);
    application.libraryPetTable->selectRow(*own);
    ASSERT_EQ(application.librarySelectedPetID, "own");
    ASSERT_TRUE(application.libraryActionPreview);
    ASSERT_TRUE(application.libraryActionPreview->isTimerRunning());
    application.welcomeWindow->showMinimized();
    ASSERT_TRUE(
        processEventsUntil([&] { return !application.libraryActionPreview->isTimerRunning(); }));

    gate->allow();
    ASSERT_TRUE(processEventsUntil([&] { return !application.isPetLinkBusy; }));
    ASSERT_TRUE(application.welcomeWindow->isMinimized());
    // The pane was rebuilt for the collection's first pet; its preview waits for the window.
    EXPECT_EQ(application.librarySelectedPetID, "local-s1");
    ASSERT_TRUE(application.libraryActionPreview);
    EXPECT_FALSE(application.libraryActionPreview->isTimerRunning());
    application.welcomeWindow->showNormal();
    EXPECT_TRUE(
        processEventsUntil([&] { return application.libraryActionPreview->isTimerRunning(); }));
}

TEST_F(CollectionCarouselTest, EveryInstallFailingLeavesAnotherCarouselRunning) {
    installLinked("a1");
    installLinked("a2");
    openLibraryWithCollections(
        json::array({{{"id", "a"}, {"title", "海边"}, {"items", {item("a1", 0), item("a2", 1)}}},
                     {{"id", "b"}, {"title", "森林"}, {"items", {item("b1", 0), item("b2", 1)}}}}));
    apply(0);
    ASSERT_TRUE(application.collectionCarouselTimer);
    EXPECT_FALSE(application.isPetLinkBusy);
    EXPECT_EQ(status(), "当前桌宠集合：“海边” · 每 3600 秒切换");
    const QTimer* running = application.collectionCarouselTimer.get();

    failing = {"b1", "b2"};
    apply(1);
    EXPECT_EQ(status(), "正在准备“森林”…");
    gate->allow(2);
    ASSERT_TRUE(processEventsUntil([&] { return !application.isPetLinkBusy; }));
    ASSERT_EQ(alerts->requests.size(), 1u);
    EXPECT_EQ(alerts->requests[0].informativeText,
              "有 2 只桌宠没有安装成功：这只桌宠在服务器上暂时不可用，请稍后再试。");
    EXPECT_EQ(status(), "集合里暂时没有可用的桌宠");
    EXPECT_EQ(application.collectionCarouselTitle, "海边");
    EXPECT_EQ(application.collectionCarouselTimer.get(), running);
    EXPECT_EQ(application.collectionCarouselPetIDs, ids({"a1", "a2"}));
    ASSERT_TRUE(application.libraryCollectionApplyButton);
    EXPECT_EQ(application.libraryCollectionApplyButton->text().toStdString(), "设为当前");
    EXPECT_TRUE(application.libraryCollectionApplyButton->isEnabled());
}

TEST_F(CollectionCarouselTest, AnotherTitlesCarouselIsLeftAloneUntilTheCompletion) {
    installLinked("a1");
    installLinked("a2");
    openLibraryWithCollections(
        json::array({{{"id", "a"}, {"title", "海边"}, {"items", {item("a1", 0), item("a2", 1)}}},
                     {{"id", "b"}, {"title", "森林"}, {"items", {item("b1", 0), item("b2", 1)}}}}));
    apply(0);
    const QTimer* running = application.collectionCarouselTimer.get();
    ASSERT_TRUE(running);

    apply(1);
    gate->allow();
    // The second install at the gate means the first one's step is on the main queue: once a
    // marker posted now has run, that step has run too, and changed nothing.
    ASSERT_TRUE(processEventsUntil([&] { return gate->entered() == 2; }));
    bool drained = false;
    platform::DispatchQueue::main().async([&] { drained = true; });
    ASSERT_TRUE(processEventsUntil([&] { return drained; }));
    ASSERT_TRUE(fs::is_directory(library.pets() / "local-b1"));
    EXPECT_EQ(application.collectionCarouselTitle, "海边");
    EXPECT_EQ(application.collectionCarouselTimer.get(), running);
    EXPECT_EQ(application.collectionCarouselPetIDs, ids({"a1", "a2"}));
    EXPECT_EQ(status(), "正在准备“森林”…");

    gate->allow();
    ASSERT_TRUE(processEventsUntil([&] { return !application.isPetLinkBusy; }));
    EXPECT_EQ(application.collectionCarouselTitle, "森林");
    EXPECT_EQ(application.collectionCarouselPetIDs, ids({"b1", "b2"}));
    EXPECT_EQ(application.activePetID, "local-b1");
    EXPECT_TRUE(alerts->requests.empty());
}

TEST_F(CollectionCarouselTest, SwitchesSkipPetsThatCannotBeShownAndWrap) {
    installLinked("s1");
    installLinked("s3");
    // s2's folder fails validation without a picture: listed, but it cannot be made current.
    library.addDegradedPet("local-s2", "坏掉的", false);
    application.savePetLinkState({.petId = "s2",
                                  .serverBase = "http://x",
                                  .localDirId = "local-s2",
                                  .contentHash = std::string(64, 'a'),
                                  .files = {}});
    openLibraryWithCollections(
        json::array({{{"id", "c"},
                      {"title", "森林"},
                      {"items", {item("s2", 0), item("s1", 1), item("s3", 2)}}}}));
    apply(0);
    // Nothing missing: nothing queued, not busy; the first pet cannot be shown, so none is made
    // current now and the first switch goes to the second.
    EXPECT_FALSE(application.isPetLinkBusy);
    EXPECT_EQ(application.collectionCarouselPetIDs, ids({"s2", "s1", "s3"}));
    EXPECT_NE(application.activePetID, "local-s2");
    application.advanceCollectionCarousel();
    EXPECT_EQ(application.activePetID, "local-s1");
    application.advanceCollectionCarousel();
    EXPECT_EQ(application.activePetID, "local-s3");
    application.advanceCollectionCarousel();
    EXPECT_EQ(application.activePetID, "local-s1");
    EXPECT_EQ(application.collectionCarouselIndex, 1);

    // Starting it again for the same collection begins at its first pet.
    application.startCollectionCarousel(application.libraryCollections[0]);
    EXPECT_EQ(application.collectionCarouselIndex, 0);
}

TEST_F(CollectionCarouselTest, ATimerFiringSwitchesThePet) {
    installLinked("s1");
    installLinked("s2");
    application.collectionCarouselInterval = std::chrono::milliseconds(100);
    openLibraryWithCollections(
        json::array({{{"id", "c"}, {"title", "森林"}, {"items", {item("s1", 0), item("s2", 1)}}}}));
    apply(0);
    EXPECT_EQ(application.activePetID, "local-s1");
    EXPECT_EQ(status(), "当前桌宠集合：“森林” · 每 1 秒切换");
    ASSERT_TRUE(processEventsUntil([&] { return application.activePetID == "local-s2"; }));
    ASSERT_TRUE(processEventsUntil([&] { return application.activePetID == "local-s1"; }));
}

TEST_F(CollectionCarouselTest, AFailedFetchKeepsTheCardsAndTheCredential) {
    openLibraryWithCollections(
        json::array({{{"id", "c"}, {"title", "森林"}, {"items", {item("s1", 0)}}}}));
    EXPECT_EQ(application.librarySelectedCollectionID, "c");
    server.overrideReply(testing::AccountTestServer::Endpoint::collections,
                         testing::AccountTestReply::error(401, "device_invalid"));
    application.refreshLibraryCollections(server.base());
    ASSERT_TRUE(processEventsUntil([&] { return !application.isFetchingLibraryCollections; }));
    EXPECT_EQ(application.libraryCollections.size(), 1u);
    // Loaded with the base it came from, the paired base.
    const auto device = application.loadPetLinkDevice();
    ASSERT_TRUE(device);
    EXPECT_EQ(device->id, "dev-1");
    EXPECT_EQ(device->secret, "s3cret");
    EXPECT_TRUE(application.isPetLinkPaired());
    EXPECT_TRUE(alerts->requests.empty());
    EXPECT_EQ(server.requestsTo("/api/client/collections").size(), 2u);
}

TEST_F(CollectionCarouselTest, ApplyRefusalsComeFirst) {
    openLibraryWithCollections(
        json::array({{{"id", "c"}, {"title", "森林"}, {"items", {item("s1", 0)}}}}));
    application.isPetLinkBusy = true;
    application.applySelectedCollection();
    EXPECT_EQ(status(), "正在处理上一个操作，请稍候");
    application.isPetLinkBusy = false;
    application.handlePetLinkAuthFailure(PetLinkError::deviceInvalid());
    application.applySelectedCollection();
    EXPECT_TRUE(application.collectionCarouselTitle.empty());
    EXPECT_FALSE(application.isPetLinkBusy);
}

} // namespace
} // namespace velvo
