// The update check that a player-mode launch starts by itself: once per process (a reopen or a
// second start does not repeat it), never in single-pet mode, and silent: no alert and no account
// prompt, only the status line by the summary's rules.
#include "account_link/account_link_fixture.h"
#include "account_link/pet_link_content_hash.h"
#include "app/instance_requests.h"
#include "support/row_names.h"
#include "support/test_files.h"

#include <QApplication>
#include <future>

namespace velvo {
namespace {

namespace fs = std::filesystem;
using testing::AccountTestPet;
using testing::AccountTestReply;
using testing::AccountTestServer;

class PetLinkLaunchCheck : public testing::AccountLinkTest {
protected:
    PetLinkLaunchCheck() { app->setResourcesDirectoryForTesting(resources.path()); }
    ~PetLinkLaunchCheck() override { QApplication::setQuitOnLastWindowClosed(true); }

    // Installs version 1 of "mochi", linked to `serverBase`, and puts `published` on the server.
    void linkPet(const AccountTestPet& published, const std::string& serverBase) {
        const auto installed = testing::accountPet("mochi", "Mochi", "cat", 2);
        for (const auto& [path, bytes] : installed.files) {
            testing::writeBytes(pets / "mochi" / path, bytes);
        }
        PetLinkState link{.petId = "mochi",
                          .serverBase = serverBase,
                          .localDirId = "mochi",
                          .contentHash = AccountTestServer::contentHash(installed.files),
                          .files = {}};
        for (const auto& [path, bytes] : installed.files) {
            link.files[path] = petLinkSHA256(bytes);
        }
        app->savePetLinkState(link);
        server.putPet(published);
    }
    std::size_t indexRequests() const {
        return server.requestsTo("/api/client/pets/mochi/index").size();
    }
    bool checkFinished() {
        return testing::waitOnMainQueue([&] { return !app->isPetLinkBusy; });
    }

