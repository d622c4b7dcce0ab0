// The application object over the test run's private library, paired with a loopback test
// server through the in-memory credential store, with alerts answered by a recorder; and small
// account pets built at test time.
#pragma once

#include "app/app_delegate.h"
#include "library/petpack_archive_extract.h"
#include "platform/files.h"
#include "support/account_test_server.h"
#include "support/memory_pet_link_secret_store.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QImage>
#include <chrono>
#include <deque>
#include <filesystem>
#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace velvo::testing {

namespace fs = std::filesystem;

// Remembers every alert and answers with the queued answers (then with the first button).
class RecordingAlerts : public AlertPresenter {
public:
    struct Log {
        std::vector<AlertRequest> requests;
        std::vector<AlertTextField> fields;
        // For alerts with a field: the button and the text the user leaves in it.
        std::deque<AlertResponse> answers;
    };
    explicit RecordingAlerts(std::shared_ptr<Log> log) : log_(std::move(log)) {}
    int runModal(const AlertRequest& request) override {
        log_->requests.push_back(request);
        return 0;
    }
    AlertResponse runModalWithField(const AlertRequest& request,
                                    const AlertTextField& field) override {
        log_->requests.push_back(request);
        log_->fields.push_back(field);
        if (log_->answers.empty()) {
            return {0, field.text};
        }
        AlertResponse answer = log_->answers.front();
        log_->answers.pop_front();
        return answer;
    }

private:
    std::shared_ptr<Log> log_;
};

inline std::string pngBytes(int width = 2, int height = 2) {
    QImage image(width, height, QImage::Format_ARGB32);
    image.fill(QColor(231, 143, 54));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes.toStdString();
}

// A valid pet: manifest.json and an idle action of `frames` small frames.
inline AccountTestPet accountPet(const std::string& id, const std::string& name,
                                 std::optional<std::string> characterId = std::nullopt,
                                 int frames = 2) {
    AccountTestPet pet;
    pet.id = id;
    pet.name = name;
    pet.characterId = characterId;
    nlohmann::json manifest = {{"name", name}};
    if (characterId) {
        manifest["character_id"] = *characterId;
    }
    nlohmann::json list = nlohmann::json::array();
    const std::string png = pngBytes();
    for (int index = 0; index < frames; ++index) {
        char path[32];
        std::snprintf(path, sizeof path, "idle/%04d.png", index);
        list.push_back(path);
        pet.files[path] = png;
    }
    manifest["animations"] = {{"idle", {{"fps", 8}, {"loop", true}, {"frames", list}}}};
    pet.files["manifest.json"] = manifest.dump(2);
    return pet;
}

// Every entry of a folder (names only), for "nothing left behind".
inline std::vector<std::string> entriesOf(const fs::path& folder) {
    std::vector<std::string> names;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(folder, error)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

// The temporary folders an install makes ("velvo-link-...") that are still there.
inline std::vector<std::string> leftoverTemporaryFolders() {
    std::vector<std::string> left;
    for (const auto& name : entriesOf(fs::temp_directory_path())) {
        if (name.starts_with("velvo-link-")) {
            left.push_back(name);
        }
    }
    return left;
}

// Runs the main queue until the condition holds; false after the (generous) deadline.
template <typename Condition>
bool waitOnMainQueue(Condition condition,
                     std::chrono::seconds deadline = std::chrono::seconds(60)) {
    const auto end = std::chrono::steady_clock::now() + deadline;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end) {
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

class AccountLinkTest : public ::testing::Test {
protected:
    AccountLinkTest() : alerts(std::make_shared<RecordingAlerts::Log>()) {
#ifdef VELVO_PETPACK_EXTRACTOR
        setPetPackExtractorPath(fs::path(VELVO_PETPACK_EXTRACTOR));
#endif
        // A temporary folder of this test alone, so that "nothing left behind" sees only its
        // own leftovers while other test processes run.
        temporary = std::make_unique<platform::PrivateTemporaryDirectory>("velvo-account-test-");
        setenv("TMPDIR", temporary->path().c_str(), 1);
        app = std::make_unique<AppDelegate>();
        app->setAlertPresenterForTesting(std::make_unique<RecordingAlerts>(alerts));
        app->setPetLinkSecretStoreForTesting(&secrets);
        app->isPlayerMode = true;
        pets = *app->petsDirectoryURL();
        std::error_code ignored;
        fs::remove_all(pets, ignored);
        fs::remove(*app->petLinkStoreURL(), ignored);
        fs::remove(*app->petLinkCredentialFallbackURL(), ignored);
        fs::create_directories(pets);
        server.setDevice("dev-1", secret);
        setenv("VELVO_API_BASE", server.base().c_str(), 1);
    }
    ~AccountLinkTest() override {
        app.reset();
        setPetPackExtractorPath(std::nullopt);
        unsetenv("VELVO_API_BASE");
        unsetenv("TMPDIR");
        temporary.reset();
        std::error_code ignored;
        fs::remove_all(pets, ignored);
    }

    // As a pairing with this server leaves things.
    void pair() {
        app->petLinkDeviceStore().save(
            {.id = "dev-1", .secret = secret, .serverBase = server.base()},
            app->petLinkCredentialFallbackURL());
        app->savePairedServerBase(server.base());
    }
    PetLinkStore links() {
        return app->petLinkStateStore().read();
    }
    std::vector<std::string> alertTexts() const {
        std::vector<std::string> texts;
        for (const auto& request : alerts->requests) {
            texts.push_back(request.messageText + " / " + request.informativeText);
        }
        return texts;
    }

    std::unique_ptr<platform::PrivateTemporaryDirectory> temporary;
    static constexpr const char* secret = "pair-secret-81d2c7";
    MemoryPetLinkSecretStore secrets;
    AccountTestServer server;
    std::shared_ptr<RecordingAlerts::Log> alerts;
    std::unique_ptr<AppDelegate> app;
    fs::path pets;
};

} // namespace velvo::testing
