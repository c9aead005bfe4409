// What Linux's ICMPv6 echo socket and Windows' Icmp6SendEcho2 tell, rebuilt as the messages a
// raw ICMPv6 socket gives: they must decode to what the raw socket's own would.

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <vector>

#include "icmp/Icmp6Codec.h"
#include "platform/net/RawDatagrams.h"

namespace pingarnya {
namespace {

constexpr uint16_t Identifier = 0x4321;
constexpr uint16_t PlatformIdentifier = 0x0B0A;  // what the platform sent under instead
constexpr uint16_t Sequence = 3489;

// Our request as sent, and as the platform put it on the wire under its own identifier.
std::vector<uint8_t> Request(uint16_t AIdentifier) {
    TRequestBuffer buffer{};
    const int length = ComposeRequest6(buffer, "", AIdentifier, Sequence, 77);
    return {buffer.begin(), buffer.begin() + length};
}

TReplyStatus Decode(const uint8_t* AMessage, int ACount, bool& ADone) {
    TReplyBuffer buffer{};
    std::copy_n(AMessage, std::min(ACount, ReplyBufferSize), buffer.begin());
    TReplyStatus status;
    ADone = DecodeIcmp6Datagram(buffer, ACount, {*ParseIpv6Literal("2001:2::2"), 64}, Sequence,
                                Identifier, status);
    return status;
}

TEST(Icmp6Datagrams, EchoReplyGetsOurIdentifierBack) {
    std::vector<uint8_t> reply = Request(PlatformIdentifier);
    reply[0] = Icmp6EchoReply;
    uint8_t out[1024];
    const int count = SynthesizeIcmp6EchoMessage(out, sizeof out, reply.data(),
                                                 static_cast<int>(reply.size()), Identifier);
    ASSERT_EQ(count, 52);
    bool done = false;
    const TReplyStatus status = Decode(out, count, done);
    EXPECT_TRUE(done);
    EXPECT_EQ(status.Outcome, ReplyOutcome::Echo);
    EXPECT_EQ(status.BytesReceived, 92);
    // Without it the platform's identifier stands, and the reply is none of ours.
    const int foreign =
        SynthesizeIcmp6EchoMessage(out, sizeof out, reply.data(), static_cast<int>(reply.size()));
    Decode(out, foreign, done);
    EXPECT_FALSE(done);
}

struct TErrorCase {
    uint8_t Type;
    uint8_t Code;
    int QuotedLength;  // bytes of our request the platform passed on
    ReplyOutcome Outcome;
};

class Icmp6ErrorRebuildTest : public ::testing::TestWithParam<TErrorCase> {};

TEST_P(Icmp6ErrorRebuildTest, DecodesAsTheRouterMessage) {
    const TErrorCase& c = GetParam();
    const std::vector<uint8_t> sent = Request(PlatformIdentifier);
    TIcmpErrorReport report;
    report.Type = c.Type;
    report.Code = c.Code;
    report.Info = c.Type == Icmp6PacketTooBig ? 1280 : 0;
    report.Destination = TIpAddress::FromIpv6(ParseIpv6Literal("2001:2:0:99::9")->Bytes);
    report.Quoted = sent.data();
    report.QuotedLength = c.QuotedLength;
    report.RequestLength = static_cast<int>(sent.size());
    report.RequestTtl = 128;
    report.OurIdentifier = Identifier;
    uint8_t out[1024];
    const int count = SynthesizeIcmp6ErrorMessage(out, sizeof out, report);
    ASSERT_EQ(count, 8 + 40 + c.QuotedLength);
    EXPECT_EQ(out[0], c.Type);
    EXPECT_EQ(out[1], c.Code);
    EXPECT_EQ(out[8] >> 4, 6);                   // the quoted header is an IPv6 one,
    EXPECT_EQ(out[8 + 6], Icmp6ProtocolNumber);  // carrying ICMPv6,
    EXPECT_EQ(out[8 + 7], 128);                  // sent with our hop limit,
    EXPECT_EQ(out[8 + 5], 52);                   // 52 bytes long
    if (c.Type == Icmp6PacketTooBig) {
        EXPECT_EQ(out[6] << 8 | out[7], 1280);
    }
    bool done = false;
    const TReplyStatus status = Decode(out, count, done);
    EXPECT_TRUE(done);
    EXPECT_EQ(status.Outcome, c.Outcome);
    EXPECT_EQ(status.IcmpType, c.Type);
    EXPECT_EQ(status.BytesReceived, 40 + count);
    // Cut to a smaller buffer, as a receive cuts a longer message.
    EXPECT_EQ(SynthesizeIcmp6ErrorMessage(out, 20, report), 20);
}

INSTANTIATE_TEST_SUITE_P(
    Types, Icmp6ErrorRebuildTest,
    ::testing::Values(TErrorCase{1, 0, 52, ReplyOutcome::Unreachable},
                      TErrorCase{1, 3, 52, ReplyOutcome::Unreachable},
                      TErrorCase{2, 0, 52, ReplyOutcome::PacketTooBig},
                      TErrorCase{3, 0, 52, ReplyOutcome::TtlExceeded},
                      TErrorCase{3, 0, 8, ReplyOutcome::TtlExceeded},  // the header alone
                      TErrorCase{4, 0, 52, ReplyOutcome::ParameterProblem}));

// The decoder and the kernel's ICMP6_FILTER take the same types: every type the filter blocks
// is one the decoder would skip, and every one it passes one the decoder can end a wait with.
TEST(Icmp6Datagrams, FilterTypesAreTheDecodersAnswers) {
    for (int type = 0; type < 256; ++type) {
        std::vector<uint8_t> message = Request(Identifier);
        message[0] = static_cast<uint8_t>(type);
        if (type != Icmp6EchoReply) {
            // An error message quoting the request, for the error types to match.
            std::vector<uint8_t> error(8 + 40, 0);
            error[0] = static_cast<uint8_t>(type);
            error[8] = 0x60;
            error[8 + 6] = Icmp6ProtocolNumber;
            const std::vector<uint8_t> request = Request(Identifier);
            error.insert(error.end(), request.begin(), request.end());
            message = error;
        }
        bool done = false;
        Decode(message.data(), static_cast<int>(message.size()), done);
        const bool passed = std::find(std::begin(Icmp6AnswerTypes), std::end(Icmp6AnswerTypes),
                                      type) != std::end(Icmp6AnswerTypes);
        EXPECT_EQ(done, passed) << type;
    }
}

}  // namespace
}  // namespace pingarnya
