#include "account_link/pet_link_server_base.h"
#include "account_link/pet_pair_input.h"
#include "support/row_names.h"

#include <cstdlib>
#include <gtest/gtest.h>

namespace velvo {
namespace {

struct PairCodeCase {
    std::string input;
    std::optional<std::string> code;
};

void PrintTo(const PairCodeCase& c, std::ostream* os) {
    *os << '"' << c.input << '"';
}

const PairCodeCase pairCodeCases[] = {
    {"ABCD2345", "ABCD2345"},
    {"abcd-2345", "ABCD2345"},
    {"  ABCD 2345  ", "ABCD2345"},
    {"A B C D 2 3 4 5", "ABCD2345"},
    {"AB-CD-23-45", "ABCD2345"},
    {"ABCD\t2345", "ABCD2345"},
    {"ABCD\n2345", "ABCD2345"},
    {"ABCD\r\n2345", "ABCD2345"},
    {"ABCD\xc2\xa0"
     "2345",
     "ABCD2345"}, // no-break space
    {"ABCD\xe3\x80\x80"
     "2345",
     "ABCD2345"}, // ideographic space
    {"abcd\xe2\x80\x94"
     "2345",
     std::nullopt},             // an em dash is not "-"
    {"ABCD2340", std::nullopt}, // 0 is not in the alphabet
    {"ABCD2341", std::nullopt},
    {"ABCI2345", std::nullopt},
    {"ABCL2345", std::nullopt},
    {"ABCO2345", std::nullopt},
    {"ABCU2345", std::nullopt},
    {"ABCD_2345", std::nullopt},
    {"ABCD234", std::nullopt},   // 7 symbols
    {"ABCD23456", std::nullopt}, // 9 symbols
    {"", std::nullopt},
    {"\xef\xbd\x81"
     "BCD2345",
     std::nullopt}, // a full-width letter upper-cases to no alphabet symbol
};

class PetPairCodeNormalizing : public ::testing::TestWithParam<PairCodeCase> {};

TEST_P(PetPairCodeNormalizing, NormalizesTypedAndPastedForms) {
    EXPECT_EQ(normalizedPetPairCode(GetParam().input), GetParam().code) << GetParam().input;
}

INSTANTIATE_TEST_SUITE_P(Inputs, PetPairCodeNormalizing, ::testing::ValuesIn(pairCodeCases),
                         testing::RowNamedBy<&PairCodeCase::input>());

TEST(PetPairCode, UpperCasesWithFullUnicodeMappingBeforeTheScan) {
    // "ß" upper-cases to "SS": two symbols of the alphabet.
    EXPECT_EQ(normalizedPetPairCode("\xc3\x9f"
                                    "ABC234"),
              "SSABC234");
}

struct PairIntentCase {
    std::string input;
    std::optional<PetPairIntent> intent;
};

void PrintTo(const PairIntentCase& c, std::ostream* os) {
    *os << '"' << c.input << '"';
}

const PairIntentCase pairIntentCases[] = {
    {"abcd-2345", PetPairIntent{.code = "ABCD2345", .targetPetId = std::nullopt}},
    {"  \n", std::nullopt},
    {"quillet://pair/ABCD-2345", PetPairIntent{.code = "ABCD2345", .targetPetId = std::nullopt}},
    {"quillet://pair/abcd2345?pet=mochi",
     PetPairIntent{.code = "ABCD2345", .targetPetId = "mochi"}},
    {"QUILLET://PAIR/abcd-2345?pet=Mochi_1",
     PetPairIntent{.code = "ABCD2345", .targetPetId = "Mochi_1"}},
    {"quillet://pair/ABCD-2345/", PetPairIntent{.code = "ABCD2345", .targetPetId = std::nullopt}},
    {"  quillet://pair/ABCD-2345?pet=p1  ", PetPairIntent{.code = "ABCD2345", .targetPetId = "p1"}},
    {"quillet://pair/extra/ABCD-2345",
     PetPairIntent{.code = "ABCD2345", .targetPetId = std::nullopt}},
    {"quillet://pair/ABCD%2D2345", PetPairIntent{.code = "ABCD2345", .targetPetId = std::nullopt}},
    {"quillet://pair/ABCD%2d2345?pet=p1", PetPairIntent{.code = "ABCD2345", .targetPetId = "p1"}},
    {"quillet://pair/ABCD%202345", PetPairIntent{.code = "ABCD2345", .targetPetId = std::nullopt}},
    {"quillet://pair/ABCD-2345?pet=first&pet=second",
     PetPairIntent{.code = "ABCD2345", .targetPetId = "first"}},
    {"quillet://pair/ABCD-2345?pet=",
     PetPairIntent{.code = "ABCD2345", .targetPetId = std::nullopt}},
    {"quillet://pair/ABCD-2345?pet",
     PetPairIntent{.code = "ABCD2345", .targetPetId = std::nullopt}},
    {"quillet://pair/ABCD-2345?pet=a.b",
     PetPairIntent{.code = "ABCD2345", .targetPetId = std::nullopt}},
    {"quillet://pair/ABCD-2345?pet=" + std::string(129, 'p'),
     PetPairIntent{.code = "ABCD2345", .targetPetId = std::nullopt}},
    {"quillet://pair/ABCD-2345?Pet=p1",
     PetPairIntent{.code = "ABCD2345", .targetPetId = std::nullopt}},
    {"quillet://pair/ABCD-2345?pet=p%31", PetPairIntent{.code = "ABCD2345", .targetPetId = "p1"}},
    {"quillet://pair/ABCD-2345?pet=a%2Fb",
     PetPairIntent{.code = "ABCD2345", .targetPetId = std::nullopt}},
    {"quillet://pair?code=ABCD2345", std::nullopt},
    {"quillet://pair/", std::nullopt},
    {"quillet://other/ABCD-2345", std::nullopt},
    {"quillet:///ABCD-2345", std::nullopt},
    {"quillet://pair/ABCD-234", std::nullopt},
    {"quillet://pair/ABCD-2340", std::nullopt},
    {"quillet://pair/AB CD2345", std::nullopt}, // not a URL
    {"quillet://pair/ABCD%zz2345", std::nullopt},
    {"https://pair/ABCD-2345", std::nullopt}, // not the link scheme, and not a bare code
};

class PetPairIntentParsing : public ::testing::TestWithParam<PairIntentCase> {};

TEST_P(PetPairIntentParsing, ParsesCodesAndLinks) {
    EXPECT_EQ(parsePetPairIntent(GetParam().input), GetParam().intent) << GetParam().input;
}

INSTANTIATE_TEST_SUITE_P(Inputs, PetPairIntentParsing, ::testing::ValuesIn(pairIntentCases),
                         testing::RowNamedBy<&PairIntentCase::input>());

TEST(PetPairIntent, CodeTravelsInTwoGroups) {
    EXPECT_EQ(petPairCodeForRequest("ABCD2345"), "ABCD-2345");
}

TEST(PetLinkServerBase, Normalizes) {
    struct Case {
        std::string input;
        std::optional<std::string> base;
    } cases[] = {
        {"https://example.com", "https://example.com"},
        {"HTTPS://user:pass@example.com:8443/some/path?query=1#fragment",
         "https://example.com:8443"},
        {"  https://example.com/  \n", "https://example.com"},
        {"https://Example.COM", "https://example.com"}, // host names compare without case
        {"http://127.0.0.1:8080/api", "http://127.0.0.1:8080"},
        {"http://localhost:3000", "http://localhost:3000"},
        {"http://[::1]:9000/x", "http://[::1]:9000"},
        {"http://127.8.9.10", "http://127.8.9.10"},
        {"https://[2001:db8::1]:443", "https://[2001:db8::1]:443"},
        // http only where the credential cannot leave the machine.
        {"http://example.com", std::nullopt},
        {"http://192.168.1.10:8080", std::nullopt},
        {"http://localhost.example.com", std::nullopt},
        {"ftp://example.com", std::nullopt},
        {"https:///path-only", std::nullopt},
        {"https://", std::nullopt},
        {"example.com", std::nullopt},
        {"   ", std::nullopt},
        {"", std::nullopt},
        {"https://exa mple.com", std::nullopt},
        {"https://example.com:99999", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(normalizedPetLinkServerBase(c.input), c.base) << c.input;
    }
}

TEST(PetLinkServerBase, Origins) {
    EXPECT_TRUE(isSamePetLinkOrigin("https://example.com", "https://EXAMPLE.com/x?y"));
    EXPECT_TRUE(isSamePetLinkOrigin("https://example.com", "https://example.com:443"));
    EXPECT_FALSE(isSamePetLinkOrigin("https://example.com", "https://example.com:8443"));
    EXPECT_FALSE(isSamePetLinkOrigin("https://example.com", "https://api.example.com"));
    EXPECT_FALSE(isSamePetLinkOrigin("https://localhost:80", "http://localhost:80"));
    EXPECT_FALSE(isSamePetLinkOrigin("http://127.0.0.1:1", "http://localhost:1"));
    EXPECT_FALSE(isSamePetLinkOrigin("ftp://example.com", "ftp://example.com"));
}

class PetLinkDefaultBase : public ::testing::Test {
protected:
    void TearDown() override { unsetenv("VELVO_API_BASE"); }
};

TEST_F(PetLinkDefaultBase, EnvironmentOverridesTheBuiltInBaseWhenItNormalizes) {
    unsetenv("VELVO_API_BASE");
    EXPECT_EQ(petLinkDefaultBase(), "https://velvo.zantor.com");
    EXPECT_TRUE(normalizedPetLinkServerBase(petLinkDefaultBase()));

    struct Case {
        const char* value;
        const char* base;
    } cases[] = {
        {"http://127.0.0.1:8123/ignored/path", "http://127.0.0.1:8123"},
        {"https://staging.example.com/", "https://staging.example.com"},
        {"", "https://velvo.zantor.com"},
        {"ftp://example.com", "https://velvo.zantor.com"},
        {"http://example.com", "https://velvo.zantor.com"},
        {"not a url", "https://velvo.zantor.com"},
    };
    for (const auto& c : cases) {
        setenv("VELVO_API_BASE", c.value, 1);
        EXPECT_EQ(petLinkDefaultBase(), c.base) << c.value;
    }
}

} // namespace
} // namespace velvo
