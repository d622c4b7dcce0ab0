/*
 * Downloads a reply body to disk and puts it at the destination only once it is complete.
 * petLinkDownload makes a private folder and runs the transfer with a DownloadSink that writes
 * into it. The sink records a passed cap, a file error or an error reply and can stop the transfer
 * by returning false; petLinkDownload turns those records into exceptions or a result afterwards.
 * The file is closed before it is moved, and the folder goes when the call ends, by return or by
 * exception.
 */
#include "account_link/pet_link_download.h"

#include "account_link/pet_link_constants.h"
#include "account_link/pet_link_error.h"
#include "account_link/pet_link_transfer.h"
#include "library/pet_pack_import_error.h"
#include "platform/file_descriptor.h"

#include <QUuid>
#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace velvo {

namespace {

using Clock = std::chrono::steady_clock;

// A folder only this user can enter, beside the destination so that the finished file moves
// into place with one rename. Removed with whatever it still holds.
class PrivateDownloadFolder {
public:
    explicit PrivateDownloadFolder(const std::filesystem::path& parent) {
        const std::string name =
            ".velvo-link-" +
            QUuid::createUuid().toString(QUuid::WithoutBraces).toLower().toStdString();
        path_ = parent / name;
        // mkdir fails when the name already exists, so on success the folder is new and was made
        // by this call.
        if (::mkdir(path_.c_str(), 0700) != 0) {
            throw std::system_error(errno, std::generic_category(),
                                    "cannot create a private download folder");
        }
    }
    ~PrivateDownloadFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    PrivateDownloadFolder(const PrivateDownloadFolder&) = delete;
    PrivateDownloadFolder& operator=(const PrivateDownloadFolder&) = delete;
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

// Writes a 200 body to file_ and keeps the start of any other reply's body in memory. write
// chooses between the two by status_, which begin sets, so begin has to come first.
class DownloadSink : public PetLinkTransferSink {
public:
    DownloadSink(std::filesystem::path file, std::int64_t cap)
        : file_(std::move(file)), cap_(cap) {}

