// The library window's custom-video flow on a copy of the sample pet: a green-screen clip made by
// ffmpeg replaces "react" through the chosen-file seam and the confirmation, the job runs on the
// video queue while the window holds its selection and commands back, the pane then marks the
// action customised, and restoring gives the original frames back byte for byte.
#include "pet/pet_manifest_file.h"
#include "player_mode/library_window_probe.h"
#include "player_mode/player_mode_test.h"
#include "support/video_test_media.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <fstream>
#include <gtest/gtest.h>
#include <map>

namespace velvo {
namespace {

namespace fs = std::filesystem;

// Answers the file dialog with a set file, remembering what the dialog would have said.
class ChosenVideo : public VideoFilePicker {
public:
    // The test's side of the picker. The application owns the picker itself through a unique_ptr,
    // so the fixture shares this log with it to set the next answer and to read what was asked
    // after the handover.
    struct Log {
        // Empty stands for a dialog the user cancelled, and it is the state each test starts in
        // until it sets a file.
        std::optional<fs::path> answer;
        std::vector<std::pair<std::string, std::string>> asked;
    };
    explicit ChosenVideo(std::shared_ptr<Log> log) : log_(std::move(log)) {}
    std::optional<fs::path> chooseVideo(QWidget*, const std::string& title,
                                        const std::string& prompt) override {
        // Recorded before answering, so a cancelled dialog is counted as well.
        log_->asked.emplace_back(title, prompt);
        return log_->answer;
    }

private:
    std::shared_ptr<Log> log_;
};

// Binary mode keeps the bytes exact for comparison. A file that can't be opened reads as an empty
// string rather than failing here.
std::string readBytes(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

class CustomVideoFlowTest : public testing::PlayerModeTest {
protected:
    // The movies are made once for the whole suite, since the tests only read them. The clip is
    // one second at 24 frames a second, 160x120 pure green with a red 40x60 box in the middle: 60
    // columns of green remain on each side (60+40+60) and 30 rows above and below (30+60+30).
    static void SetUpTestSuite() {
        movies_ = new platform::PrivateTemporaryDirectory("velvo-flow-movies-");
        ASSERT_TRUE(testing::makeLavfiVideo(
            movies_->path() / "clip.mp4",
            "color=c=0x00ff00:s=160x120:d=1:r=24,drawbox=x=60:y=30:w=40:h=60:color=red:t=fill"));
        // Plain text under a movie's extension, so a refusal has to come from the contents and not
        // from the file name.
        std::ofstream(movies_->path() / "notes.mp4") << "not a movie";
    }
    static void TearDownTestSuite() {
        delete movies_;
        movies_ = nullptr;
    }
    static fs::path movie(const char* name) { return movies_->path() / name; }

    // The picker goes in before any command can open a dialog, and the selection is set before the
    // window is shown; the assertion checks that opening kept it. The second pet, "alpha", gives
    // the table another row that a test can try to move to.
    void SetUp() override {
        mochi = library.addSamplePet("mochi");
        library.addPet("alpha", "Alpha");
        application.setVideoFilePickerForTesting(std::make_unique<ChosenVideo>(picker));
        application.librarySelectedPetID = "mochi";
        application.showPetLibrary();
        ASSERT_EQ(application.librarySelectedPetID, "mochi");
        choosePopupAction("react");
    }
    // This also covers a test that a failed ASSERT left halfway, with its job still running.
    void TearDown() override {
        // Every job has finished before the application object goes.
        processEventsUntil([&] { return !application.isVideoProcessing; });
    }

    // Loads the manifest from disk on each call, so the result follows whichever frames "react"
    // names at that moment. Keys are the frame paths and values their bytes, so comparing two maps
    // covers both names and contents. A frame the manifest repeats is held once.
    std::map<std::string, std::string> reactFrames() const {
        std::map<std::string, std::string> frames;
        const PetManifest manifest = loadPetManifest(mochi);
        for (const std::string& frame : manifest.animations->at("react").frames) {
            frames[frame] = readBytes(mochi / frame);
        }
        return frames;
    }
    std::string status() const { return application.libraryStatusLabel->text().toStdString(); }
    // Looks the item up by its id, because the visible text changes once an action is customised.
    // An unknown id gives an empty string.
    std::string popupTitle(const std::string& id) const {
        QComboBox* popup = application.libraryActionPopup;
        return popup->itemText(popup->findData(QString::fromStdString(id))).toStdString();
    }

    static platform::PrivateTemporaryDirectory* movies_;
    fs::path mochi;
    std::shared_ptr<ChosenVideo::Log> picker = std::make_shared<ChosenVideo::Log>();
};

platform::PrivateTemporaryDirectory* CustomVideoFlowTest::movies_ = nullptr;

TEST_F(CustomVideoFlowTest, ClipReplacesReactAndRestoreGivesTheOriginalBack) {
    const std::map<std::string, std::string> original = reactFrames();
    picker->answer = movie("clip.mp4");

    // Both dialogs are answered inside this call, but the job's end is only seen once events are
    // processed. The checks up to the wait below therefore look at the running state.
    application.chooseCustomVideo();
    ASSERT_EQ(picker->asked.size(), 1u);
    EXPECT_EQ(picker->asked[0].first, "为“点击互动”选择视频");
    EXPECT_EQ(picker->asked[0].second, "选择并替换");
    ASSERT_EQ(alerts->requests.size(), 1u);
    EXPECT_EQ(alerts->requests[0].style, AlertStyle::informational);
    EXPECT_EQ(alerts->requests[0].messageText, "用这个视频替换“点击互动”？");
    EXPECT_EQ(alerts->requests[0].informativeText,
              "会在本机截取最长 12 秒并生成动作帧。透明或纯绿背景会自动处理；普通视频会保留背景。"
              "原素材会备份，可随时恢复。");
    EXPECT_EQ(alerts->requests[0].buttons, (std::vector<std::string>{"开始替换", "取消"}));

    // Running: busy, claimed in the gate, and the window holds everything back.
    ASSERT_TRUE(application.isVideoProcessing);
    EXPECT_EQ(status(), "正在处理 clip.mp4…");
    EXPECT_FALSE(application.libraryVideoButton->isEnabled());
    EXPECT_FALSE(application.libraryActionPopup->isEnabled());
    EXPECT_FALSE(application.libraryRestoreButton->isEnabled());
    EXPECT_FALSE(application.libraryVideoProgressBar->isHidden());
    EXPECT_TRUE(application.libraryVideoProgressBar->isIndeterminate());
    auto* table = application.libraryPetTable.data();
    // The table may take the click, but the application's own selection must stay where the job
    // started.
    table->selectRow(0);
    EXPECT_EQ(application.librarySelectedPetID, "mochi");
    // Each of these commands would leave a trace if it got through: a pet window, a further alert
    // or a further file question. The three checks after them look for exactly those.
    application.showManagedPet();
    application.deleteSelectedManagedPet();
    application.chooseCustomVideo();
    EXPECT_FALSE(application.window);
    EXPECT_EQ(alerts->requests.size(), 1u);
    EXPECT_EQ(picker->asked.size(), 1u);
    // Opening the window meanwhile only brings it up.
    QWidget* content = application.welcomeWindow->contentView();
    application.showPetLibrary();
    EXPECT_EQ(application.welcomeWindow->contentView(), content);

    ASSERT_TRUE(processEventsUntil([&] { return !application.isVideoProcessing; }));
    // Claiming the pet succeeds only if the job gave up its own claim. It is handed back at once
    // so it can't stand in the way of the restore below.
    EXPECT_TRUE(application.petMutationGate.beginCustomTransaction("mochi"));
    application.petMutationGate.endCustomTransaction("mochi");
    // A failed job reports itself in one more alert, so a count still at one means the replacement
    // succeeded.
    EXPECT_EQ(alerts->requests.size(), 1u) << alerts->requests.back().informativeText;
    const std::map<std::string, std::string> replaced = reactFrames();
    EXPECT_NE(replaced, original);
    EXPECT_EQ(status(), "已替换“点击互动”，共 " + std::to_string(replaced.size()) + " 帧");
    EXPECT_EQ(popupTitle("react"), "点击互动 · 已自定义");
    EXPECT_TRUE(application.libraryVideoButton->isEnabled());
    EXPECT_TRUE(application.libraryVideoProgressBar->isHidden());
    choosePopupAction("react");
    ASSERT_TRUE(application.libraryRestoreButton->isEnabled());

    // Restoring runs as a job too, so it needs the same wait before its result is read.
    application.restoreOriginalAction();
    ASSERT_EQ(alerts->requests.size(), 2u);
    EXPECT_EQ(alerts->requests[1].style, AlertStyle::warning);
    EXPECT_EQ(alerts->requests[1].messageText, "恢复“点击互动”的原素材？");
    EXPECT_EQ(alerts->requests[1].informativeText, "当前自定义视频会被移除。");
    EXPECT_EQ(alerts->requests[1].buttons, (std::vector<std::string>{"恢复", "取消"}));
    EXPECT_EQ(status(), "正在恢复原素材…");
    ASSERT_TRUE(processEventsUntil([&] { return !application.isVideoProcessing; }));
    EXPECT_EQ(alerts->requests.size(), 2u);
    EXPECT_EQ(status(), "已恢复“点击互动”");
    EXPECT_EQ(reactFrames(), original);
    EXPECT_EQ(popupTitle("react"), "点击互动");
    EXPECT_FALSE(application.libraryRestoreButton->isEnabled());
}

TEST_F(CustomVideoFlowTest, CurrentPetIsShownAgainWithItsNewFrames) {
    application.activate(application.availablePets(true).back(), false);
    ASSERT_EQ(application.activePetID, "mochi");
    // Kept only for its address and never dereferenced, since the window it points to may be gone
    // by the time of the comparison.
    const PetWindow* before = application.window.get();
    picker->answer = movie("clip.mp4");
    application.chooseCustomVideo();
    ASSERT_TRUE(processEventsUntil([&] { return !application.isVideoProcessing; }));
    EXPECT_NE(application.window.get(), before);
    EXPECT_EQ(application.activePetID, "mochi");
    EXPECT_TRUE(libraryWindowIsShown());
}

TEST_F(CustomVideoFlowTest, CancelledDialogOrAlertChangesNothing) {
    const std::map<std::string, std::string> original = reactFrames();
    // No answer is set yet, so this is the cancelled file dialog, and the confirmation must not
    // follow it.
    application.chooseCustomVideo();
    EXPECT_EQ(picker->asked.size(), 1u);
    EXPECT_TRUE(alerts->requests.empty());
    picker->answer = movie("clip.mp4");
    // Buttons are counted from zero, so 1 is the second one, "取消".
    alerts->answers = {1};
    application.chooseCustomVideo();
    EXPECT_EQ(alerts->requests.size(), 1u);
    EXPECT_FALSE(application.isVideoProcessing);
    EXPECT_EQ(reactFrames(), original);
    EXPECT_EQ(status(), "");
}

TEST_F(CustomVideoFlowTest, AFileThatIsNoMovieEndsInTheAlertWithAnEmptyStatusLine) {
    const std::map<std::string, std::string> original = reactFrames();
    picker->answer = movie("notes.mp4");
    application.chooseCustomVideo();
    ASSERT_TRUE(processEventsUntil([&] { return !application.isVideoProcessing; }));
    // The first alert is the confirmation and the second the failure: the contents are judged only
    // after the user has agreed.
    ASSERT_EQ(alerts->requests.size(), 2u);
    EXPECT_EQ(alerts->requests[1].messageText, "无法替换动作视频");
    EXPECT_FALSE(alerts->requests[1].informativeText.empty());
    EXPECT_EQ(alerts->requests[1].buttons, std::vector<std::string>{"好"});
    EXPECT_EQ(status(), "");
    EXPECT_EQ(reactFrames(), original);
    // The gate was released.
    EXPECT_TRUE(application.petMutationGate.beginCustomTransaction("mochi"));
    application.petMutationGate.endCustomTransaction("mochi");
}

TEST_F(CustomVideoFlowTest, APetUpdatedFromTheAccountIsRefusedBeforeAnyDialog) {
    picker->answer = movie("clip.mp4");
    // Held in a local to the end of the test, so both commands below meet a pet that is being
    // updated.
    PetMutationGate::Claim update = application.petMutationGate.claimPetLinkUpdate("mochi");
    ASSERT_TRUE(update);
    application.chooseCustomVideo();
    // An answer was ready, so an empty list shows that the refusal came before the file dialog and
    // not from a cancelled one.
    EXPECT_TRUE(picker->asked.empty());
    EXPECT_EQ(application.petLinkStatusMessage, "“糯米团子”正在从账号更新，请稍后再替换动作");
    EXPECT_EQ(application.libraryLinkStatusLabel->text().toStdString(),
              "“糯米团子”正在从账号更新，请稍后再替换动作");
    application.restoreOriginalAction();
    EXPECT_TRUE(alerts->requests.empty());
    EXPECT_EQ(application.petLinkStatusMessage, "“糯米团子”正在从账号更新，请稍后再恢复原素材");
    EXPECT_FALSE(application.isVideoProcessing);
}

} // namespace
} // namespace velvo
