/*
 * Keeps settings as one JSON object in a file, with a parsed copy in memory that is trusted only
 * while the file's stat data stays the same. The typed getters go through value() and the typed
 * setters through setValue(). Those two, contains() and remove() take mutex_, which is not
 * recursive, so the helpers named Locked expect it held and must not lock again. A change copies
 * the current object, edits the copy and hands it to writeLocked(), which replaces the file before
 * the cache.
 */
#include "platform/user_defaults.h"

#include "platform/files.h"
#include "platform/paths.h"

#include <cmath>
#include <sys/stat.h>

namespace velvo::platform {
namespace fs = std::filesystem;

namespace {

// Settings are a handful of small values; anything this large is not ours.
constexpr std::size_t maximumFileBytes = 4 * 1024 * 1024;

} // namespace

// Two stamps of a missing file are equal, as both keep their defaults, so an absent file is also
// cached. The inode and change time catch a replacement that has the same size and modification
// time.
bool UserDefaults::Stamp::operator==(const Stamp& other) const {
    return exists == other.exists && device == other.device && inode == other.inode &&
           size == other.size && modified.tv_sec == other.modified.tv_sec &&
           modified.tv_nsec == other.modified.tv_nsec && changed.tv_sec == other.changed.tv_sec &&
           changed.tv_nsec == other.changed.tv_nsec;
}

UserDefaults& UserDefaults::standard() {
    static UserDefaults defaults(configDirectory() / "defaults.json");
    return defaults;
}

UserDefaults::UserDefaults(fs::path file) : file_(std::move(file)) {}

// The returned reference is to cache_, so it holds only while the caller keeps mutex_. The stat
// comes before the read on purpose: if the file changes between the two, the stored stamp is the
// older one and the next call reads again.
const nlohmann::json& UserDefaults::currentLocked() const {
    Stamp stamp;
    struct stat info {};
    if (::stat(file_.c_str(), &info) == 0) {
        stamp.exists = true;
        stamp.device = info.st_dev;
        stamp.inode = info.st_ino;
        stamp.size = info.st_size;
        stamp.modified = info.st_mtim;
        stamp.changed = info.st_ctim;
    }
    if (cacheStamp_ && *cacheStamp_ == stamp) {
        return cache_;
    }
    cache_ = nlohmann::json::object();
    if (stamp.exists) {
        if (auto bytes = readRegularFile(file_, maximumFileBytes)) {
            nlohmann::json parsed = nlohmann::json::parse(*bytes, nullptr, false);
            // A damaged file (or one that is not an object) reads as empty.
            if (parsed.is_object()) {
                cache_ = std::move(parsed);
            }
        }
    }
    // Set even when reading or parsing gave nothing, so a damaged file is not parsed again until
    // its stat data changes.
    cacheStamp_ = stamp;
    return cache_;
}

void UserDefaults::writeLocked(nlohmann::json values) {
    std::error_code ignored;
    if (file_.has_parent_path()) {
        fs::create_directories(file_.parent_path(), ignored);
    }
    // Throws before cache_ and cacheStamp_ are touched, so a failed write leaves both as they
    // were. The replace handler turns invalid UTF-8 in a string into U+FFFD where dump() would
    // otherwise throw.
    writeFileAtomically(
        file_, values.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) + "\n", 0600);
    // The next read stats the file again and re-reads our own bytes once; that keeps the
    // cache honest even when another instance wrote in between.
    cache_ = std::move(values);
    cacheStamp_.reset();
}

std::optional<nlohmann::json> UserDefaults::value(const std::string& key) const {
    std::lock_guard lock(mutex_);
    const auto& values = currentLocked();
    auto found = values.find(key);
    if (found == values.end()) {
        return std::nullopt;
    }
    // Copied out under the lock, since another thread may replace cache_ once it is released.
    return *found;
}

std::optional<double> UserDefaults::number(const std::string& key) const {
    auto stored = value(key);
    // Integers pass too: a stored 3 comes back as 3.0.
    if (!stored || !stored->is_number()) {
        return std::nullopt;
    }
    double number = stored->get<double>();
    if (!std::isfinite(number)) {
        return std::nullopt;
    }
    return number;
}

std::optional<bool> UserDefaults::boolean(const std::string& key) const {
    auto stored = value(key);
    if (!stored || !stored->is_boolean()) {
        return std::nullopt;
    }
    return stored->get<bool>();
}

std::optional<std::string> UserDefaults::text(const std::string& key) const {
    auto stored = value(key);
    if (!stored || !stored->is_string()) {
        return std::nullopt;
    }
    return stored->get<std::string>();
}

bool UserDefaults::contains(const std::string& key) const {
    std::lock_guard lock(mutex_);
    return currentLocked().contains(key);
}

void UserDefaults::setNumber(const std::string& key, double value) {
    setValue(key, nlohmann::json(value));
}

void UserDefaults::setBoolean(const std::string& key, bool value) {
    setValue(key, nlohmann::json(value));
}

void UserDefaults::setText(const std::string& key, std::string value) {
    setValue(key, nlohmann::json(std::move(value)));
}

void UserDefaults::setValue(const std::string& key, nlohmann::json value) {
    std::lock_guard lock(mutex_);
    // A copy, so that the cache stays unchanged if the write throws.
    nlohmann::json values = currentLocked();
    values[key] = std::move(value);
    writeLocked(std::move(values));
}

void UserDefaults::remove(const std::string& key) {
    std::lock_guard lock(mutex_);
    nlohmann::json values = currentLocked();
    // A missing key ends here without a write, so removing it neither creates nor touches the
    // file.
    if (!values.contains(key)) {
        return;
    }
    values.erase(key);
    writeLocked(std::move(values));
}

} // namespace velvo::platform
