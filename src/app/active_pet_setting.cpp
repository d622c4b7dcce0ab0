/*
 * Keeps the current pet's id in the standard user defaults: one function reads the key, the other
 * sets or removes it.
 */
#include "app/active_pet_setting.h"

#include "platform/log.h"
#include "platform/user_defaults.h"

#include <system_error>

namespace velvo {

std::optional<std::string> savedActivePetID() {
    return platform::UserDefaults::standard().text(std::string(activePetIDDefaultsKey));
}

void saveActivePetID(const std::optional<std::string>& petID) {
    platform::UserDefaults& defaults = platform::UserDefaults::standard();
    const std::string key(activePetIDDefaultsKey);
    try {
        if (petID) {
            defaults.setText(key, *petID);
        } else {
            // No id means no key, rather than an empty text stored under it.
            defaults.remove(key);
        }
    } catch (const std::system_error& error) {
        // Only std::system_error is absorbed; other exceptions reach the caller.
        platform::systemLog("could not save the current pet in " + defaults.file().string() + ": " +
                            error.what());
    }
}

} // namespace velvo
