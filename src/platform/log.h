#pragma once

#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace velvo::platform {

// One line "Velvo: " + sentence to the system log (syslog, ident "velvo").
void systemLog(const std::string& sentence);
// One line to standard error (pet lines begin "[pet]").
void petLog(const std::string& line);

// While alive, collects every systemLog (with its "Velvo: " prefix) and petLog line, from any
// thread. For tests.
class LogCapture {
public:
    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    std::vector<std::string> systemLines() const;
    std::vector<std::string> petLines() const;
    // True when any captured line (system or pet) contains the text.
    bool contains(std::string_view text) const;

private:
    friend void systemLog(const std::string& sentence);
    friend void petLog(const std::string& line);

    mutable std::mutex mutex_;
    std::vector<std::string> systemLines_;
    std::vector<std::string> petLines_;
};

} // namespace velvo::platform
