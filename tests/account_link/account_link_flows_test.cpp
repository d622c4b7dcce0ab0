// The account link as the user meets it: the status line, the progress bar and the busy flag;
// pairing by code or link with the prompts; the install of the picked pet and its messages.
#include "account_link/pet_link_progress_text.h"
#include "account_link_fixture.h"
#include "library_window/garden_progress_bar.h"
#include "platform/desktop_opener.h"
#include "platform/files.h"
#include "platform/log.h"
#include "support/row_names.h"
#include "support/standard_error_capture.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>

namespace velvo::testing {
namespace {

using Endpoint = AccountTestServer::Endpoint;

// Adds the waits these tests share. Each wait runs the main queue and gives false after the
// 60-second deadline instead of hanging, so callers wrap it in ASSERT_TRUE to stop the test before
// later checks read a half-finished state.
class AccountLinkFlows : public AccountLinkTest {
protected:
    bool waitUntilIdle() {
        return waitOnMainQueue([&] { return !app->isPetLinkBusy; });
    }
    // Runs the main queue until the account link is idle and its status line reads `text`.
    bool waitForStatus(const std::string& text) {
        // Both halves count: a text can appear while the job behind it still runs, and an idle
        // flag alone says nothing about how the job ended. The condition is tested before the
        // queue runs, so a state already reached returns at once.
        return waitOnMainQueue(
            [&] { return !app->isPetLinkBusy && app->petLinkStatusMessage == text; });
    }
    // The recorder keeps earlier alerts, so a second wait in one test is satisfied by an old alert
    // as soon as the account link is idle. Clear the list first, or wait for a count.
    bool waitForAlert() {
        return waitOnMainQueue([&] { return !alerts->requests.empty() && !app->isPetLinkBusy; });
    }
    // Joins title and text with " / " just as alertTexts() does. With no alert recorded it gives
    // an empty string, since back() on an empty vector is undefined.
    std::string lastAlert() const {
        return alerts->requests.empty() ? std::string()
                                        : alerts->requests.back().messageText + " / " +
                                              alerts->requests.back().informativeText;
    }
};

TEST_F(AccountLinkFlows, StatusLineProgressBarAndBusyFlagFollowTheApplicationObject) {
    // Without a library window only the text is kept, for the window built later.
    app->setPetLinkStatus("正在连接账号…");
    EXPECT_EQ(app->petLinkStatusMessage, "正在连接账号…");

    QLabel label;
    GardenProgressBar bar;
    // Hidden at the start, so that the later isHidden() check shows that setting a progress brings
    // the bar up.
    bar.hide();
    QPushButton connect;
    app->libraryLinkStatusLabel = &label;
    app->libraryLinkProgressBar = &bar;
    app->libraryAccountButtons = {&connect};
    app->setPetLinkStatus("正在下载桌宠…");
    EXPECT_EQ(label.text().toStdString(), "正在下载桌宠…");
    EXPECT_EQ(label.toolTip().toStdString(), "正在下载桌宠…");
    // Zero is a real fraction, unlike none: the bar must show at 0.0, while hiding it later leaves
    // the optional empty.
    app->setPetLinkProgress(0);
    EXPECT_EQ(app->petLinkProgressFraction, 0.0);
    EXPECT_FALSE(bar.isHidden());
    EXPECT_EQ(bar.progress(), 0.0);
    app->setPetLinkProgress(0.5);
    EXPECT_EQ(bar.progress(), 0.5);
    app->setPetLinkBusy(true);
    EXPECT_FALSE(connect.isEnabled());
    app->hidePetLinkProgress();
    EXPECT_FALSE(app->petLinkProgressFraction);
    EXPECT_TRUE(bar.isHidden());
    app->setPetLinkBusy(false);
    EXPECT_TRUE(connect.isEnabled());
    // The application object is a fixture member and outlives these local widgets, so it is
    // detached from them before they go out of scope.
    app->libraryAccountButtons.clear();
    app->libraryLinkStatusLabel.clear();
    app->libraryLinkProgressBar.clear();
}

// One row: the inputs of petLinkDownloadProgressDisplay() and what it must give. An absent `total`
// means the size is unknown, which reads differently from an announced size of 0.
struct ProgressCase {
    const char* name;
    std::int64_t received;
    std::optional<std::int64_t> total;
    double speed;
    double fraction;
    std::string text;
};

class DownloadProgressTexts : public ::testing::TestWithParam<ProgressCase> {};

TEST_P(DownloadProgressTexts, FractionAndText) {
    const ProgressCase& c = GetParam();
    const auto display = petLinkDownloadProgressDisplay(c.received, c.total, c.speed);
    EXPECT_DOUBLE_EQ(display.fraction, c.fraction);
    EXPECT_EQ(display.text, c.text);
}

// Units step by 1000, so 2,048 bytes read 2.0 kB. Known: 1,500,000 of 3,000,000 is 0.5, and
// 250,000.9 reads 250.0 kB/s. An unknown or zero total gives fraction 0, not a division by zero.
// With 1,200 of 1,000 bytes the fraction stops at 1 while the text keeps the true 1.2 kB. A speed
// of -5 reads as 0 bytes/s.
INSTANTIATE_TEST_SUITE_P(
    Sizes, DownloadProgressTexts,
    ::testing::Values(ProgressCase{"Known", 1'500'000, 3'000'000, 250'000.9, 0.5,
                                   "正在下载  1.5 MB / 3.0 MB  ·  250.0 kB/s"},
                      ProgressCase{"Unknown", 2'048, std::nullopt, 1'024, 0,
                                   "正在下载  2.0 kB / 大小未知  ·  1.0 kB/s"},
                      ProgressCase{"ZeroTotal", 0, 0, 0, 0,
                                   "正在下载  0 bytes / 0 bytes  ·  0 bytes/s"},
                      ProgressCase{"MoreThanAnnounced", 1'200, 1'000, 10, 1,
                                   "正在下载  1.2 kB / 1.0 kB  ·  10 bytes/s"},
                      ProgressCase{"NegativeSpeed", 999, 45'000'000, -5, 999.0 / 45'000'000,
                                   "正在下载  999 bytes / 45.0 MB  ·  0 bytes/s"}),
    RowNamedBy<&ProgressCase::name>());

// The busy flag is raised by hand, with no job behind it. Malformed input must still get its own
// alert, and the status line must keep the running job's text instead of the "please wait" one.
TEST_F(AccountLinkFlows, BadInputIsAnsweredBeforeTheBusyGuard) {
    app->isPetLinkBusy = true;
    app->setPetLinkStatus("正在下载桌宠…");
    // Nothing, too few characters, and a well-formed code inside a link whose scheme is https
    // instead of quillet.
    for (const std::string& input :
         {std::string(), std::string("ABC"), std::string("https://pair/ABCD2345")}) {
        app->connectAccount(input);
        EXPECT_EQ(lastAlert(), "无法连接账号 / 配对码格式不正确，请输入网页上的 8 位配对码。");
    }
    EXPECT_EQ(app->petLinkStatusMessage, "正在下载桌宠…");
    app->isPetLinkBusy = false;
    EXPECT_TRUE(server.requests().empty());
}

// The main queue does not run between the first three calls, so the first pairing still holds the
// busy flag when the second pairing and the install arrive.
TEST_F(AccountLinkFlows, SecondPairingWhileOneRunsMeetsTheBusyGuard) {
    server.setPairCode("ABCD-2345");
    app->connectAccount("ABCD2345");
    EXPECT_TRUE(app->isPetLinkBusy);
    EXPECT_EQ(app->petLinkStatusMessage, "正在连接账号…");
    app->connectAccount("quillet://pair/ABCD2345?pet=mochi");
    EXPECT_EQ(app->petLinkStatusMessage, "正在处理上一个操作，请稍候");
    app->installAccountPet("mochi", server.base());
    EXPECT_EQ(app->petLinkStatusMessage, "正在处理上一个操作，请稍候");
    // The first pairing ends by replacing the refusal text. Neither its typed code nor the server
    // names a pet, so it only connects; the `pet=mochi` of the refused link is not carried over to
    // it.
    ASSERT_TRUE(waitForStatus("账号已连接；请在网页选择桌宠并点击“在客户端安装”"));
    EXPECT_EQ(server.requestsTo("/api/client/pair").size(), 1u);

    // A custom-video job refuses a pairing link the same way, and nothing is queued for later.
    app->isVideoProcessing = true;
    app->connectAccount("ABCD2345");
    EXPECT_EQ(app->petLinkStatusMessage, "正在处理上一个操作，请稍候");
    // A refused call must not raise the flag itself, because no job would follow to lower it
    // again.
    EXPECT_FALSE(app->isPetLinkBusy);
    app->isVideoProcessing = false;
    EXPECT_EQ(server.requestsTo("/api/client/pair").size(), 1u);
}

// A code typed by the user and a link opened in the browser each pair and install the pet, which
// becomes the current one.
struct PairingInput {
    const char* name;
    std::string input;
    // The reply's own target; else the link's.
    std::optional<std::string> replyTarget;
};

class PairingInputs : public AccountLinkFlows,
                      public ::testing::WithParamInterface<PairingInput> {};

TEST_P(PairingInputs, PairAndInstallThePetWhichBecomesCurrent) {
    server.setPairCode("ABCD-2345");
    server.setPairTarget(GetParam().replyTarget);
    server.putPet(accountPet("mochi", "Mochi"));
    // A second pet the account could deliver, so that following the wrong target would show up as
    // a different installed pet.
    server.putPet(accountPet("other", "Other"));
    GardenProgressBar bar;
    app->libraryLinkProgressBar = &bar;

    app->connectAccount(GetParam().input);
    ASSERT_TRUE(waitForStatus("已添加“Mochi”")) << app->petLinkStatusMessage;
    EXPECT_TRUE(alerts->requests.empty()) << lastAlert();
    const PetLinkStore store = links();
    ASSERT_EQ(store.links.size(), 1u);
    EXPECT_EQ(store.links[0].petId, "mochi");
    // The folder id on this device is compared through the link, because the server's id "mochi"
    // is kept separately as `petId`.
    EXPECT_EQ(app->activePetID, store.links[0].localDirId);
    EXPECT_EQ(app->librarySelectedPetID, store.links[0].localDirId);
    EXPECT_EQ(store.pairedServerBase, server.base());
    EXPECT_EQ(app->loadPetLinkDevice(),
              (PetLinkDevice{.id = "dev-1", .secret = secret, .serverBase = server.base()}));
    // The bar ended hidden, with no fraction.
    EXPECT_FALSE(app->petLinkProgressFraction);
    EXPECT_TRUE(bar.isHidden());
    app->libraryLinkProgressBar.clear();
    EXPECT_TRUE(leftoverTemporaryFolders().empty());
}

// The typed code has spaces, lower case and a hyphen, yet matches ABCD-2345; it names no pet, so
// the reply supplies mochi. In the second row the reply names none and the link's mochi is used.
// In the third the link says other, the reply says mochi, and mochi is installed.
INSTANTIATE_TEST_SUITE_P(
    CodeAndLink, PairingInputs,
    ::testing::Values(PairingInput{"TypedCode", " abcd-2345 ", "mochi"},
                      PairingInput{"Link", "quillet://pair/ABCD2345?pet=mochi", std::nullopt},
                      PairingInput{"ReplyTargetWinsOverTheLink",
                                   "quillet://pair/ABCD2345?pet=other", "mochi"}),
    RowNamedBy<&PairingInput::name>());

// `setUp` prepares the server before the code is sent; `alert` is the expected title and text as
// lastAlert() joins them.
struct PairingFailure {
    const char* name;
    std::function<void(AccountTestServer&)> setUp;
    std::string alert;
};

class PairingFailures : public AccountLinkFlows,
                        public ::testing::WithParamInterface<PairingFailure> {};

TEST_P(PairingFailures, GiveTheirTexts) {
    GetParam().setUp(server);
    app->connectAccount("ABCD2345");
    ASSERT_TRUE(waitForAlert());
    EXPECT_EQ(lastAlert(), GetParam().alert);
    // The "connecting" text set at the start must be cleared on failure, or the window would go on
    // showing a job that has ended.
    EXPECT_EQ(app->petLinkStatusMessage, "");
    EXPECT_TRUE(links().links.empty());
}

// UnknownCode leaves the server without any pair code. In the last row the code itself is good and
// only the target "gone" matches no pet, so the failure comes after pairing and carries the sync
// title instead of the connect one.
INSTANTIATE_TEST_SUITE_P(
    Statuses, PairingFailures,
    ::testing::Values(
        PairingFailure{"UnknownCode", [](AccountTestServer&) {}, "无法连接账号 / 配对码无效"},
        PairingFailure{"UsedCode",
                       [](AccountTestServer& s) {
                           s.setPairCode("ABCD-2345", AccountTestServer::PairCodeState::used);
                       },
                       "无法连接账号 / 配对码已被使用，请重新生成"},
        PairingFailure{"ExpiredCode",
                       [](AccountTestServer& s) {
                           s.setPairCode("ABCD-2345", AccountTestServer::PairCodeState::expired);
                       },
                       "无法连接账号 / 配对码已过期，请在网页重新获取"},
        PairingFailure{"TargetNotInTheAccount",
                       [](AccountTestServer& s) {
                           s.setPairCode("ABCD-2345");
                           s.setPairTarget("gone");
                       },
                       "无法同步桌宠 / 这只桌宠不在当前账号中，或桌宠包尚未准备完成。"}),
    RowNamedBy<&PairingFailure::name>());

// A 401 must drop both the stored device and the paired server base, whichever request it answers.
TEST_F(AccountLinkFlows, RejectedDeviceIsForgottenAndTheUserTold) {
    // Pairing answered 401.
    pair();
    server.overrideReply(Endpoint::pair, AccountTestReply::error(401, "device_invalid"));
    app->connectAccount("ABCD2345");
    ASSERT_TRUE(waitForAlert());
    EXPECT_EQ(lastAlert(), "无法连接账号 / 设备连接已失效，请重新连接账号");
    EXPECT_FALSE(app->loadPetLinkDevice());
    EXPECT_FALSE(links().pairedServerBase);

    // An install answered 401.
    alerts->requests.clear();
    // The first 401 removed the credential, so it is stored again. The alert list was emptied for
    // the same reason of order: waitForAlert() would otherwise accept the pairing's alert.
    pair();
    server.putPet(accountPet("mochi", "Mochi"));
    // Changed after pair() stored the old secret, so the server's own check turns the install
    // down, without an overridden reply.
    server.setDevice("dev-1", "a-newer-secret");
    app->installAccountPet("mochi", server.base());
    EXPECT_EQ(app->petLinkStatusMessage, "正在下载桌宠…");
    ASSERT_TRUE(waitForAlert());
    EXPECT_EQ(lastAlert(), "无法添加宠物 / 设备连接已失效，请重新连接账号");
    EXPECT_FALSE(app->loadPetLinkDevice());
    EXPECT_FALSE(app->isPetLinkPaired());
    // The refused install must leave no partly made pet folder.
    EXPECT_TRUE(entriesOf(pets).empty());
}

TEST_F(AccountLinkFlows, PetOfAnotherBaseIsNotUpdatedWithThisCredential) {
    // The credential goes only to the base that issued it: a pet linked under another base
    // gets its own message and that server never sees the credential.
    pair();
    server.putPet(accountPet("mochi", "Mochi"));
    AccountTestServer other;
    // The other server knows the same device and has the same pet, so a credential sent there
    // would be accepted. Only the application's own refusal can make this test pass.
    other.setDevice("dev-1", secret);
    other.putPet(accountPet("mochi", "Mochi"));
    const PetRecord installed = app->installPet("mochi", server.base(), {});
    PetLinkState link = links().links.at(0);
    // Install from the paired server, then rewrite the link's base and save it, so the stored link
    // and the one passed to the update agree.
    link.serverBase = other.base();
    app->savePetLinkState(link);

    platform::LogCapture logs;
    app->updateAccountPet(link, "Mochi");
    ASSERT_TRUE(waitForAlert());
    EXPECT_EQ(lastAlert(),
              "无法更新桌宠 / " + PetLinkError::credentialWithheld().errorDescription());
    EXPECT_TRUE(other.requests().empty());
    for (const auto& request : server.requests()) {
        EXPECT_EQ(request.header("Authorization"), "Bearer dev-1." + std::string(secret))
            << request.path;
    }
    // Unlike a 401, withholding the credential is no reason to unpair: the device stays connected
    // and the installed pet stays on disk.
    EXPECT_TRUE(app->isPetLinkPaired());
    EXPECT_TRUE(fs::exists(pets / installed.id));
}

TEST_F(AccountLinkFlows, CredentialNeverInLogsStandardErrorOrAlerts) {
    platform::PrivateTemporaryDirectory folder("velvo-flows-test-");
    platform::LogCapture logs;
    // Declared after the folder that holds its file, so it is destroyed first, while that folder
    // still exists.
    StandardErrorCapture standardError(folder.path() / "stderr.txt");

    // A whole pairing and install, then failures of each kind.
    server.setPairCode("ABCD-2345");
    server.setPairTarget("mochi");
    server.putPet(accountPet("mochi", "Mochi"));
    app->connectAccount("ABCD2345");
    ASSERT_TRUE(waitForStatus("已添加“Mochi”"));
    // The error reply carries the secret as its own error code, so a client that copied server
    // text into a log line or an alert would be caught.
    server.overrideReply(Endpoint::archive, AccountTestReply::error(500, secret));
    app->installAccountPet("mochi", server.base());
    ASSERT_TRUE(waitForAlert());
    server.overrideReply(Endpoint::pair, AccountTestReply::error(401, secret));
    app->connectAccount("ABCD2345");
    // The archive failure's alert is still recorded, so waitForAlert() could return too early;
    // this waits for the second one.
    ASSERT_TRUE(
        waitOnMainQueue([&] { return alerts->requests.size() == 2 && !app->isPetLinkBusy; }));

    EXPECT_FALSE(logs.contains(secret));
    EXPECT_EQ(standardError.text().find(secret), std::string::npos);
    for (const std::string& text : alertTexts()) {
        EXPECT_EQ(text.find(secret), std::string::npos) << text;
    }
    EXPECT_EQ(app->petLinkStatusMessage.find(secret), std::string::npos);
}

// The prompt offers a code found on the clipboard, in upper case with a hyphen after the fourth
// character: abcd2345 becomes ABCD-2345. A pairing link gives its code alone, and other text
// leaves the field empty.
TEST_F(AccountLinkFlows, CodePromptPrefillsFromTheClipboard) {
    struct Case {
        QString clipboard;
        std::string field;
    } cases[] = {
        {"abcd2345", "ABCD-2345"},
        {"quillet://pair/ABCD-2345?pet=mochi", "ABCD-2345"},
        {"not a code", ""},
        {"", ""},
    };
    for (const Case& c : cases) {
        QGuiApplication::clipboard()->setText(c.clipboard);
        // Button 1 is cancel, so the text returned with it must be dropped; the check after the
        // loop that the server got no request depends on this.
        alerts->answers.push_back({1, "ignored"});
        app->connectAccountPrompt();
        ASSERT_FALSE(alerts->fields.empty());
        const AlertTextField& field = alerts->fields.back();
        EXPECT_EQ(field.text, c.field) << c.clipboard.toStdString();
        EXPECT_EQ(field.placeholder, "XXXX-XXXX");
        EXPECT_EQ(field.monospacedPointSize, 16);
        EXPECT_EQ(field.width, 260);
        EXPECT_EQ(field.height, 26);
    }
    EXPECT_EQ(alerts->requests.back().messageText, "连接账号");
    EXPECT_EQ(alerts->requests.back().informativeText,
              "输入网页上显示的配对码，把这台设备连接到你的账号。");
    EXPECT_EQ(alerts->requests.back().buttons, (std::vector<std::string>{"连接", "取消"}));
    EXPECT_TRUE(server.requests().empty()) << "取消 started a pairing";

    // "连接" passes the field's text on unchanged: an empty field gets the input error.
    alerts->answers.push_back({0, ""});
    // No wait is needed: the format check answers within the call, and its alert follows the
    // prompt's own in the record.
    app->connectAccountPrompt();
    EXPECT_EQ(lastAlert(), "无法连接账号 / 配对码格式不正确，请输入网页上的 8 位配对码。");
}

// The first prompt has no field, so the recorder answers it with button 0, connect. The queued
// answer is therefore left for the code prompt, which it cancels.
TEST_F(AccountLinkFlows, ConnectFirstPromptLeadsToTheCodePrompt) {
    alerts->answers.push_back({1, ""});
    app->promptToConnectAccount();
    ASSERT_EQ(alerts->requests.size(), 2u);
    EXPECT_EQ(alerts->requests[0].messageText, "请先连接账号");
    EXPECT_EQ(alerts->requests[0].informativeText, "在网页上获取配对码，然后连接这台设备。");
    EXPECT_EQ(alerts->requests[0].buttons, (std::vector<std::string>{"连接账号…", "取消"}));
    EXPECT_EQ(alerts->requests[1].messageText, "连接账号");

    // Outside player mode the code prompt does nothing.
    app->isPlayerMode = false;
    app->promptToConnectAccount();
    // The third request is the connect-first prompt shown again; a code prompt would have made it
    // four.
    EXPECT_EQ(alerts->requests.size(), 3u);
}

// The device is not paired here, yet the page opens. The recording opener stands in for the
// desktop, so no browser starts.
TEST_F(AccountLinkFlows, AddPetFromTheWebOpensThePetsPage) {
    struct RecordingOpener : platform::DesktopOpener {
        std::vector<QUrl> opened;
        void open(const QUrl& url) override { opened.push_back(url); }
    } opener;
    app->setDesktopOpenerForTesting(&opener);
    std::vector<QUrl>& opened = opener.opened;
    app->addPetFromAccountPrompt();
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0].toString().toStdString(), "https://velvo.zantor.com/pets");
    EXPECT_EQ(app->petLinkStatusMessage, "");
    app->isPlayerMode = false;
    app->addPetFromAccountPrompt();
    EXPECT_EQ(opened.size(), 1u);
    // The opener is local to this test, so the application object must not keep a pointer to it.
    app->setDesktopOpenerForTesting(nullptr);
}

} // namespace
} // namespace velvo::testing
