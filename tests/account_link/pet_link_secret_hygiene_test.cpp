// The device secret never reaches a log line, standard error or an error text, whatever fails.
#include "account_link/pet_link_account_state.h"
#include "account_link/pet_link_data.h"
#include "account_link/pet_link_download.h"
#include "account_link/pet_link_request.h"
#include "platform/files.h"
#include "platform/log.h"
#include "support/account_test_server.h"
#include "support/memory_pet_link_secret_store.h"
#include "support/standard_error_capture.h"

#include <fstream>
#include <gtest/gtest.h>

namespace velvo {
namespace {

namespace fs = std::filesystem;
using testing::StandardErrorCapture;
using namespace std::chrono_literals;
using testing::AccountTestReply;
using Endpoint = testing::AccountTestServer::Endpoint;

const std::string secret = "hygiene-secret-4f1c9e";

TEST(PetLinkSecretHygiene, NothingSecretInLogsStandardErrorOrErrors) {
    platform::PrivateTemporaryDirectory folder("velvo-hygiene-test-");
    platform::LogCapture logs;
    StandardErrorCapture standardError(folder.path() / "stderr.txt");
    std::vector<std::string> texts;
    auto collect = [&](const std::function<void()>& call) {
        try {
            call();
        } catch (const PetLinkError& error) {
            texts.push_back(error.what());
            texts.push_back(error.diagnostic());
            texts.push_back(petLinkMessage(error));
        } catch (const std::exception& error) {
            texts.push_back(error.what());
            texts.push_back(petLinkMessage(error));
        }
    };

    const PetLinkDevice device{"dev-1", secret};
    testing::AccountTestServer server;
    server.setDevice(device.id, device.secret);
    auto request = [&](const std::string& base, const std::string& path) {
        return petLinkRequest(base, "/api/client/" + path, "GET", device, base);
    };

    // Failing transfers of every kind, the credential aboard.
    std::string gone;
    {
        testing::AccountTestServer shortLived;
        gone = shortLived.base();
    }
    collect([&] { petLinkData(request(gone, "collections"), petLinkSmallReplyMaximumBytes); });
    testing::AccountTestServer secure(testing::AccountTestServer::Scheme::https);
    collect(
        [&] { petLinkData(request(secure.base(), "collections"), petLinkSmallReplyMaximumBytes); });
    AccountTestReply stalled;
    stalled.generatedBodyBytes = 100;
    stalled.stallAfterBytes = 1;
    server.overrideReply(Endpoint::collections, stalled);
    auto idle = request(server.base(), "collections");
    idle.timeout = 200ms;
    collect([&] { petLinkData(idle, petLinkSmallReplyMaximumBytes); });
    AccountTestReply large;
    large.generatedBodyBytes = 10'000;
    server.overrideReply(Endpoint::archive, large);
    collect([&] {
        petLinkDownload(request(server.base(), "pets/p/archive"), folder.path() / "a", 100);
    });
    collect([&] {
        petLinkDownload(request(server.base(), "pets/p/archive"), folder.path() / "missing" / "a",
                        petLinkDownloadMaximumBytes);
    });
    collect([&] {
        petLinkRequest("https://example.com", "/api/client/x", "GET", device,
                       "https://other.example.com");
    });
    server.overrideReply(Endpoint::collections, AccountTestReply::error(401, "device_invalid"));
    auto unauthorised =
        petLinkData(request(server.base(), "collections"), petLinkSmallReplyMaximumBytes);
    texts.push_back(petLinkError(unauthorised.response, unauthorised.body).what());
    texts.push_back(::testing::PrintToString(request(server.base(), "collections")));
    texts.push_back(::testing::PrintToString(
        petLinkPairRequest(server.base(), "ABCD2345", device, server.base())));
    texts.push_back(::testing::PrintToString(device));

    // Credential stores that refuse, files that cannot be written.
    testing::MemoryPetLinkSecretStore secrets;
    PetLinkDeviceStore devices(secrets);
    secrets.setRefuseAdds(true);
    devices.save(device, folder.path() / "device-credential.json");
    std::ofstream(folder.path() / "device-credential.json") << device.encoded();
    devices.load(folder.path() / "device-credential.json");
    secrets.setRefuseAdds(false);
    devices.load(folder.path() / "device-credential.json");
    PetLinkStateStore links(folder.path() / "no-such-folder-file" / "x" / "pet-links-v1.json");
    std::ofstream(folder.path() / "no-such-folder-file") << "a file where a folder should be";
    links.savePairedServerBase("https://example.com");

    const std::string errorOutput = standardError.text();
    EXPECT_EQ(errorOutput.find(secret), std::string::npos) << errorOutput;
    for (const auto& line : logs.systemLines()) {
        EXPECT_EQ(line.find(secret), std::string::npos) << line;
    }
    for (const auto& line : logs.petLines()) {
        EXPECT_EQ(line.find(secret), std::string::npos) << line;
    }
    for (const auto& text : texts) {
        EXPECT_EQ(text.find(secret), std::string::npos) << text;
    }
    EXPECT_GE(texts.size(), 10u);
    EXPECT_FALSE(logs.systemLines().empty()) << "the failures were logged";
}

} // namespace
} // namespace velvo
