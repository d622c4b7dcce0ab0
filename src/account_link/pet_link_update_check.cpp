/*
 * Turns the results of one update check into the single status text shown at its end. Each pet's
 * outcome is first sorted into the tally by add(); the summary then tests a fixed ladder of rules
 * and returns at the first that applies, so the order of the tests decides which news hides which.
 */
#include "account_link/pet_link_update_check.h"

#include "account_link/pet_link_error.h"

#include <algorithm>

namespace velvo {

namespace {

// Rethrowing is the way to learn the type behind an exception_ptr, so the pointer must not be
// null. Anything but a PetLinkError gives nullopt, which equals no case in the comparisons below.
std::optional<PetLinkError::Case> petLinkCase(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const PetLinkError& petLinkError) {
        return petLinkError.kind();
    } catch (...) {
        return std::nullopt;
    }
}

std::string joined(const std::vector<std::string>& names) {
    std::string text;
    for (const auto& name : names) {
        if (!text.empty()) {
            text += "、";
        }
        text += name;
    }
    return text;
}

} // namespace

void PetLinkUpdateTally::add(const PetLinkUpdateOutcome& outcome) {
    switch (outcome.kind) {
    case PetLinkUpdateOutcome::Kind::forbidden:
        forbiddenNames.push_back(outcome.name);
        break;
    case PetLinkUpdateOutcome::Kind::busy:
        busyNames.push_back(outcome.name);
        break;
    case PetLinkUpdateOutcome::Kind::failed:
        errors.push_back(outcome.error);
        break;
    case PetLinkUpdateOutcome::Kind::updated:
        ++updatedCount;
        break;
    case PetLinkUpdateOutcome::Kind::unchanged:
        break;
    }
}

PetLinkUpdateSummary petLinkUpdateSummary(const PetLinkUpdateTally& tally,
                                          PetLinkUpdateCheck check) {
    const bool manual = check == PetLinkUpdateCheck::manual;
    const auto manualPrompt = manual ? PetLinkAccountPrompt::open : PetLinkAccountPrompt::none;
    if (!tally.errors.empty()) {
        std::vector<std::optional<PetLinkError::Case>> cases;
        std::ranges::transform(tally.errors, std::back_inserter(cases), petLinkCase);
        const auto has = [&cases](PetLinkError::Case kind) {
            return std::ranges::find(cases, kind) != cases.end();
        };
        if (has(PetLinkError::Case::deviceInvalid)) {
            return {.status = PetLinkError::deviceInvalid().errorDescription(),
                    .prompt = manualPrompt};
        }
        if (has(PetLinkError::Case::deviceUnpaired)) {
            return {.status = PetLinkError::deviceUnpaired().errorDescription(),
                    .prompt = manualPrompt};
        }
        // The list cannot be empty here, where all_of would hold trivially. Two network errors and
        // one foreign exception fail this test and are reported as 3 pets.
        if (std::ranges::all_of(cases, [](const auto& kind) {
                return kind == PetLinkError::Case::networkUnavailable;
            })) {
            return {.status = PetLinkError::networkUnavailable().errorDescription()};
        }
        return {.status = "有 " + std::to_string(tally.errors.size()) +
                          " 只宠物没能更新，稍后会自动重试"};
    }
    // At launch forbidden pets are passed over, not reported: one forbidden and two updated pets
    // give the text for 2 updated.
    if (manual && !tally.forbiddenNames.empty()) {
        return {.status = joined(tally.forbiddenNames) + " 不属于当前账号，已停止更新"};
    }
    // Busy pets hide the updated count: one busy and three updated name only the busy one.
    if (!tally.busyNames.empty()) {
        return {.status = joined(tally.busyNames) + " 正在处理自定义动作，稍后会自动重试"};
    }
    if (tally.updatedCount >= 1) {
        return {.status = "已更新 " + std::to_string(tally.updatedCount) + " 只宠物"};
    }
    if (manual) {
        return {.status = "宠物已经是最新版本"};
    }
    return {};
}

} // namespace velvo
