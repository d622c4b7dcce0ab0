// Links handed to the program: queued until launch finished, then to the account link in player
// mode after the library window opened once; dropped in single-pet mode.
#include "app/app_delegate.h"
#include "app/incoming_links.h"
#include "app/instance_requests.h"
#include "pet/pet_window.h"
#include "player_mode/player_mode_test.h"

#include "platform/files.h"

#include <QApplication>
#include <gtest/gtest.h>

namespace velvo {
namespace {

// What a hand-over did, in order: "library" for each opening of the library window, the
// pairing input for each link given to the account link.
class RecordingSteps : public IncomingLinkSteps {
public:
    // Without an application only the order of steps is recorded; with one, the state of its
    // launch is also sampled when the first link arrives.
    explicit RecordingSteps(AppDelegate* application = nullptr) : application_(application) {}
    void showPetLibrary() override { steps.push_back("library"); }
    void connectAccount(const std::string& pairInput) override {
        steps.push_back(pairInput);
        if (application_) {
            // value_or keeps the first observation: once the optional holds a value, a later link
            // writes that same value back.
            petShownAtFirstLink = petShownAtFirstLink.value_or(application_->window != nullptr);
            updateCheckStartedAtFirstLink =
                updateCheckStartedAtFirstLink.value_or(application_->didStartPetLinkUpdateCheck);
        }
    }
    std::vector<std::string> steps;
    std::optional<bool> petShownAtFirstLink;
    std::optional<bool> updateCheckStartedAtFirstLink;

private:
    AppDelegate* application_;
};

enum class Launch { notFinished, finished };
enum class Mode { singlePet, player };

// One batch of links given to a fresh application. `steps` is what must be handed over, in order,
// and `queued` is how many leading links must still be waiting afterwards.
struct IntakeCase {
    const char* label;
    Launch launch;
    Mode mode;
    std::vector<std::string> links;
    std::vector<std::string> steps;
    std::size_t queued;
};

void PrintTo(const IntakeCase& c, std::ostream* os) {
    *os << c.label;
}

class LinkIntakeTest : public ::testing::TestWithParam<IntakeCase> {};

// Sets the launch and mode flags by hand, so no launch code runs and the outcome depends on
// nothing but these two flags and the links.
TEST_P(LinkIntakeTest, HandsOverWhatItShould) {
    const IntakeCase& c = GetParam();
    AppDelegate application;
    RecordingSteps steps;
    // Has to come before the links are given, because after launch they are handed over during the
    // call itself.
    application.setIncomingLinkStepsForTesting(&steps);
    application.didFinishLaunching = c.launch == Launch::finished;
    application.isPlayerMode = c.mode == Mode::player;

    application.applicationOpenURLs(urlsOfLinks(c.links));

    EXPECT_EQ(steps.steps, c.steps);
    // The expected queue is the first `queued` links, unfiltered and in the given order: 0 means
    // an empty queue, 2 of 2 means that the https link waits beside the pairing link.
    const std::vector<QUrl> given = urlsOfLinks(c.links);
    EXPECT_EQ(application.pendingOpenURLs,
              std::vector<QUrl>(given.begin(), given.begin() + static_cast<long>(c.queued)));
}

const std::string pairLink = "quillet://pair?code=ABCD-EFGH";

INSTANTIATE_TEST_SUITE_P(
    Cases, LinkIntakeTest,
    ::testing::Values(
        IntakeCase{"BeforeLaunchIsQueued", Launch::notFinished, Mode::player, {pairLink}, {}, 1},
        IntakeCase{"BeforeLaunchEvenOtherSchemesWait",
                   Launch::notFinished,
                   Mode::player,
                   {pairLink, "https://example.org/"},
                   {},
                   2},
        IntakeCase{
            "AfterLaunch", Launch::finished, Mode::player, {pairLink}, {"library", pairLink}, 0},
        IntakeCase{"SchemeInCapitals",
                   Launch::finished,
                   Mode::player,
                   {"QUILLET://pair/ABCD2345?pet=p1"},
                   {"library", "quillet://pair/ABCD2345?pet=p1"},
                   0},
        IntakeCase{"OtherSchemesOpenNothing",
                   Launch::finished,
                   Mode::player,
                   {"https://velvo.zantor.com/pair", "file:///tmp/x", "quillets://pair"},
                   {},
                   0},
        IntakeCase{"TwoLinksOpenTheLibraryOnce",
                   Launch::finished,
                   Mode::player,
                   {"quillet://pair/AAAA2222", "mailto:a@b.c", "quillet://pair/BBBB3333"},
                   {"library", "quillet://pair/AAAA2222", "quillet://pair/BBBB3333"},
                   0},
        IntakeCase{"SinglePetModeDropsThem", Launch::finished, Mode::singlePet, {pairLink}, {}, 0},
        IntakeCase{"NoLinks", Launch::finished, Mode::player, {}, {}, 0}),
    [](const auto& info) { return std::string(info.param.label); });

// Runs the real launch instead of setting flags. The resources folder decides the mode: left empty
// it leads to player mode, with a manifest.json in it to single-pet mode.
class LinkIntakeLaunchTest : public testing::PlayerModeTest {
protected:
    LinkIntakeLaunchTest() : steps(&application) {
        // Starts as false, so the hand-over in the first test can only come from the mode that the
        // launch itself worked out.
        application.isPlayerMode = false;
        application.setResourcesDirectoryForTesting(resources.path());
        application.setIncomingLinkStepsForTesting(&steps);
    }
    // The setting belongs to the whole process, so Qt's default is put back for the tests that run
    // after this one.
    ~LinkIntakeLaunchTest() override { QApplication::setQuitOnLastWindowClosed(true); }

