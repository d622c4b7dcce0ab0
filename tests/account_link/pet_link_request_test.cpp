#include "account_link/pet_link_request.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace velvo {
namespace {

const PetLinkDevice device{"dev-1", "s3cret"};

PetLinkError thrownBy(const std::function<void()>& call) {
    try {
        call();
    } catch (const PetLinkError& error) {
        return error;
    }
    ADD_FAILURE() << "nothing was thrown";
    return PetLinkError::contentMismatch();
}

TEST(PetLinkRequest, TakesOnlySchemeHostAndPortOfTheBase) {
    struct Case {
        std::string base;
        std::string url;
    } cases[] = {
        {"https://example.com", "https://example.com/api/client/collections"},
        {"https://example.com/some/path?query=1#fragment",
         "https://example.com/api/client/collections"},
        {"HTTPS://Example.com:8443", "https://example.com:8443/api/client/collections"},
        {"https://user:password@example.com", "https://example.com/api/client/collections"},
        {"http://127.0.0.1:5000/x", "http://127.0.0.1:5000/api/client/collections"},
    };
    for (const auto& c : cases) {
        auto request =
            petLinkRequest(c.base, "/api/client/collections", "GET", std::nullopt, std::nullopt);
        EXPECT_EQ(request.url, c.url) << c.base;
        EXPECT_EQ(request.method, "GET");
    }
}

TEST(PetLinkRequest, RefusesUnusableBasesAndPathsBeforeSending) {
    for (const char* base :
         {"ftp://example.com", "http://example.com", "https://", "not a url", ""}) {
        EXPECT_EQ(thrownBy([&] {
                      petLinkRequest(base, "/api/client/pair", "POST", std::nullopt, std::nullopt);
                  }).kind(),
                  PetLinkError::Case::malformedResponse)
            << base;
    }
    for (const char* path : {"/api/other", "api/client/pair", "/api/client", ""}) {
        EXPECT_EQ(thrownBy([&] {
                      petLinkRequest("https://example.com", path, "GET", std::nullopt,
                                     std::nullopt);
                  }).kind(),
                  PetLinkError::Case::malformedResponse)
            << path;
    }
}

TEST(PetLinkRequest, IdentifiesTheClientHonestly) {
    EXPECT_EQ(petLinkAppVersion(), VELVO_VERSION);
    auto request = petLinkRequest("https://example.com", "/api/client/collections", "GET",
                                  std::nullopt, std::nullopt);
    EXPECT_EQ(request.header("User-Agent"), "Velvo/" VELVO_VERSION " (Linux)");
    EXPECT_FALSE(request.header("Authorization"));
}

TEST(PetLinkRequest, TimeLimitsAreThoseOfTheServiceProtocol) {
    auto request = petLinkRequest("https://example.com", "/api/client/collections", "GET",
                                  std::nullopt, std::nullopt);
    EXPECT_EQ(request.timeout, std::chrono::seconds(30));
    const PetLinkTransferLimits limits;
    EXPECT_EQ(limits.overallTimeout, std::chrono::seconds(600));
    EXPECT_EQ(limits.pollInterval, std::chrono::milliseconds(120));
    EXPECT_EQ(petLinkSmallReplyMaximumBytes, 4'194'304);
    EXPECT_EQ(petLinkIndexReplyMaximumBytes, 33'554'432);
    EXPECT_EQ(petLinkDownloadMaximumBytes, 536'870'912);
    EXPECT_EQ(petLinkKeptErrorBodyBytes, 65'536);
}

TEST(PetLinkRequest, CredentialGoesOnlyToThePairedBase) {
    auto request = petLinkRequest("https://example.com/", "/api/client/collections", "GET", device,
                                  "https://example.com");
    EXPECT_EQ(request.header("Authorization"), "Bearer dev-1.s3cret");
    request = petLinkRequest("https://example.com:443", "/api/client/collections", "GET", device,
                             "https://EXAMPLE.com/");
    EXPECT_EQ(request.header("Authorization"), "Bearer dev-1.s3cret");

    for (std::optional<std::string> paired :
         {std::optional<std::string>{}, std::optional<std::string>{"https://other.example.com"},
          std::optional<std::string>{"https://example.com:8443"},
          std::optional<std::string>{"ftp://example.com"}}) {
        auto error = thrownBy([&] {
            petLinkRequest("https://example.com", "/api/client/collections", "GET", device, paired);
        });
        EXPECT_EQ(error.kind(), PetLinkError::Case::credentialWithheld) << paired.value_or("none");
        EXPECT_TRUE(error.isCredentialWithheld());
    }
}

TEST(PetLinkRequest, PairingRequestCarriesTheCodeAndOnlyItsOwnBasesCredential) {
    auto request =
        petLinkPairRequest("https://example.com", "ABCD2345", std::nullopt, std::nullopt);
    EXPECT_EQ(request.url, "https://example.com/api/client/pair");
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.header("Content-Type"), "application/json");
    EXPECT_FALSE(request.header("Authorization"));
    EXPECT_EQ(nlohmann::json::parse(request.body),
              (nlohmann::json{
                  {"code", "ABCD-2345"}, {"platform", "linux"}, {"appVersion", VELVO_VERSION}}));

    request = petLinkPairRequest("https://example.com", "ABCD2345", device, "https://example.com");
    EXPECT_EQ(nlohmann::json::parse(request.body)["device"],
              (nlohmann::json{{"id", "dev-1"}, {"secret", "s3cret"}}));
    EXPECT_FALSE(request.header("Authorization"));

    // Pairing against another base than the paired one does not hand it this base's credential.
    request =
        petLinkPairRequest("https://new.example.com", "ABCD2345", device, "https://example.com");
    EXPECT_FALSE(nlohmann::json::parse(request.body).contains("device"));
    request = petLinkPairRequest("https://example.com", "ABCD2345", device, std::nullopt);
    EXPECT_FALSE(nlohmann::json::parse(request.body).contains("device"));
}

TEST(PetLinkRequest, CredentialGoesOnlyToTheBaseThatIssuedIt) {
    const PetLinkDevice issued{
        .id = "dev-1", .secret = "s3cret", .serverBase = "https://example.com"};
    // Its own base, whatever the paired base says (cleared after the service forgot the device).
    for (std::optional<std::string> paired :
         {std::optional<std::string>{}, std::optional<std::string>{"https://other.example.com"}}) {
        auto request =
            petLinkRequest("https://example.com", "/api/client/collections", "GET", issued, paired);
        EXPECT_EQ(request.header("Authorization"), "Bearer dev-1.s3cret");
        // Pairing there again re-attaches this device.
        auto pair = petLinkPairRequest("https://example.com", "ABCD2345", issued, paired);
        EXPECT_EQ(nlohmann::json::parse(pair.body)["device"],
                  (nlohmann::json{{"id", "dev-1"}, {"secret", "s3cret"}}));
    }
    // No other base, even the paired one.
    auto error = thrownBy([&] {
        petLinkRequest("https://other.example.com", "/api/client/collections", "GET", issued,
                       "https://other.example.com");
    });
    EXPECT_TRUE(error.isCredentialWithheld());
    auto pair = petLinkPairRequest("https://other.example.com", "ABCD2345", issued,
                                   "https://other.example.com");
    EXPECT_FALSE(nlohmann::json::parse(pair.body).contains("device"));
}

TEST(PetLinkRequest, TestOutputHidesTheCredential) {
    auto request = petLinkRequest("https://example.com", "/api/client/collections", "GET", device,
                                  "https://example.com");
    auto printed = ::testing::PrintToString(request);
    EXPECT_EQ(printed.find("s3cret"), std::string::npos);
    auto pair =
        petLinkPairRequest("https://example.com", "ABCD2345", device, "https://example.com");
    EXPECT_EQ(::testing::PrintToString(pair).find("s3cret"), std::string::npos);
}

TEST(PetLinkRequest, StatusMapping) {
    using C = PetLinkError::Case;
    struct Case {
        int status;
        std::optional<std::string> body;
        C kind;
        int payload = 0;
    } cases[] = {
        {401, std::nullopt, C::deviceInvalid},
        {403, R"({"error":"pet_forbidden"})", C::petForbidden},
        {403, R"({"error":"device_unpaired"})", C::deviceUnpaired},
        {403, R"({"error":7})", C::deviceUnpaired},
        {403, R"(["pet_forbidden"])", C::deviceUnpaired},
        {403, "not json", C::deviceUnpaired},
        {403, std::nullopt, C::deviceUnpaired},
        {404, std::nullopt, C::petUnavailable},
        {409, std::nullopt, C::petUnavailable},
        {404, R"({"error":"pet_forbidden"})", C::petUnavailable},
        {410, std::nullopt, C::serverUnavailable, 410},
        {500, std::nullopt, C::serverUnavailable, 500},
        {302, std::nullopt, C::serverUnavailable, 302},
    };
    for (const auto& c : cases) {
        PetLinkResponse response;
        response.statusCode = c.status;
        auto error = petLinkError(response, c.body);
        EXPECT_EQ(error.kind(), c.kind) << c.status << " " << c.body.value_or("");
        EXPECT_EQ(error.statusCode(), c.payload) << c.status;
    }

    struct PairCase {
        int status;
        C kind;
    } pairCases[] = {{401, C::deviceInvalid},     {404, C::pairInvalid},
                     {409, C::pairUsed},          {410, C::pairExpired},
                     {403, C::serverUnavailable}, {500, C::serverUnavailable}};
    for (const auto& c : pairCases) {
        EXPECT_EQ(petLinkPairError(c.status).kind(), c.kind) << c.status;
    }
}

} // namespace
} // namespace velvo