    bool begin(const PetLinkResponse& response) override {
        status_ = response.statusCode;
        if (status_ != 200) {
            return true;
        }
        if (response.expectedContentLength && *response.expectedContentLength > cap_) {
            overCap_ = true;
            return false;
        }
        // O_EXCL insists on creating the file. 0644, less the umask, is the mode the finished file
        // carries to the destination; until then the folder's own mode keeps other users out.
        output_ = platform::FileDescriptor(
            ::open(file_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
        if (!output_.valid()) {
            fileError_ = errno;
            return false;
        }
        return true;
    }

    bool write(const char* data, std::size_t size) override {
        if (status_ != 200) {
            // Only the start of an error reply matters; the rest is not fetched.
            std::size_t room =
                static_cast<std::size_t>(petLinkKeptErrorBodyBytes) - errorBody_.size();
            // With 65,000 bytes held, room is 536: a chunk of 1,000 adds 536 and returns false to
            // end the transfer. A chunk that fits exactly returns true, and the next one stops it.
            errorBody_.append(data, std::min(room, size));
            return size <= room;
        }
        received_ += static_cast<std::int64_t>(size);
        if (received_ > cap_) {
            overCap_ = true;
            return false;
        }
        while (size > 0) {
            ssize_t written = ::write(output_.get(), data, size);
            if (written < 0) {
                if (errno == EINTR) {
                    continue;
                }
                fileError_ = errno;
                return false;
            }
            data += written;
            size -= static_cast<std::size_t>(written);
        }
        return true;
    }

    // Closes the finished file; false (with the error kept) when the close reports a failure.
    bool finishFile() {
        if (!output_.valid()) {
            return fileError_ == 0;
        }
        // close can report a write error that the earlier writes did not, so its result counts
        // before the file is taken as whole.
        if (!output_.close()) {
            fileError_ = errno;
            return false;
        }
        return true;
    }

    int status() const { return status_; }
    bool overCap() const { return overCap_; }
    int fileError() const { return fileError_; }
    bool errorBodyFull() const {
        return errorBody_.size() >= static_cast<std::size_t>(petLinkKeptErrorBodyBytes);
    }
    std::string takeErrorBody() { return std::move(errorBody_); }

private:
    std::filesystem::path file_;
    std::int64_t cap_;
    int status_ = 0;
    platform::FileDescriptor output_;
    std::int64_t received_ = 0;
    bool overCap_ = false;
    int fileError_ = 0;
    std::string errorBody_;
};

void moveIntoPlace(const std::filesystem::path& from, const std::filesystem::path& to) {
    if (::rename(from.c_str(), to.c_str()) == 0) {
        return;
    }
    // Something that a rename cannot replace (a folder, say) is removed first.
    std::error_code ignored;
    // Deletes a file or an empty folder; a folder with contents stays, and the second rename then
    // throws.
    std::filesystem::remove(to, ignored);
    if (::rename(from.c_str(), to.c_str()) != 0) {
        throw std::system_error(errno, std::generic_category(), "cannot move the download");
    }
}

} // namespace

PetLinkDownloadResult petLinkDownload(const PetLinkRequest& request,
                                      const std::filesystem::path& destination,
                                      std::int64_t maximumBytes,
                                      const PetLinkDownloadProgress& progress,
                                      const PetLinkDownloadOptions& options) {
    // Remembers which limit applies, because passing it means different errors below. With
    // maximumBytes 5,000 and a declared 1,000, byte 1,001 leads to contentMismatch; with no
    // declared size, or one of 5,000 or more, passing the cap leads to archiveTooLarge. A negative
    // declared size becomes a cap of 0.
    const bool declaredCapIsTighter = options.declaredSize && *options.declaredSize < maximumBytes;
    const std::int64_t cap =
        declaredCapIsTighter ? std::max<std::int64_t>(0, *options.declaredSize) : maximumBytes;

    std::filesystem::path parent = destination.parent_path();
    if (parent.empty()) {
        parent = ".";
    }
    PrivateDownloadFolder folder(parent);
    // Declared after folder and therefore destroyed before it, so the folder is removed last.
    DownloadSink sink(folder.path() / "download", cap);

    const auto start = Clock::now();
    auto lastSampleTime = start;
    std::int64_t lastSampleBytes = 0;
    double speed = 0;
    auto poll = [&](const PetLinkTransferProgress& now) {
        const std::int64_t received = std::max<std::int64_t>(0, now.bodyBytes);
        const auto time = Clock::now();
        const double interval = std::chrono::duration<double>(time - lastSampleTime).count();
        if (interval > 0) {
            const double instant =
                static_cast<double>(std::max<std::int64_t>(0, received - lastSampleBytes)) /
                interval;
            // The first positive sample is taken as it is, later ones weigh 30 percent: a speed of
            // 1,000 followed by an instant 2,000 gives 700 + 600 = 1,300 bytes per second.
            speed = speed <= 0 ? instant : 0.7 * speed + 0.3 * instant;
            lastSampleTime = time;
            lastSampleBytes = received;
        }
        if (progress) {
            std::optional<std::int64_t> total;
            if (now.expectedLength && *now.expectedLength >= 1) {
                total = now.expectedLength;
            }
            progress(received, total, speed);
        }
    };

    auto outcome = runPetLinkTransfer(request, sink, options.limits, poll);
    using Ending = PetLinkTransferOutcome::Ending;
    // Thrown ahead of the last report, so a timed-out or cancelled download gets no final progress
    // call.
    if (outcome.ending == Ending::timedOut || outcome.ending == Ending::cancelled) {
        throw PetLinkError::networkUnavailable(outcome.diagnostic);
    }

    // The transfer ended: one last report with the final counts, before any failure.
    if (progress) {
        const std::int64_t received = std::max<std::int64_t>(0, outcome.bodyBytes);
        // A download too short to be sampled has no speed yet, so the average over the whole run
        // stands in; the floor of 0.001 seconds rules out dividing by zero.
        if (speed <= 0) {
            const double elapsed =
                std::max(0.001, std::chrono::duration<double>(Clock::now() - start).count());
            speed = static_cast<double>(received) / elapsed;
        }
        std::optional<std::int64_t> total;
        if (outcome.hasResponse && outcome.response.expectedContentLength &&
            *outcome.response.expectedContentLength >= 1) {
            total = outcome.response.expectedContentLength;
        }
        progress(received, total, speed);
    }

    // The sink's own reasons are tested before the ending, since a transfer the sink stopped is
    // not completed and would otherwise be reported as a network failure.
    if (sink.overCap()) {
        if (declaredCapIsTighter) {
            throw PetLinkError::contentMismatch();
        }
        throw PetPackImportError::archiveTooLarge();
    }
    if (sink.fileError() != 0) {
        throw std::system_error(sink.fileError(), std::generic_category(),
                                "cannot write the download");
    }
    // An error reply cut off at its kept size is still a usable answer: the sink stopped it on
    // purpose, so the caller gets the status and the kept bytes instead of networkUnavailable.
    const bool errorBodyCut = outcome.ending == Ending::stoppedBySink && outcome.hasResponse &&
                              sink.status() != 200 && sink.errorBodyFull();
    if (outcome.ending != Ending::completed && !errorBodyCut) {
        throw PetLinkError::networkUnavailable(outcome.diagnostic);
    }

    PetLinkDownloadResult result{.response = std::move(outcome.response),
                                 .errorBody = std::nullopt};
    if (sink.status() != 200) {
        result.errorBody = sink.takeErrorBody();
        return result;
    }
    if (!sink.finishFile()) {
        throw std::system_error(sink.fileError(), std::generic_category(),
                                "cannot write the download");
    }
    moveIntoPlace(folder.path() / "download", destination);
    return result;
}

} // namespace velvo
