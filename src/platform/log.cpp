/*
 * Writes single-line log entries to syslog or standard error and hands a copy to each living
 * LogCapture. A capture adds itself to the shared list when constructed and leaves it when
 * destroyed. capturesMutex guards that list and each capture's own mutex guards its lines; where
 * both are held, capturesMutex is taken first.
 */
#include "platform/log.h"

#include <algorithm>
#include <cstdio>
#include <syslog.h>

namespace velvo::platform {

namespace {

std::mutex capturesMutex;
std::vector<LogCapture*> captures;

// A log entry is one line: embedded line breaks would forge or split entries.
std::string oneLine(std::string text) {
    std::replace_if(
        text.begin(), text.end(), [](char c) { return c == '\n' || c == '\r'; }, ' ');
    return text;
}

// openlog may keep the pointer to the ident rather than a copy, which a string literal allows.
void openSystemLog() {
    static std::once_flag once;
    std::call_once(once, [] { ::openlog("velvo", LOG_PID, LOG_USER); });
}

} // namespace

void systemLog(const std::string& sentence) {
    const std::string line = oneLine("Velvo: " + sentence);
    openSystemLog();
    ::syslog(LOG_NOTICE, "%s", line.c_str());
    std::lock_guard lock(capturesMutex);
    for (LogCapture* capture : captures) {
        std::lock_guard captureLock(capture->mutex_);
        capture->systemLines_.push_back(line);
    }
}

void petLog(const std::string& line) {
    const std::string text = oneLine(line);
    {
        // The lock ends with this block, so a slow write to standard error does not hold up
        // capturing in other threads.
        std::lock_guard lock(capturesMutex);
        for (LogCapture* capture : captures) {
            std::lock_guard captureLock(capture->mutex_);
            capture->petLines_.push_back(text);
        }
    }
    // One write call per line keeps lines from different threads whole.
    std::string out = text + "\n";
    std::fwrite(out.data(), 1, out.size(), stderr);
    std::fflush(stderr);
}

LogCapture::LogCapture() {
    std::lock_guard lock(capturesMutex);
    captures.push_back(this);
}

LogCapture::~LogCapture() {
    // Holding this lock means no logging call is still writing to the capture when it leaves the
    // list.
    std::lock_guard lock(capturesMutex);
    std::erase(captures, this);
}

std::vector<std::string> LogCapture::systemLines() const {
    std::lock_guard lock(mutex_);
    return systemLines_;
}

std::vector<std::string> LogCapture::petLines() const {
    std::lock_guard lock(mutex_);
    return petLines_;
}

bool LogCapture::contains(std::string_view text) const {
    std::lock_guard lock(mutex_);
    // An empty text matches any line, but the result is false while nothing is captured.
    auto has = [&](const std::string& line) { return line.find(text) != std::string::npos; };
    return std::any_of(systemLines_.begin(), systemLines_.end(), has) ||
           std::any_of(petLines_.begin(), petLines_.end(), has);
}

} // namespace velvo::platform