    platform::PrivateTemporaryDirectory resources{"velvo-resources-"};
};

TEST_F(PetLinkLaunchCheck, RunsOnceAtLaunchAndNotOnReopenOrASecondStart) {
    pair();
    linkPet(testing::accountPet("mochi", "Mochi", "cat", 3), server.base());

    app->applicationDidFinishLaunching();
    ASSERT_TRUE(app->isPlayerMode);
    EXPECT_TRUE(app->isPetLinkBusy);
    ASSERT_TRUE(checkFinished());
    EXPECT_EQ(app->petLinkStatusMessage, "已更新 1 只宠物");
    EXPECT_EQ(indexRequests(), 1u);
    EXPECT_TRUE(fs::exists(pets / "mochi/idle/0002.png"));

    // The user opens the program again: the library comes up, no second check starts.
    EXPECT_TRUE(app->applicationShouldHandleReopen());
    EXPECT_FALSE(app->isPetLinkBusy);
    deliverInstanceRequest(*app, {.kind = platform::InstanceRequestKind::reopen, .urls = {}});
    EXPECT_FALSE(app->isPetLinkBusy);

    // The menu still checks; the account queue runs one job at a time, so a check queued by the
    // reopen would have asked before this one.
    app->checkPetLinkUpdatesFromMenu();
    ASSERT_TRUE(checkFinished());
    EXPECT_EQ(app->petLinkStatusMessage, "宠物已经是最新版本");
    EXPECT_EQ(indexRequests(), 2u);
    EXPECT_EQ(alertTexts(), std::vector<std::string>{});
}

TEST_F(PetLinkLaunchCheck, SkippedWhileAnotherJobRunsAndNotRepeated) {
    pair();
    linkPet(testing::accountPet("mochi", "Mochi", "cat", 3), server.base());
    app->isVideoProcessing = true;
    app->applicationDidFinishLaunching();
    EXPECT_TRUE(app->didStartPetLinkUpdateCheck);
    EXPECT_FALSE(app->isPetLinkBusy);
    EXPECT_EQ(app->petLinkStatusMessage, "");

    app->isVideoProcessing = false;
    EXPECT_TRUE(app->applicationShouldHandleReopen());
    EXPECT_FALSE(app->isPetLinkBusy);
    // Whatever the reopen queued on the account queue has run once this job does.
    std::promise<void> drained;
    app->petLinkQueue.async([&] { drained.set_value(); });
    drained.get_future().wait();
    EXPECT_EQ(indexRequests(), 0u);
    EXPECT_FALSE(fs::exists(pets / "mochi/idle/0002.png"));
}

TEST_F(PetLinkLaunchCheck, SinglePetModeNeverAsks) {
    pair();
    linkPet(testing::accountPet("mochi", "Mochi", "cat", 3), server.base());
    for (const auto& [path, bytes] : testing::accountPet("solo", "Solo", std::nullopt, 2).files) {
        testing::writeBytes(resources.path() / path, bytes);
    }
    app->applicationDidFinishLaunching();
    EXPECT_FALSE(app->isPlayerMode);
    EXPECT_FALSE(app->isPetLinkBusy);
    // Menu commands reach nothing either.
    app->checkPetLinkUpdatesFromMenu();
    EXPECT_FALSE(app->isPetLinkBusy);
    EXPECT_TRUE(server.requests().empty());
    EXPECT_FALSE(fs::exists(pets / "mochi/idle/0002.png"));
}

enum class Service { sameContent, newVersion, serverError, unreachable, deviceRevoked, forbidden };

struct LaunchRow {
    std::string label;
    Service service;
    // The status line afterwards; none: the one it had before the launch.
    std::optional<std::string> status;
};

void PrintTo(const LaunchRow& row, std::ostream* os) {
    *os << row.label;
}

class PetLinkLaunchSummary : public PetLinkLaunchCheck,
                             public ::testing::WithParamInterface<LaunchRow> {};

TEST_P(PetLinkLaunchSummary, SpeaksOnlyThroughTheStatusLine) {
    const LaunchRow& row = GetParam();
    const auto sameContent = testing::accountPet("mochi", "Mochi", "cat", 2);
    const auto newVersion = testing::accountPet("mochi", "Mochi", "cat", 3);
    // A port that nothing listens on: the one of a server that has ended.
    const std::string unreachable = [] {
        AccountTestServer ended;
        return ended.base();
    }();
    const std::string base = row.service == Service::unreachable ? unreachable : server.base();
    app->petLinkDeviceStore().save({.id = "dev-1", .secret = secret, .serverBase = base},
                                   app->petLinkCredentialFallbackURL());
    app->savePairedServerBase(base);
    linkPet(row.service == Service::sameContent ? sameContent : newVersion, base);
    if (row.service == Service::serverError) {
        server.overrideReply(AccountTestServer::Endpoint::index, AccountTestReply::empty(500));
    } else if (row.service == Service::deviceRevoked) {
        server.overrideReply(AccountTestServer::Endpoint::index, AccountTestReply::empty(401));
    } else if (row.service == Service::forbidden) {
        server.overrideReply(AccountTestServer::Endpoint::index,
                             AccountTestReply::error(403, "pet_forbidden"));
    }
    app->setPetLinkStatus("earlier status");

    app->applicationDidFinishLaunching();
    ASSERT_TRUE(app->isPetLinkBusy) << "no check started";
    ASSERT_TRUE(checkFinished());
    EXPECT_EQ(app->petLinkStatusMessage, row.status.value_or("earlier status"));
    // No alert and no account prompt, whatever happened.
    EXPECT_EQ(alertTexts(), std::vector<std::string>{});
    EXPECT_EQ(indexRequests(), row.service == Service::unreachable ? 0u : 1u);
    EXPECT_EQ(app->isPetLinkPaired(), row.service != Service::deviceRevoked);
}

const LaunchRow launchRows[] = {
    {"nothing new leaves the status", Service::sameContent, std::nullopt},
    {"an update is counted", Service::newVersion, "已更新 1 只宠物"},
    {"a failure is counted", Service::serverError, "有 1 只宠物没能更新，稍后会自动重试"},
    {"an unreachable service", Service::unreachable, "网络不可用，稍后会自动重试"},
    {"a revoked device opens no prompt", Service::deviceRevoked, "设备连接已失效，请重新连接账号"},
    {"a forbidden pet is not named", Service::forbidden, std::nullopt},
};

INSTANTIATE_TEST_SUITE_P(Services, PetLinkLaunchSummary, ::testing::ValuesIn(launchRows),
                         testing::RowNamedBy<&LaunchRow::label>());

} // namespace
} // namespace velvo
