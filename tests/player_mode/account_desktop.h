// The account service on a real desktop: the installed program on a private X desktop whose
// session bus carries an unlocked keyring, with the loopback test server as its service, and the
// steps a user takes there (a pairing link followed through xdg-open, the main menu of the
// library window).
#pragma once

#include "account_link/pet_link_store.h"
#include "player_mode/installed_velvo.h"
#include "player_mode/library_window_session.h"
#include "support/account_test_server.h"
#include "support/x_session.h"

#include <QImage>
#include <QRect>
#include <filesystem>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <vector>

namespace velvo::testing {

// The build's sample pet as an account pet with its own name and character, its pictures tinted
// mint so that on the screen it cannot be taken for the local copy.
AccountTestPet mintSamplePet(const std::string& petId, const std::string& name);
// The same picture with a pink tint: a changed file that still decodes.
std::string pinkPicture(const std::string& pngBytes);

// The pairing code the tests' links carry, as the user types it and as the server expects it.
inline constexpr const char* pairingLinkCode = "ABCD2345";
inline constexpr const char* serverPairingCode = "ABCD-2345";

// A fresh secret nobody else knows, for a device credential.
std::string throwawaySecret();

// Every regular file below `folder` whose bytes hold `needle`.
std::vector<std::filesystem::path> filesHolding(const std::filesystem::path& folder,
                                                const std::string& needle);

// How many pixels of the area are the mint body of mintSamplePet's pictures.
int mintPixels(const QImage& image, const QRect& area);

// The program's saved links ("pet-links-v1.json"); empty before the first.
PetLinkStore linksOf(const InstalledVelvo& velvo);
// The library folder the account pet was installed into; empty while it has none.
std::string linkedFolder(const InstalledVelvo& velvo, const std::string& petId);

class AccountDesktopTest : public ::testing::Test {
protected:
    void SetUp() override;

    // Follows the link as a browser would: xdg-open, run to its end.
    void openLink(const std::string& link);
    std::string linkedFolder(const std::string& petId) const {
        return testing::linkedFolder(velvo, petId);
    }
    // Follows a pairing link for the pet and waits until the pet is installed and current;
    // returns its folder.
    std::string pairThroughLinkAndWaitForPet(const std::string& petId);
    // Opens the main menu in the library window's menu bar and chooses its `row`th command
    // (counting from 1) with the keyboard.
    void chooseMainMenuCommand(const LibraryOnScreen& library, int row);

    AccountTestServer server;
    XSession session{
        {.rootColor = std::string("#3a7bd5"), .sessionBus = SessionBus::privateWithKeyring}};
    InstalledVelvo velvo;
    const std::string deviceID = "dev-e2e";
    const std::string deviceSecret = throwawaySecret();
};

} // namespace velvo::testing
