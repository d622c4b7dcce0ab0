/*
 * Turns a manifest's schema version into a user-facing warning and a log line; it reports only and
 * changes nothing.
 */
#include "library/unsupported_schema_warning.h"

#include "library/relative_path.h"
#include "pet/text_trimming.h"
#include "platform/log.h"

namespace velvo {

std::optional<std::string> unsupportedSchemaWarning(const PetManifest& manifest,
                                                    const std::filesystem::path& petDirectory) {
    std::string version = trimmingWhitespaceAndNewlines(manifest.schemaVersion.value_or(""));
    if (version.empty() || parsedPetPackSchemaMajor(version) == 0) {
        return std::nullopt;
    }
    // Standardising drops a trailing slash, which would leave filename() empty: "pets/cat/" is
    // logged as "cat".
    platform::systemLog("installed pet " + standardizedPath(petDirectory).filename().string() +
                        " declares unsupported schema_version " + version +
                        ", kept in the library with a warning");
    return "⚠️ 宠物包格式版本 " + version + " 不受支持，可能显示不正常，请升级Velvo。";
}

} // namespace velvo
