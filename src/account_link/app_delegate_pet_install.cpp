// The first install of an account pet: its whole archive, checked, unpacked beside the library,
// verified against the content hash the service announced, adopted and linked. Blocking; runs on
// the account queue.
#include "account_link/pet_link_text_rules.h"
#include "app/app_delegate.h"
#include "library/pet_pack_import_error.h"
#include "platform/files.h"

#include <QUuid>
#include <algorithm>
#include <sys/stat.h>

namespace velvo {

namespace {

namespace fs = std::filesystem;

std::string lowerCaseUUID() {
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toLower().toStdString();
}

// Accepts exactly 64 characters, each of them in petLinkHexCharacters. A missing header fails at
// the first test, so installPet may dereference the value once this has returned true.
bool isAnnouncedContentHash(const std::optional<std::string>& value) {
    return value && value->size() == 64 && std::all_of(value->begin(), value->end(), [](char c) {
               return petLinkHexCharacters.find(c) != std::string_view::npos;
           });
}

// The error_code overload keeps a failed removal from throwing, which would otherwise replace the
// exception that installPet is about to rethrow.
void removeQuietly(const fs::path& path) {
    std::error_code ignored;
    fs::remove_all(path, ignored);
}

} // namespace

// Works on a copy, so the cancellation of this delegate is attached without changing the common
// limits. Pairing and the archive download both take their limits from here.
PetLinkTransferLimits AppDelegate::petLinkJobLimits() const {
    PetLinkTransferLimits limits = petLinkTransferLimits;
    limits.cancellation = petLinkCancellation;
    return limits;
}

PetRecord AppDelegate::installPet(const std::string& petId, const std::string& serverBase,
                                  const PetLinkDownloadProgress& progress) {
    const std::optional<fs::path> pets = petsDirectoryURL();
    if (!pets) {
        throw PetPackImportError::libraryUnavailable();
    }
    // The id becomes part of the request path below, so it is checked before any request is built
    // or folder created.
    if (!isPetLinkIdentifier(petId)) {
        throw PetLinkError::malformedResponse("pet id outside the identifier rule");
    }
    // Loaded once for the whole job: the credential carries the base it may be sent to.
    const std::optional<PetLinkDevice> device = loadPetLinkDevice();
    if (!device) {
        throw PetLinkError::deviceUnpaired();
    }
    fs::create_directories(*pets);

    // The archive lives in a folder only this user can enter; the folder goes on every way out.
    platform::PrivateTemporaryDirectory archiveFolder("velvo-link-");
    const fs::path archive = archiveFolder.path() / ("velvo-link-" + lowerCaseUUID() + ".petpack");

    PetLinkRequest request = petLinkRequest(
        serverBase, std::string(petLinkClientPathPrefix) + "pets/" + petId + "/archive", "GET",
        device);
    request.timeout = petLinkIdleLimit;
    PetLinkDownloadOptions options;
    options.limits = petLinkJobLimits();
    const PetLinkDownloadResult download =
        velvo::petLinkDownload(request, archive, petLinkDownloadMaximumBytes, progress, options);
    if (download.response.statusCode != 200) {
        throw petLinkError(download.response, download.errorBody);
    }
    // The hash is checked before unpacking: without a usable one there is nothing to compare the
    // files with, and the job can stop while the pets directory holds no staging folder.
    const std::optional<std::string> announced = download.response.header("X-Content-Hash");
    if (!isAnnouncedContentHash(announced)) {
        throw PetLinkError::missingContentHash();
    }
    // Runs while the archive is still the only thing on disk, so a refusal here leaves no staging
    // folder to remove.
    preflightPetPack(archive);

    const fs::path staging = *pets / (".link-" + lowerCaseUUID());
    // mkdir fails if the name already exists, so the archive is never unpacked over an existing
    // folder's contents.
    if (::mkdir(staging.c_str(), 0755) != 0) {
        throw std::system_error(errno, std::generic_category(), "cannot create the staging folder");
    }
    // From here on the staging folder exists, so an exception from any step down to saving the
    // link has to pass through the catch block that removes it.
    try {
        extractPetPack(archive, staging);
        const std::vector<PetLinkFileIndexEntry> index = petLinkFileIndex(staging);
        // The comparison covers the index of the unpacked files, not the bytes of the archive, so
        // it also notices a file that changed or went missing during extraction.
        if (petLinkContentHash(index) != *announced) {
            throw PetLinkError::contentMismatch();
        }
        std::optional<std::string> preferredTarget;
        {
            // The lock covers only the lookup; this block ends before the adoption starts, so
            // other users of the link state do not wait for it.
            std::lock_guard lock(petLinkStateLock);
            const PetLinkStore store = readPetLinkStoreLocked();
            const auto link =
                std::find_if(store.links.begin(), store.links.end(),
                             [&](const PetLinkState& state) { return state.petId == petId; });
            // A pet id that was linked before offers its old local folder as the adoption target.
            // Without a link the target stays empty.
            if (link != store.links.end()) {
                preferredTarget = link->localDirId;
            }
        }
        PetAdoptionServices services = petAdoptionServices();
        services.holdReplacedPet = [this](const PetRecord& replaced) {
            return holdPetForFirstInstall(replaced);
        };
        const std::map<std::string, std::string> files = petLinkFileMap(index);
        PetRecord adopted = velvo::adoptStagedPetDirectory(staging, preferredTarget, services);
        // Saved only after adoption, which supplies the local id. If adoption throws, this
        // function has not touched the earlier link.
        savePetLinkState({.petId = petId,
                          .serverBase = serverBase,
                          .localDirId = adopted.id,
                          .contentHash = *announced,
                          .files = files});
        return adopted;
    } catch (...) {
        removeQuietly(staging);
        throw;
    }
}

} // namespace velvo
