// The application object's replace and restore of one action: the operations themselves, run
// with the object's live-journal registry.
#include "app/app_delegate.h"
#include "custom_actions/action_replacement.h"

namespace velvo {

int AppDelegate::replaceAction(const std::string& actionID, const PetRecord& pet,
                               const std::filesystem::path& movie) {
    return velvo::replaceAction(customTransactions, actionID, pet, movie);
}

void AppDelegate::restoreAction(const std::string& actionID, const PetRecord& pet) {
    velvo::restoreAction(customTransactions, actionID, pet);
}

} // namespace velvo
