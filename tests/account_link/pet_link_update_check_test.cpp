// The one status text that ends an update check, by the tally of its outcomes.
#include "account_link/pet_link_error.h"
#include "account_link/pet_link_update_check.h"
#include "library/pet_pack_import_error.h"
#include "support/row_names.h"

#include <gtest/gtest.h>

namespace velvo {
namespace {

using Outcome = PetLinkUpdateOutcome;
using Check = PetLinkUpdateCheck;
constexpr auto launch = Check::atLaunch;
constexpr auto manual = Check::manual;
constexpr auto prompt = PetLinkAccountPrompt::open;
constexpr auto noPrompt = PetLinkAccountPrompt::none;

// The parameter's type is PetLinkError, and that is the type make_exception_ptr stores, so the
// tally can tell the errors apart when it looks inside.
Outcome failed(PetLinkError error) {
    return Outcome::failed(std::make_exception_ptr(error));
}

// Outcomes are fed to the tally in the order given. A summary without a status means that the text
// on display is left as it is.
struct SummaryRow {
    std::string label;
    std::vector<Outcome> outcomes;
    Check check;
    PetLinkUpdateSummary summary;
};

// Stands above the table because the rows copy it while they are initialized, and objects of one
// source file are initialized from top to bottom.
const auto network = PetLinkError::networkUnavailable();

// The rows run roughly from the strongest rule to the weakest. In the mixed case three of four
// outcomes failed, so the text counts 3 and leaves the one update out. Pets refused by the account
// are named in a manual check and passed over at launch. Names are joined in the order they were
// added. A prompt opens just for a manual check whose device is invalid or unpaired.
const SummaryRow summaryRows[] = {
    {"device invalid wins over everything",
     {Outcome::updated(), failed(PetLinkError::deviceUnpaired()), failed(network),
      failed(PetLinkError::deviceInvalid()), Outcome::forbidden("A")},
     manual,
     {"设备连接已失效，请重新连接账号", prompt}},
    {"device invalid at launch opens no prompt",
     {failed(PetLinkError::deviceInvalid())},
     launch,
     {"设备连接已失效，请重新连接账号", noPrompt}},
    {"device unpaired",
     {failed(network), failed(PetLinkError::deviceUnpaired())},
     manual,
     {"请先连接账号", prompt}},
    {"device unpaired at launch",
     {failed(PetLinkError::deviceUnpaired())},
     launch,
     {"请先连接账号", noPrompt}},
    {"all network errors",
     {failed(network), failed(network), failed(network)},
     launch,
     {"网络不可用，稍后会自动重试", noPrompt}},
    {"mixed errors are counted",
     {failed(network), failed(PetLinkError::contentMismatch()),
      Outcome::failed(std::make_exception_ptr(PetPackImportError::customContentConflict("walk"))),
      Outcome::updated()},
     manual,
     {"有 3 只宠物没能更新，稍后会自动重试", noPrompt}},
    {"forbidden in a manual check",
     {Outcome::forbidden("Mochi"), Outcome::updated()},
     manual,
     {"Mochi 不属于当前账号，已停止更新", noPrompt}},
    {"forbidden not named at launch",
     {Outcome::forbidden("Mochi"), Outcome::updated()},
     launch,
     {"已更新 1 只宠物", noPrompt}},
    {"forbidden before busy in a manual check",
     {Outcome::busy("Tofu"), Outcome::forbidden("Mochi"), Outcome::forbidden("Bean")},
     manual,
     {"Mochi、Bean 不属于当前账号，已停止更新", noPrompt}},
    {"busy at launch",
     {Outcome::busy("Tofu"), Outcome::forbidden("Mochi")},
     launch,
     {"Tofu 正在处理自定义动作，稍后会自动重试", noPrompt}},
    {"busy names joined",
     {Outcome::busy("Tofu"), Outcome::unchanged(), Outcome::busy("Mochi")},
     manual,
     {"Tofu、Mochi 正在处理自定义动作，稍后会自动重试", noPrompt}},
    {"updated and unchanged",
     {Outcome::updated(), Outcome::unchanged()},
     manual,
     {"已更新 1 只宠物", noPrompt}},
    {"updated at launch",
     {Outcome::updated(), Outcome::updated()},
     launch,
     {"已更新 2 只宠物", noPrompt}},
    {"all unchanged manual",
     {Outcome::unchanged(), Outcome::unchanged()},
     manual,
     {"宠物已经是最新版本", noPrompt}},
    {"all unchanged at launch leaves the status",
     {Outcome::unchanged()},
     launch,
     {std::nullopt, noPrompt}},
};

class PetLinkUpdateSummaryRules : public ::testing::TestWithParam<SummaryRow> {};

TEST_P(PetLinkUpdateSummaryRules, FirstRuleThatAppliesSetsTheText) {
    PetLinkUpdateTally tally;
    for (const auto& outcome : GetParam().outcomes) {
        tally.add(outcome);
    }
    const auto summary = petLinkUpdateSummary(tally, GetParam().check);
    // Replacing a missing status with a marker makes both sides plain strings, so a failure prints
    // readable text even when one side has none.
    EXPECT_EQ(summary.status.value_or("<unchanged>"),
              GetParam().summary.status.value_or("<unchanged>"));
    EXPECT_EQ(summary.prompt, GetParam().summary.prompt);
}

// The labels serve as test names, which googletest requires to be unique within the suite.
INSTANTIATE_TEST_SUITE_P(Tallies, PetLinkUpdateSummaryRules, ::testing::ValuesIn(summaryRows),
                         testing::RowNamedBy<&SummaryRow::label>());

} // namespace
} // namespace velvo
