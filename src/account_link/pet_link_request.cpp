/*
 * Builds the requests of the account link and maps HTTP replies to PetLinkError. petLinkRequest
 * checks the path, normalises the service base and decides whether the device credential may go to
 * that origin. petLinkPairRequest builds on it but carries the device in the JSON body instead of
 * a header. After a transfer, petLinkEndpointError picks the pairing table or the general one, and
 * returns nothing when the status is a success for that endpoint.
 */
#include "account_link/pet_link_request.h"

#include "account_link/pet_link_constants.h"
#include "account_link/pet_link_server_base.h"
#include "account_link/pet_pair_input.h"

#include <QString>
#include <QUrl>
#include <nlohmann/json.hpp>

#ifndef VELVO_VERSION
// Lets the file compile when the build defines no version; petLinkAppVersion then reports "0".
#define VELVO_VERSION ""
#endif

namespace velvo {

std::string petLinkAppVersion() {
    std::string version = VELVO_VERSION;
    return version.empty() ? std::string("0") : version;
}

std::string petLinkUserAgent() {
    return "Velvo/" + petLinkAppVersion() + " (Linux)";
}

std::optional<std::string>
petLinkCredentialBase(const PetLinkDevice& device,
                      const std::optional<std::string>& pairedServerBase) {
    // The base recorded with the device wins, and the paired base is the fallback. With neither,
    // the result is empty and petLinkRequest refuses to attach the credential.
    return device.serverBase ? device.serverBase : pairedServerBase;
}

PetLinkRequest petLinkRequest(std::string_view serverBase, std::string_view path,
                              std::string_view method, const std::optional<PetLinkDevice>& device,
                              const std::optional<std::string>& pairedServerBase) {
    if (!path.starts_with(petLinkClientPathPrefix)) {
        throw PetLinkError::malformedResponse("path outside the client prefix");
    }
    // The normalised origin drops any user, password, path, query and fragment of the base and
    // holds the scheme rule (http only on loopback).
    auto origin = normalizedPetLinkServerBase(serverBase);
    if (!origin) {
        throw PetLinkError::malformedResponse("unusable service base");
    }
    QUrl url(QString::fromStdString(*origin), QUrl::StrictMode);
    // Strict mode makes Qt mark a malformed path as invalid instead of repairing it, which the
    // check below relies on.
    url.setPath(QString::fromUtf8(path.data(), static_cast<qsizetype>(path.size())),
                QUrl::StrictMode);
    if (!url.isValid()) {
        throw PetLinkError::malformedResponse("unusable request path");
    }
    if (device) {
        const auto credentialBase = petLinkCredentialBase(*device, pairedServerBase);
        // An unknown credential base counts as a different origin. Throwing here, before the
        // request exists, keeps the Authorization header below from being set for the wrong
        // service.
        if (!(credentialBase && isSamePetLinkOrigin(*origin, *credentialBase))) {
            throw PetLinkError::credentialWithheld();
        }
    }

    PetLinkRequest request;
    request.url = url.toString(QUrl::FullyEncoded).toStdString();
    request.method = std::string(method);
    request.timeout = petLinkRequestTimeout;
    request.setHeader("User-Agent", petLinkUserAgent());
    if (device) {
        request.setHeader("Authorization", device->bearerAuthorization());
    }
    return request;
}

PetLinkRequest petLinkPairRequest(std::string_view serverBase, std::string_view canonicalCode,
                                  const std::optional<PetLinkDevice>& device,
                                  const std::optional<std::string>& pairedServerBase) {
    std::string path = std::string(petLinkClientPathPrefix) + "pair";
    // No device is passed, so the request has no Authorization header and a device paired with
    // another service does not raise credentialWithheld. Pairing with a new base stays possible.
    PetLinkRequest request = petLinkRequest(serverBase, path, "POST", std::nullopt, std::nullopt);
    request.setHeader("Content-Type", "application/json");

    nlohmann::ordered_json body;
    body["code"] = petPairCodeForRequest(canonicalCode);
    body["platform"] = "linux";
    body["appVersion"] = petLinkAppVersion();
    const auto credentialBase =
        device ? petLinkCredentialBase(*device, pairedServerBase) : std::nullopt;
    // A credential from another origin is left out without an error, and the pairing goes ahead as
    // if this machine had none.
    if (device && credentialBase && isSamePetLinkOrigin(serverBase, *credentialBase)) {
        nlohmann::ordered_json deviceObject;
        deviceObject["id"] = device->id;
        deviceObject["secret"] = device->secret;
        body["device"] = std::move(deviceObject);
    }
    try {
        // dump() throws when a string is not valid UTF-8.
        request.body = body.dump();
    } catch (const nlohmann::json::exception&) {
        throw PetLinkError::malformedResponse("pairing body not encodable");
    }
    return request;
}

PetLinkError petLinkError(const PetLinkResponse& response, const std::optional<std::string>& body) {
    std::optional<std::string> code;
    if (body) {
        // With exceptions switched off, a body that is not JSON yields a discarded value, which is
        // no object. An HTML error page thus leaves the code empty and the status decides alone.
        auto parsed = nlohmann::json::parse(*body, nullptr, false);
        if (parsed.is_object()) {
            auto error = parsed.find("error");
            if (error != parsed.end() && error->is_string()) {
                code = error->get<std::string>();
            }
        }
    }
    switch (response.statusCode) {
    case 401:
        return PetLinkError::deviceInvalid();
    case 403:
        // An empty optional never equals the string, so a 403 without a readable code becomes
        // deviceUnpaired.
        return code == "pet_forbidden" ? PetLinkError::petForbidden()
                                       : PetLinkError::deviceUnpaired();
    case 404:
    case 409:
        return PetLinkError::petUnavailable();
    default:
        // Whatever is not listed, a 500 as much as an unexpected 302, carries its number into the
        // message.
        return PetLinkError::serverUnavailable(response.statusCode);
    }
}

// Pairing needs its own table because the same status means something else here: 404 and 409
// concern the pairing code, while petLinkError reads both as an unavailable pet.
PetLinkError petLinkPairError(int status) {
    switch (status) {
    case 401:
        return PetLinkError::deviceInvalid();
    case 404:
        return PetLinkError::pairInvalid();
    case 409:
        return PetLinkError::pairUsed();
    case 410:
        return PetLinkError::pairExpired();
    default:
        return PetLinkError::serverUnavailable(status);
    }
}

std::optional<PetLinkError> petLinkEndpointError(PetLinkEndpoint endpoint,
                                                 const PetLinkResponse& response,
                                                 const std::optional<std::string>& body) {
    const int status = response.statusCode;
    // 304 is a success for the index alone; on a blob it ends as serverUnavailable(304).
    if (status == 200 || (endpoint == PetLinkEndpoint::index && status == 304)) {
        return std::nullopt;
    }
    if (endpoint == PetLinkEndpoint::pair) {
        return petLinkPairError(status);
    }
    // The general table would turn this 404 into petUnavailable. Other blob failures still go
    // through that table.
    if (endpoint == PetLinkEndpoint::blob && status == 404) {
        return PetLinkError::contentMismatch();
    }
    return petLinkError(response, body);
}

} // namespace velvo