    platform::PrivateTemporaryDirectory resources{"velvo-resources-"};
    RecordingSteps steps;
};

// Pins the order within the launch: pet window, library window, queued links in the order they
// came, update check.
TEST_F(LinkIntakeLaunchTest, QueuedLinksFollowTheFirstPetAndPrecedeTheUpdateCheck) {
    library.addPet("alpha", "Alpha");
    application.applicationOpenURLs(urlsOfLinks({"quillet://pair/AAAA2222", "quillet://b"}));
    EXPECT_TRUE(steps.steps.empty());

    application.applicationDidFinishLaunching();

    EXPECT_EQ(steps.steps,
              (std::vector<std::string>{"library", "quillet://pair/AAAA2222", "quillet://b"}));
    // The optional is compared, not its content: had no link arrived, it would be empty and equal
    // to neither true nor false, so this line and the next would both fail.
    EXPECT_EQ(steps.petShownAtFirstLink, true);
    EXPECT_EQ(steps.updateCheckStartedAtFirstLink, false);
    // Together with the false sampled at the first link, this places the start of the check after
    // that link but before the launch returns.
    EXPECT_TRUE(application.didStartPetLinkUpdateCheck);
    // The queue is used once: later links are handled at once.
    EXPECT_TRUE(application.pendingOpenURLs.empty());
    application.applicationOpenURLs(urlsOfLinks({"quillet://c"}));
    // Looks at the last step only, so the test does not settle whether a later link opens the
    // library again.
    EXPECT_EQ(steps.steps.back(), "quillet://c");
    EXPECT_TRUE(application.pendingOpenURLs.empty());
}

TEST_F(LinkIntakeLaunchTest, SinglePetModeDropsTheQueuedLinksAndChecksNothing) {
    // This must be in place before the launch, which is when the mode is chosen. An empty JSON
    // object is enough, so the choice does not depend on a usable pet.
    platform::writeFileAtomically(resources.path() / "manifest.json", "{}");
    application.applicationOpenURLs(urlsOfLinks({"quillet://pair/AAAA2222"}));
    application.applicationDidFinishLaunching();
    EXPECT_FALSE(application.isPlayerMode);
    EXPECT_TRUE(steps.steps.empty());
    EXPECT_FALSE(application.didStartPetLinkUpdateCheck);
    EXPECT_FALSE(application.mainMenu());
}

// `arguments` is the whole command line including the program's name, which must not be taken for
// a link.
struct ArgumentsCase {
    const char* label;
    std::vector<std::string> arguments;
    std::vector<std::string> links;
};

class LinksInArgumentsTest : public ::testing::TestWithParam<ArgumentsCase> {};

// Feeds the expected links on into the request for a running instance: none gives a plain reopen,
// one or more give openURLs with the list unchanged.
TEST_P(LinksInArgumentsTest, FindsTheLinks) {
    EXPECT_EQ(linksInArguments(GetParam().arguments), GetParam().links);
    const platform::InstanceMessage request = instanceRequest(GetParam().links);
    EXPECT_EQ(request.kind, GetParam().links.empty() ? platform::InstanceRequestKind::reopen
                                                     : platform::InstanceRequestKind::openURLs);
    EXPECT_EQ(request.urls, GetParam().links);
}

// In the UTF-8 case one argument contains a line break and another the byte 0xff, which cannot
// occur in UTF-8. Both are left out, yet the link after them is still found, so a bad argument
// does not end the search. The https link is kept here because dropping other schemes is left to
// the instance that receives them.
INSTANTIATE_TEST_SUITE_P(
    Cases, LinksInArgumentsTest,
    ::testing::Values(
        ArgumentsCase{"PlainStart", {"velvo"}, {}},
        ArgumentsCase{"OneLink", {"velvo", pairLink}, {pairLink}},
        ArgumentsCase{"QtOptionsAndPathsAreNoLinks",
                      {"velvo", "-platform", "xcb", "/tmp/pet", "relative/path", pairLink},
                      {pairLink}},
        ArgumentsCase{"NotOneLineOfUTF8",
                      {"velvo", "quillet://pair\n?code=ABCD-EFGH", "quillet://\xff", pairLink},
                      {pairLink}},
        ArgumentsCase{"OtherSchemesGoAlongForTheReceiverToDrop",
                      {"velvo", "https://example.org/", "quillet://b"},
                      {"https://example.org/", "quillet://b"}}),
    [](const auto& info) { return std::string(info.param.label); });

} // namespace
} // namespace velvo
