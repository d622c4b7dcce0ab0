#pragma once

#include <ctime>
#include <filesystem>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <sys/types.h>

namespace velvo::platform {

// A small typed settings store kept as one JSON object in a file. Every write rewrites the
// file atomically; reads pick up changes made by other instances. A damaged or unreadable file
// reads as empty and stays as it is until the next write replaces it. Thread-safe.
class UserDefaults {
public:
    // $XDG_CONFIG_HOME/Velvo/defaults.json (default ~/.config), fixed at first use.
    static UserDefaults& standard();
    explicit UserDefaults(std::filesystem::path file);
    UserDefaults(const UserDefaults&) = delete;
    UserDefaults& operator=(const UserDefaults&) = delete;

    const std::filesystem::path& file() const { return file_; }

    std::optional<nlohmann::json> value(const std::string& key) const;
    // Absent for a missing key or a value of another type. A non-finite number is absent and
    // a boolean is not a number.
    std::optional<double> number(const std::string& key) const;
    std::optional<bool> boolean(const std::string& key) const;
    std::optional<std::string> text(const std::string& key) const;
    bool contains(const std::string& key) const;

    // Writes throw std::system_error when the file cannot be written.
    void setNumber(const std::string& key, double value);
    void setBoolean(const std::string& key, bool value);
    void setText(const std::string& key, std::string value);
    void setValue(const std::string& key, nlohmann::json value);
    void remove(const std::string& key);

private:
    struct Stamp {
        bool exists = false;
        dev_t device = 0;
        ino_t inode = 0;
        off_t size = 0;
        timespec modified{};
        timespec changed{};
        bool operator==(const Stamp& other) const;
    };

    // Re-reads the file when it changed since the last read; callers hold mutex_.
    const nlohmann::json& currentLocked() const;
    void writeLocked(nlohmann::json values);

    std::filesystem::path file_;
    mutable std::mutex mutex_;
    mutable nlohmann::json cache_ = nlohmann::json::object();
    mutable std::optional<Stamp> cacheStamp_;
};

} // namespace velvo::platform
