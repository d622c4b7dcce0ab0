#pragma once

#include <filesystem>
#include <string>

namespace velvo::testing {

// Everything written to standard error while alive goes to a file instead.
class StandardErrorCapture {
public:
    explicit StandardErrorCapture(const std::filesystem::path& file);
    ~StandardErrorCapture();
    StandardErrorCapture(const StandardErrorCapture&) = delete;
    StandardErrorCapture& operator=(const StandardErrorCapture&) = delete;

    // Gives standard error back and returns what was written.
    std::string text();

private:
    void restore();
    std::filesystem::path file_;
    int saved_ = -1;
};

} // namespace velvo::testing
