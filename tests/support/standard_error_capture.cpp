/*
 * Redirects the process's standard error to a file at descriptor level, so output written past
 * stdio is caught too. The saved descriptor doubles as the state: restore acts only while it is
 * not negative.
 */
#include "support/standard_error_capture.h"

#include <cstdio>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <unistd.h>

namespace velvo::testing {

StandardErrorCapture::StandardErrorCapture(const std::filesystem::path& file) : file_(file) {
    fflush(stderr);
    saved_ = dup(STDERR_FILENO);
    int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(fd, STDERR_FILENO);
    close(fd);
}

StandardErrorCapture::~StandardErrorCapture() {
    restore();
}

std::string StandardErrorCapture::text() {
    restore();
    std::ifstream in(file_);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void StandardErrorCapture::restore() {
    if (saved_ >= 0) {
        // Buffered text must reach the file before the descriptor is switched back.
        fflush(stderr);
        dup2(saved_, STDERR_FILENO);
        close(saved_);
        saved_ = -1;
    }
}

} // namespace velvo::testing
