// The application object's pet-pack archive operations: the free functions of
// library/petpack_archive.h, which hold no state of the application.
#include "app/app_delegate.h"
#include "library/petpack_archive.h"

namespace velvo {

ArchiveCommandResult AppDelegate::runArchiveCommand(const std::string& executable,
                                                    const std::vector<std::string>& arguments,
                                                    std::chrono::milliseconds timeout,
                                                    std::int64_t maximumOutputBytes) {
    return velvo::runArchiveCommand(executable, arguments, timeout, maximumOutputBytes);
}

void AppDelegate::preflightPetPack(const std::filesystem::path& archive) {
    velvo::preflightPetPack(archive);
}

void AppDelegate::extractPetPack(const std::filesystem::path& archive,
                                 const std::filesystem::path& destination) {
    velvo::extractPetPack(archive, destination);
}

bool AppDelegate::isSafeArchivePath(std::string_view path) {
    return velvo::isSafeArchivePath(path);
}

} // namespace velvo
