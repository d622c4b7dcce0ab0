/*
 * Keeps the device credential in the secret store and carries a credential file over into it. load
 * asks the store first and turns to the file only when the store gives nothing usable. save and
 * clear act on both places, because a leftover file could bring an earlier credential back at a
 * later load.
 */
#include "account_link/pet_link_device_store.h"

#include "account_link/pet_link_json.h"
#include "platform/files.h"
#include "platform/log.h"

namespace velvo {

namespace {

void removeFile(const std::optional<std::filesystem::path>& file) {
    if (file) {
        std::error_code ignored;
        std::filesystem::remove(*file, ignored);
    }
}

} // namespace

std::optional<PetLinkDevice>
PetLinkDeviceStore::load(const std::optional<std::filesystem::path>& fallbackFile) const {
    if (auto value = secrets_.findValue()) {
        if (auto device = decodePetLinkRecord<PetLinkDevice>(*value)) {
            return device;
        }
    }
    if (!fallbackFile) {
        return std::nullopt;
    }
    auto text = platform::readRegularFile(*fallbackFile, petLinkCredentialFileMaximumBytes);
    if (!text) {
        return std::nullopt;
    }
    auto device = decodePetLinkRecord<PetLinkDevice>(*text);
    if (!device) {
        return std::nullopt;
    }
    // Move it into the credential store; the file goes only once the store gives it back.
    secrets_.deleteValues();
    if (secrets_.addValue(device->encoded())) {
        auto stored = secrets_.findValue();
        // The item is read back and compared because until then the file may be the only copy. If
        // the store gives back anything else, the file stays and a later load can try the move
        // again.
        if (stored && decodePetLinkRecord<PetLinkDevice>(*stored) == device) {
            removeFile(fallbackFile);
            platform::systemLog(
                "moved the device credential from device-credential.json into the keyring");
        }
    }
    return device;
}

void PetLinkDeviceStore::save(const PetLinkDevice& device,
                              const std::optional<std::filesystem::path>& fallbackFile) {
    std::string value;
    // Encoding comes before the deletions, so a failure here still finds the old item and file in
    // place.
    try {
        value = device.encoded();
    } catch (const std::exception&) {
        return; // text that is not UTF-8 cannot be encoded; nothing changes
    }
    secrets_.deleteValues();
    secrets_.addValue(value);
    removeFile(fallbackFile);
}

void PetLinkDeviceStore::clear(const std::optional<std::filesystem::path>& fallbackFile) {
    secrets_.deleteValues();
    removeFile(fallbackFile);
}

} // namespace velvo
