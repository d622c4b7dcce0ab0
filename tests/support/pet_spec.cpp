/*
 * Builds pet directories from a short specification and inspects such directories afterwards. The
 * manifest is made first and the frame files are then written from its own frame list, so the two
 * agree. The reading helpers go back to manifest.json on disk and report an unreadable or
 * malformed manifest through their result. The time helpers work on a path itself, without
 * following a symbolic link.
 */
#include "support/pet_spec.h"

#include <fcntl.h>
#include <fstream>
#include <stdexcept>
#include <sys/stat.h>

namespace velvo::testing {

nlohmann::json manifestFor(const PetSpec& spec) {
    nlohmann::json manifest = nlohmann::json::object();
    if (spec.name) {
        manifest["name"] = *spec.name;
    }
    if (spec.characterID) {
        manifest["character_id"] = *spec.characterID;
    }
    if (spec.schemaVersion) {
        manifest["schema_version"] = *spec.schemaVersion;
    }
    nlohmann::json frames = nlohmann::json::array();
    for (int index = 0; index < spec.idleFrames; ++index) {
        char name[32];
        // Four digits with leading zeros, so index 7 becomes idle/0007.png and names sort in
        // playing order.
        std::snprintf(name, sizeof name, "idle/%04d.png", index);
        frames.push_back(name);
    }
    manifest["animations"] = {{"idle", {{"fps", 8}, {"loop", true}, {"frames", frames}}}};
    return manifest;
}

std::filesystem::path writePet(const std::filesystem::path& directory, const PetSpec& spec) {
    std::filesystem::create_directories(directory);
    const nlohmann::json manifest = manifestFor(spec);
    for (const auto& frame : manifest["animations"]["idle"]["frames"]) {
        writePng(directory / frame.get<std::string>());
    }
    if (spec.picture) {
        writePng(directory / "pet.png", 4, 4);
    }
    writeBytes(directory / "manifest.json", manifest.dump(2));
    return directory;
}

std::optional<std::string> manifestName(const std::filesystem::path& directory) {
    std::ifstream stream(directory / "manifest.json");
    if (!stream) {
        return std::nullopt;
    }
    // With exceptions turned off, broken JSON yields a discarded value, which is not an object and
    // so ends in the nullopt below.
    const auto manifest = nlohmann::json::parse(stream, nullptr, false);
    if (!manifest.is_object() || !manifest.contains("name") || !manifest["name"].is_string()) {
        return std::nullopt;
    }
    return manifest["name"].get<std::string>();
}

bool hasEveryFrame(const std::filesystem::path& directory) {
    // A missing manifest needs no check of its own: parsing the failed stream gives a discarded
    // value, which returns false below.
    std::ifstream stream(directory / "manifest.json");
    const auto manifest = nlohmann::json::parse(stream, nullptr, false);
    if (!manifest.is_object() || !manifest.contains("animations")) {
        return false;
    }
    for (const auto& [id, animation] : manifest["animations"].items()) {
        for (const auto& frame : animation["frames"]) {
            if (!std::filesystem::is_regular_file(directory / frame.get<std::string>())) {
                return false;
            }
        }
    }
    return true;
}

std::int64_t modificationTime(const std::filesystem::path& path) {
    struct stat status {};
    if (lstat(path.c_str(), &status) != 0) {
        return -1;
    }
    // Seconds and nanoseconds are joined into one number: 2 s and 5 ns give 2000000005.
    return static_cast<std::int64_t>(status.st_mtim.tv_sec) * 1'000'000'000 +
           status.st_mtim.tv_nsec;
}

void shiftModificationTime(const std::filesystem::path& path, int seconds) {
    struct stat status {};
    if (lstat(path.c_str(), &status) != 0) {
        throw std::runtime_error("cannot stat " + path.string());
    }
    // utimensat takes the access time first and the modification time second; the access time is
    // handed back as it was.
    struct timespec times[2] = {status.st_atim, status.st_mtim};
    times[1].tv_sec += seconds;
    if (utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW) != 0) {
        throw std::runtime_error("cannot touch " + path.string());
    }
}

} // namespace velvo::testing
