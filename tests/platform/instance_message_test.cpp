/*
 * Checks the framing and the validation of requests passed between program instances. A frame is a
 * four-byte length, highest byte first, followed by a JSON body; the helpers build such frames by
 * hand, so that the reader also meets ones the encoder would not produce. Valid messages go
 * through encodeInstanceMessage and back through InstanceMessageReader, while broken frames must
 * leave the reader malformed for good. The limits are tested from both sides: exactly at the limit
 * is accepted, one above is refused.
 */
#include "platform/instance_message.h"

#include <gtest/gtest.h>
#include <stdexcept>
#include <string>

namespace velvo::platform {
namespace {

// Puts the body's size in front of it, highest byte first: the 32 bytes of
// {"version":1,"request":"reopen"} get the header 00 00 00 20.
std::string frameOf(const std::string& body) {
    std::string frame;
    for (int shift = 24; shift >= 0; shift -= 8) {
        frame.push_back(static_cast<char>((body.size() >> shift) & 0xff));
    }
    return frame + body;
}

// A header with no body behind it, for announcing sizes that are never delivered.
std::string lengthHeader(std::uint32_t length) {
    std::string header;
    for (int shift = 24; shift >= 0; shift -= 8) {
        header.push_back(static_cast<char>((length >> shift) & 0xff));
    }
    return header;
}

TEST(InstanceMessage, RequestsSurviveTheTripWholeAndByteByByte) {
    const std::vector<InstanceMessage> messages = {
        {.kind = InstanceRequestKind::reopen, .urls = {}},
        {.kind = InstanceRequestKind::openURLs, .urls = {"quillet://pair?code=ABCD-EFGH"}},
        {.kind = InstanceRequestKind::openURLs,
         .urls = {"QUILLET://pair/ABCD2345?pet=p1", "https://example.org/é", "quillet://b"}},
    };
    for (const InstanceMessage& message : messages) {
        const std::string frame = encodeInstanceMessage(message);
        InstanceMessageReader whole;
        EXPECT_EQ(whole.feed(frame), InstanceMessageReader::State::complete) << whole.error();
        EXPECT_EQ(whole.message(), message);

        InstanceMessageReader piecemeal;
        // Stops one byte short of the end: until the last byte arrives the reader must report
        // incomplete, neither finishing early nor giving up.
        for (std::size_t index = 0; index + 1 < frame.size(); ++index) {
            ASSERT_EQ(piecemeal.feed(frame.substr(index, 1)),
                      InstanceMessageReader::State::incomplete);
        }
        EXPECT_EQ(piecemeal.feed(frame.substr(frame.size() - 1)),
                  InstanceMessageReader::State::complete);
        EXPECT_EQ(piecemeal.message(), message);
    }
}

struct RefusedCase {
    const char* label;
    std::string bytes;
};

class RefusedInstanceMessage : public ::testing::TestWithParam<RefusedCase> {};

TEST_P(RefusedInstanceMessage, IsRefusedWhole) {
    InstanceMessageReader reader;
    EXPECT_EQ(reader.feed(GetParam().bytes), InstanceMessageReader::State::malformed);
    // A refused frame gives no message, not even a partial one, and a reason is left in error().
    EXPECT_FALSE(reader.message());
    EXPECT_FALSE(reader.error().empty());
    // Nothing later mends it.
    EXPECT_EQ(reader.feed(frameOf(R"({"version":1,"request":"reopen"})")),
              InstanceMessageReader::State::malformed);
}

std::string manyLinks(std::size_t count) {
    std::string links;
    for (std::size_t index = 0; index < count; ++index) {
        links += std::string(index ? "," : "") + "\"quillet://x\"";
    }
    return R"({"version":1,"request":"open","urls":[)" + links + "]}";
}

// The frames made by lengthHeader alone carry no body, so they must be refused on the announced
// length. In the raw strings \n stays a JSON escape, so the line feed appears only once the JSON
// is decoded. In the last case the extra x is outside the announced length. The labels become test
// names, so they must be unique and made of letters and digits.
INSTANTIATE_TEST_SUITE_P(
    Cases, RefusedInstanceMessage,
    ::testing::Values(
        RefusedCase{"EmptyFrame", lengthHeader(0)},
        RefusedCase{"AnnouncedOneByteOverTheLimit", lengthHeader(instanceMessageMaximumBytes + 1)},
        RefusedCase{"AnnouncedFourGigabytes", lengthHeader(0xffffffffu)},
        RefusedCase{"NotJSON", frameOf("reopen please")},
        RefusedCase{"NotUTF8", frameOf("{\"version\":1,\"request\":\"open\",\"urls\":[\"\xff\"]}")},
        RefusedCase{"NotAnObject", frameOf("[1]")},
        RefusedCase{"OtherVersion", frameOf(R"({"version":2,"request":"reopen"})")},
        RefusedCase{"VersionAsText", frameOf(R"({"version":"1","request":"reopen"})")},
        RefusedCase{"UnknownRequest", frameOf(R"({"version":1,"request":"quit"})")},
        RefusedCase{"ReopenWithMore",
                    frameOf(R"({"version":1,"request":"reopen","urls":["quillet://x"]})")},
        RefusedCase{"OpenWithoutLinks", frameOf(R"({"version":1,"request":"open","urls":[]})")},
        RefusedCase{"OpenWithANumber", frameOf(R"({"version":1,"request":"open","urls":[7]})")},
        RefusedCase{"OpenWithAnEmptyLink",
                    frameOf(R"({"version":1,"request":"open","urls":[""]})")},
        RefusedCase{"LinkWithALineFeed",
                    frameOf(R"({"version":1,"request":"open","urls":["quillet://a\nVelvo: x"]})")},
        RefusedCase{"TooManyLinks", frameOf(manyLinks(instanceMessageMaximumURLs + 1))},
        RefusedCase{"BytesAfterTheRequest", frameOf(R"({"version":1,"request":"reopen"})") + "x"}),
    [](const auto& info) { return std::string(info.param.label); });

TEST(InstanceMessage, TheLimitsThemselvesAreAccepted) {
    InstanceMessageReader reader;
    EXPECT_EQ(reader.feed(frameOf(manyLinks(instanceMessageMaximumURLs))),
              InstanceMessageReader::State::complete)
        << reader.error();
    ASSERT_TRUE(reader.message());
    EXPECT_EQ(reader.message()->urls.size(), instanceMessageMaximumURLs);
}

TEST(InstanceMessage, EncodingRefusesWhatTheReceiverWouldRefuse) {
    InstanceMessage tooMany{.kind = InstanceRequestKind::openURLs, .urls = {}};
    tooMany.urls.assign(instanceMessageMaximumURLs + 1, "quillet://x");
    EXPECT_THROW(encodeInstanceMessage(tooMany), std::length_error);
    // A single link of 70,010 bytes: the number of links is fine, so the size alone must cause the
    // throw.
    const InstanceMessage tooLong{.kind = InstanceRequestKind::openURLs,
                                  .urls = {"quillet://" + std::string(70'000, 'a')}};
    EXPECT_THROW(encodeInstanceMessage(tooLong), std::length_error);
}

} // namespace
} // namespace velvo::platform
