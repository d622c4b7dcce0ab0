#include "library/pet_adoption.h"

#include "library/pet_adoption_backup.h"
#include "library/pet_match_rules.h"
#include "library/pet_names.h"
#include "library/pet_pack_import_error.h"
#include "platform/files.h"
#include "platform/log.h"

#include <QUuid>
#include <cerrno>
#include <fcntl.h>
#include <stdio.h>
#include <system_error>

namespace velvo {

namespace {

std::string freshUUID(const PetAdoptionServices& services) {
    if (services.makeUUID) {
        return services.makeUUID();
    }
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toLower().toStdString();
}

void reached(const PetAdoptionServices& services, PetAdoptionStep step) {
    if (services.afterStep) {
        services.afterStep(step);
    }
}

[[noreturn]] void throwRenameError(int error, const std::filesystem::path& from,
                                   const std::filesystem::path& to) {
    throw std::filesystem::filesystem_error("rename", from, to,
                                            std::error_code(error, std::generic_category()));
}

void syncDirectory(const std::filesystem::path& directory) {
    try {
        platform::fsyncDirectory(directory);
    } catch (...) {
        // The renames are done; their durability is the file system's.
    }
}

// A rename that may not replace anything, falling back to a plain rename where the file system
// cannot refuse (the destination was checked free just before).
int renameNoReplace(const PetAdoptionServices& services, const std::filesystem::path& from,
                    const std::filesystem::path& to) {
    int error = services.rename(from, to, PetAdoptionRename::noReplace);
    if (error == EINVAL && !std::filesystem::exists(std::filesystem::symlink_status(to))) {
        error = ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
    }
    return error;
}

// Puts `staged` in the place of `target`; on failure the target is as it was and the staged
// directory where it was.
void replace(const std::filesystem::path& petsDirectory, const std::filesystem::path& staged,
             const std::filesystem::path& target, const std::string& targetID,
             const PetAdoptionServices& services) {
    const std::filesystem::path backup =
        petsDirectory / (std::string(replacementBackupPrefix) + freshUUID(services));
    {
        std::unique_lock<std::mutex> lock;
        if (services.libraryLock) {
            lock = std::unique_lock(*services.libraryLock);
        }
        writeReplacementNote(backup, targetID);
        reached(services, PetAdoptionStep::wroteReplacementNote);
        auto dropNote = [&] {
            std::error_code ignored;
            std::filesystem::remove(replacementNotePath(backup), ignored);
        };

        const int exchangeError = services.rename(staged, target, PetAdoptionRename::exchange);
        if (exchangeError == 0) {
            // One step: at no moment is the target missing. The old pet now sits at the staging
            // path and goes to its backup name.
            syncDirectory(petsDirectory);
            reached(services, PetAdoptionStep::exchanged);
            if (renameNoReplace(services, staged, backup) == 0) {
                reached(services, PetAdoptionStep::namedBackup);
            } else {
                std::error_code ignored;
                std::filesystem::remove_all(staged, ignored);
            }
        } else if (exchangeError == EINVAL || exchangeError == ENOSYS ||
                   exchangeError == EOPNOTSUPP) {
            // No exchange on this file system: two renames; the note lets the next scan put the old
            // pet back if the process ends between them.
            if (int error = renameNoReplace(services, target, backup); error != 0) {
                dropNote();
                throwRenameError(error, target, backup);
            }
            reached(services, PetAdoptionStep::movedTargetAside);
            if (int error = renameNoReplace(services, staged, target); error != 0) {
                if (renameNoReplace(services, backup, target) == 0) {
                    dropNote();
                }
                throwRenameError(error, staged, target);
            }
            syncDirectory(petsDirectory);
            reached(services, PetAdoptionStep::movedStagedIntoPlace);
        } else {
            dropNote();
            throwRenameError(exchangeError, staged, target);
        }
    }
    // The slow part without the lock: a scan that meets the backup now sees its pet in place and
    // removes it too, which is the same outcome.
    discardReplacementBackup(backup);
    reached(services, PetAdoptionStep::removedBackup);
}

} // namespace

int systemAdoptionRename(const std::filesystem::path& from, const std::filesystem::path& to,
                         PetAdoptionRename mode) {
    const unsigned flags = mode == PetAdoptionRename::exchange ? RENAME_EXCHANGE : RENAME_NOREPLACE;
    return renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), flags) == 0 ? 0 : errno;
}

