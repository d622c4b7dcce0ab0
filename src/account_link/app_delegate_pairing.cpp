// Pairing this device with the account: the request, then what its reply means for the stored
// credential and the paired base.
#include "account_link/pet_link_json.h"
#include "app/app_delegate.h"

namespace velvo {

PetLinkPairResponse AppDelegate::pairDevice(const std::string& code,
                                            const std::string& serverBase) {
    const auto fallback = petLinkCredentialFallbackURL();
    PetLinkDeviceStore devices = petLinkDeviceStore();
    const std::optional<PetLinkDevice> stored = loadPetLinkDevice();
    // The credential already stored, if there is one, is passed into the request, so pairing again
    // starts from the device's present identity.
    PetLinkRequest request = petLinkPairRequest(serverBase, code, stored, std::nullopt);
    request.timeout = petLinkIdleLimit;
    const PetLinkDataResult reply =
        velvo::petLinkData(request, petLinkSmallReplyMaximumBytes, petLinkJobLimits());
    // Handled ahead of the general error mapping, because this status must also forget the
    // credential and the paired base; petLinkEndpointError is given only the reply and no store.
    if (reply.response.statusCode == 401) {
        devices.clear(fallback);
        savePairedServerBase(std::nullopt);
        throw PetLinkError::deviceInvalid();
    }
    if (auto error = petLinkEndpointError(PetLinkEndpoint::pair, reply.response, reply.body)) {
        throw *error;
    }
    const auto decoded = decodePetLinkRecord<PetLinkPairResponse>(reply.body);
    if (!decoded || decoded->device.id.empty()) {
        throw PetLinkError::malformedResponse("pairing reply not usable");
    }
    // The secret is optional in the reply. When it is absent or empty nothing is saved, and the
    // load below decides whether an earlier credential is there to carry the pairing.
    if (decoded->device.secret && !decoded->device.secret->empty()) {
        devices.save(
            {.id = decoded->device.id, .secret = *decoded->device.secret, .serverBase = serverBase},
            fallback);
    }
    if (!devices.load(fallback)) {
        throw PetLinkError::malformedResponse("no credential after pairing");
    }
    // Recorded last, so a throw from the checks after the 401 branch leaves the previously paired
    // base as it was.
    savePairedServerBase(serverBase);
    return *decoded;
}

} // namespace velvo
