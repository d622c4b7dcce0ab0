#pragma once

#include "library/pet_mutation_gate.h"
#include "library/pet_record.h"
#include "pet/pet_manifest.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace velvo {

// The steps of putting a staged pet in place, reported to `PetAdoptionServices::afterStep` so
// that tests can stop the process between any two of them.
enum class PetAdoptionStep {
    // A new pet: the staged directory was renamed to its new id.
    renamedIntoPlace,
    // A replacement: the note naming the replaced pet was written.
    wroteReplacementNote,
    // The two folders were exchanged in one step: the new pet is in place, the old one aside.
    exchanged,
    // Where the file system cannot exchange: the old pet was moved aside...
    movedTargetAside,
    // ...and the staged pet moved into its place.
    movedStagedIntoPlace,
    // The old pet was renamed to its backup name (after an exchange).
    namedBackup,
    // The backup and its note are gone.
    removedBackup,
};

// How a rename is asked for: `noReplace` refuses an existing destination, `exchange` swaps two
// existing entries atomically.
enum class PetAdoptionRename { noReplace, exchange };

// Renames `from` to `to`; 0 or an errno value. EINVAL for a mode the file system cannot do.
using PetAdoptionRenameFunction = std::function<int(
    const std::filesystem::path& from, const std::filesystem::path& to, PetAdoptionRename mode)>;

// renameat2 with the matching flag.
int systemAdoptionRename(const std::filesystem::path& from, const std::filesystem::path& to,
                         PetAdoptionRename mode);

// A pet that a first install would replace stayed busy with a custom action past the gate's wait.
class PetAdoptionBusyError : public std::runtime_error {
public:
    explicit PetAdoptionBusyError(const std::string& petName);
};

struct PetAdoptionServices {
    std::optional<std::filesystem::path> petsDirectory;
    // Full validation with decoding and the schema-version rule; throws PetPackImportError.
    std::function<PetManifest(const std::filesystem::path&)> validate;
    // The library scan.
    std::function<std::vector<PetRecord>()> availablePets;
    // The current pet's id, read when a legacy name matches several pets.
    std::function<std::optional<std::string>()> activePetID;
    // Holds a replaced pet against custom actions; none: no gate is used.
    PetMutationGate* gate = nullptr;
    // The library cache lock: held while the folders are renamed, so that a scan never mistakes a
    // replacement in progress for an interrupted one.
    std::mutex* libraryLock = nullptr;
    // Called once the pet to be replaced is known and claimed in the gate, before anything moves:
    // may take more of the pet's locks (kept until the adoption returns) or refuse the
    // replacement by throwing. None: nothing more is held.
    std::function<std::shared_ptr<void>(const PetRecord& replaced)> holdReplacedPet;
    PetAdoptionRenameFunction rename = systemAdoptionRename;
    // A fresh lower-case UUID; none: a random one.
    std::function<std::string()> makeUUID;
    std::function<void(PetAdoptionStep)> afterStep;
};

// The installed pet that a staged pack replaces, if any, by the fixed order of rules: the preferred
// id alone when given; else (with a character id) the first pet of that character id, the current
// pet among legacy pets of the same name, or the only such legacy pet.
std::optional<PetRecord> adoptionTarget(const std::vector<PetRecord>& library,
                                        const std::string& stagedName,
                                        const std::optional<std::string>& preferredTargetID,
                                        const std::string& stagedDisplayName,
                                        const std::optional<std::string>& stagedCharacterID,
                                        const std::optional<std::string>& activePetID);

// Validates the staged pet fully and installs it, as a new pet or in the place of the pet it
// replaces (which keeps its id and location). Throws PetPackImportError (libraryUnavailable or the
// validation's), std::system_error of a failed rename, or PetAdoptionBusyError; the library is then
// as it was and the staged directory where it was.
PetRecord adoptStagedPetDirectory(const std::filesystem::path& stagedDirectory,
                                  const std::optional<std::string>& preferredTargetID,
                                  const PetAdoptionServices& services);

} // namespace velvo