PetAdoptionBusyError::PetAdoptionBusyError(const std::string& petName)
    : std::runtime_error("“" + petName + "”正在处理自定义动作，请稍后再添加。") {}

std::optional<PetRecord> adoptionTarget(const std::vector<PetRecord>& library,
                                        const std::string& stagedName,
                                        const std::optional<std::string>& preferredTargetID,
                                        const std::string& stagedDisplayName,
                                        const std::optional<std::string>& stagedCharacterID,
                                        const std::optional<std::string>& activePetID) {
    std::vector<const PetRecord*> candidates;
    for (const PetRecord& pet : library) {
        if (isAdoptionCandidate(pet, stagedName)) {
            candidates.push_back(&pet);
        }
    }
    if (preferredTargetID) {
        for (const PetRecord* pet : candidates) {
            if (pet->id == *preferredTargetID) {
                return *pet;
            }
        }
        return std::nullopt;
    }
    if (!stagedCharacterID) {
        return std::nullopt;
    }
    for (const PetRecord* pet : candidates) {
        if (normalizedCharacterID(pet->characterID) == stagedCharacterID) {
            return *pet;
        }
    }
    std::vector<const PetRecord*> legacy;
    for (const PetRecord* pet : candidates) {
        if (matchesLegacyName(*pet, stagedDisplayName)) {
            legacy.push_back(pet);
        }
    }
    if (activePetID) {
        for (const PetRecord* pet : legacy) {
            if (pet->id == *activePetID) {
                return *pet;
            }
        }
    }
    if (legacy.size() == 1) {
        return *legacy.front();
    }
    if (legacy.size() > 1) {
        platform::systemLog(std::to_string(legacy.size()) + " legacy pets share the name \"" +
                            stagedDisplayName +
                            "\" and none is active; installing as a new pet instead of updating");
    }
    return std::nullopt;
}

PetRecord adoptStagedPetDirectory(const std::filesystem::path& stagedDirectory,
                                  const std::optional<std::string>& preferredTargetID,
                                  const PetAdoptionServices& services) {
    if (!services.petsDirectory) {
        throw PetPackImportError::libraryUnavailable();
    }
    const std::filesystem::path& petsDirectory = *services.petsDirectory;
    const std::string stagedName = stagedDirectory.filename().string();

    const PetManifest manifest = services.validate(stagedDirectory);
    const std::string displayName = usablePetName(manifest.name, unnamedPetFallbackName);
    const std::optional<std::string> characterID = normalizedCharacterID(manifest.characterID);

    const std::vector<PetRecord> library =
        services.availablePets ? services.availablePets() : std::vector<PetRecord>{};
    const std::optional<std::string> activePetID =
        services.activePetID ? services.activePetID() : std::nullopt;
    const std::optional<PetRecord> target = adoptionTarget(library, stagedName, preferredTargetID,
                                                           displayName, characterID, activePetID);

    PetRecord adopted{.id = "",
                      .baseURL = {},
                      .name = displayName,
                      .characterID = characterID,
                      .libraryWarning = std::nullopt,
                      .isDegraded = false,
                      .canActivate = true};
    if (!target) {
        if (stagedName.starts_with('.')) {
            adopted.id = freshUUID(services);
            adopted.baseURL = petsDirectory / adopted.id;
            if (int error = renameNoReplace(services, stagedDirectory, adopted.baseURL);
                error != 0) {
                throwRenameError(error, stagedDirectory, adopted.baseURL);
            }
            syncDirectory(petsDirectory);
            reached(services, PetAdoptionStep::renamedIntoPlace);
        } else {
            adopted.id = stagedName;
            adopted.baseURL = stagedDirectory;
        }
        return adopted;
    }

    // Replacing a pet under a custom action would mix the two changes. An update already holds
    // the pet (account jobs run one at a time, so a held update claim is the caller's own); a
    // first install takes the same claim here.
    PetMutationGate::Claim claim;
    if (services.gate && !services.gate->isPetLinkUpdating(target->id)) {
        claim = services.gate->claimPetLinkUpdate(target->id);
        if (!claim) {
            throw PetAdoptionBusyError(target->name);
        }
    }
    const std::shared_ptr<void> held =
        services.holdReplacedPet ? services.holdReplacedPet(*target) : nullptr;
    replace(petsDirectory, stagedDirectory, target->baseURL, target->id, services);
    adopted.id = target->id;
    adopted.baseURL = target->baseURL;
    return adopted;
}

} // namespace velvo
