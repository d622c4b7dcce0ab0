// Pet directories built at test time in the test run's private pets directory, and an alert
// presenter that answers without showing anything.
#pragma once

#include "app/alert_presenter.h"

#include <deque>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace velvo::testing {

// The pets directory of the test run's private data folder, emptied before and after each
// test, with the saved current pet forgotten.
class PetLibraryFolder {
public:
    PetLibraryFolder();
    ~PetLibraryFolder();
    PetLibraryFolder(const PetLibraryFolder&) = delete;
    PetLibraryFolder& operator=(const PetLibraryFolder&) = delete;

    const std::filesystem::path& dataFolder() const { return dataFolder_; }
    const std::filesystem::path& pets() const { return pets_; }

    // A valid pet named `name` whose idle action has three small frames.
    std::filesystem::path addPet(const std::string& id, const std::string& name);
    // A copy of the build's sample pet.
    std::filesystem::path addSamplePet(const std::string& id);
    // A pet that fails validation but keeps a custom-action journal that cannot be recovered:
    // listed as degraded, and activatable exactly when it has its picture. Its manifest still
    // holds an idle action the pet view could play.
    std::filesystem::path addDegradedPet(const std::string& id, const std::string& name,
                                         bool withPicture);

private:
    std::filesystem::path dataFolder_;
    std::filesystem::path pets_;
};

// The build's sample pet (build/sample-pet).
std::filesystem::path samplePetDirectory();

// Remembers every alert and answers with the queued button indexes (then with the first button).
class RecordingAlertPresenter : public AlertPresenter {
public:
    struct Log {
        std::vector<AlertRequest> requests;
        std::deque<int> answers;
    };

    explicit RecordingAlertPresenter(std::shared_ptr<Log> log) : log_(std::move(log)) {}

    int runModal(const AlertRequest& request) override {
        log_->requests.push_back(request);
        if (log_->answers.empty()) {
            return 0;
        }
        const int answer = log_->answers.front();
        log_->answers.pop_front();
        return answer;
    }

private:
    std::shared_ptr<Log> log_;
};

} // namespace velvo::testing
