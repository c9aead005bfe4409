// The ICMPv6 echo request's bytes and the decoding of what an ICMPv6 socket receives.

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "icmp/Icmp6Codec.h"

namespace pingarnya {
namespace {

using TBytes = std::vector<uint8_t>;

constexpr uint16_t Identifier = 0x1234;
constexpr uint16_t Sequence = 3489;

TEST(ComposeRequest6, WritesTheIpv4RequestsBytesUnderType128) {
    TRequestBuffer v4{}, v6{};
    const int length4 = ComposeRequest(v4, "", 0xABCD1234, Sequence, 0x01020304);
    const int length6 = ComposeRequest6(v6, "", 0xABCD1234, Sequence, 0x01020304);
    ASSERT_EQ(length6, 52);
    ASSERT_EQ(length4, 52);
    EXPECT_EQ(v6[0], 128);
    EXPECT_EQ(v6[1], 0);
    // The checksum needs our source address, which the kernel fills in as it sends.
    EXPECT_EQ(v6[2], 0);
    EXPECT_EQ(v6[3], 0);
    // Identifier (low 16 bits), sequence number, originate time, both zero times and the
    // 32-byte payload: the same 48 bytes as IPv4's, least significant byte first.
    EXPECT_TRUE(std::equal(v4.begin() + 4, v4.begin() + 52, v6.begin() + 4));
    const uint8_t head[] = {0x34, 0x12, 0xA1, 0x0D, 0x04, 0x03, 0x02, 0x01};
    EXPECT_TRUE(std::equal(std::begin(head), std::end(head), v6.begin() + 4));
    EXPECT_TRUE(std::all_of(v6.begin() + 20, v6.begin() + 52, [](uint8_t b) { return b == 'E'; }));
}

TBytes EchoMessage(uint8_t AType, uint16_t AIdentifier, uint16_t ASequence) {
    TBytes message(52, 'E');
    std::fill(message.begin(), message.begin() + 20, uint8_t{0});
    message[0] = AType;
    message[4] = static_cast<uint8_t>(AIdentifier);
    message[5] = static_cast<uint8_t>(AIdentifier >> 8);
    message[6] = static_cast<uint8_t>(ASequence);
    message[7] = static_cast<uint8_t>(ASequence >> 8);
    return message;
}

// An error message of AType/ACode quoting the IPv6 header of a packet of next header
// ANextHeader and the first AQuoted bytes of the echo request it carried.
TBytes ErrorMessage(uint8_t AType, uint8_t ACode, uint16_t AIdentifier, uint16_t ASequence,
                    size_t AQuoted = 52, uint8_t ANextHeader = 58) {
    TBytes message(8 + 40, 0);
    message[0] = AType;
    message[1] = ACode;
    if (AType == 2) message[6] = 0x05, message[7] = 0x00;  // MTU 1280
    message[8] = 0x60;
    message[8 + 5] = 52;
    message[8 + 6] = ANextHeader;
    message[8 + 7] = 1;  // the hop limit it had left
    const TBytes request = EchoMessage(128, AIdentifier, ASequence);
    message.insert(message.end(), request.begin(),
                   request.begin() + static_cast<long>(std::min(AQuoted, request.size())));
    return message;
}

struct TDecoded {
    bool Done;
    ReplyOutcome Outcome;
    int32_t BytesReceived;
    std::string From;
    uint8_t Type;
    uint8_t HopLimit;
    bool operator==(const TDecoded&) const = default;
};

void PrintTo(const TDecoded& A, std::ostream* AOut) {
    *AOut << (A.Done ? "done " : "not done ") << int(A.Outcome) << " bytes " << A.BytesReceived
          << " from \"" << A.From << "\" type " << int(A.Type) << " hops " << int(A.HopLimit);
}

TDecoded Decode(const TBytes& AMessage, const char* AFrom, int ACount = -1) {
    TReplyBuffer buffer{};
    std::copy_n(AMessage.begin(), std::min<size_t>(AMessage.size(), buffer.size()), buffer.begin());
    TIcmp6Source source{*ParseIpv6Literal(AFrom), 61};
    TReplyStatus status;
    status.FromIpAddress = "untouched";
    status.Outcome = ReplyOutcome::Error;
    status.BytesReceived = 7;
    const int count = ACount < 0 ? static_cast<int>(AMessage.size()) : ACount;
    const bool done = DecodeIcmp6Datagram(buffer, count, source, Sequence, Identifier, status);
    return {done,
            status.Outcome,
            status.BytesReceived,
            status.FromIpAddress,
            status.IcmpType,
            status.TimeToLive};
}

const TDecoded Skipped{false, ReplyOutcome::Error, 7, "untouched", 0, 0};

TEST(DecodeIcmp6Datagram, EchoReplyCountsTheIpv6HeaderInBytesReceived) {
    EXPECT_EQ(Decode(EchoMessage(129, Identifier, Sequence), "2001:2:0:0::2"),
              (TDecoded{true, ReplyOutcome::Echo, 92, "2001:2::2", 129, 61}));
    EXPECT_EQ(Decode(EchoMessage(129, Identifier, Sequence), "fe80::2%v0"),
              (TDecoded{true, ReplyOutcome::Echo, 92, "fe80::2%v0", 129, 61}));
}

TEST(DecodeIcmp6Datagram, NothingArrivedIsTheUnspecifiedAddress) {
    EXPECT_EQ(Decode({}, "2001:2::2", 0), (TDecoded{true, ReplyOutcome::TimedOut, 0, "::", 0, 0}));
}

struct TErrorCase {
    uint8_t Type;
    uint8_t Code;
    ReplyOutcome Outcome;
};

class Icmp6ErrorTest : public ::testing::TestWithParam<TErrorCase> {};

TEST_P(Icmp6ErrorTest, QuotingOurRequestReportsTheRouter) {
    const TErrorCase& c = GetParam();
    EXPECT_EQ(Decode(ErrorMessage(c.Type, c.Code, Identifier, Sequence), "2001:2:0:1::1"),
              (TDecoded{true, c.Outcome, 40 + 100, "2001:2:0:1::1", c.Type, 61}));
}

TEST_P(Icmp6ErrorTest, QuotingAnotherRequestIsSkipped) {
    const TErrorCase& c = GetParam();
    EXPECT_EQ(Decode(ErrorMessage(c.Type, c.Code, Identifier ^ 1, Sequence), "2001:2::1"), Skipped);
    EXPECT_EQ(Decode(ErrorMessage(c.Type, c.Code, Identifier, Sequence - 1), "2001:2::1"), Skipped);
    // Another protocol's packet with the same bytes where our numbers would stand.
    EXPECT_EQ(Decode(ErrorMessage(c.Type, c.Code, Identifier, Sequence, 52, 17), "2001:2::1"),
              Skipped);
}

TEST_P(Icmp6ErrorTest, QuoteTooShortForOurNumbersIsSkipped) {
    const TErrorCase& c = GetParam();
    // 7 quoted bytes: the sequence number's second byte is missing.
    EXPECT_EQ(Decode(ErrorMessage(c.Type, c.Code, Identifier, Sequence, 7), "2001:2::1"), Skipped);
    // A receive that reports fewer bytes than stand in the buffer.
    EXPECT_EQ(Decode(ErrorMessage(c.Type, c.Code, Identifier, Sequence), "2001:2::1", 55), Skipped);
    EXPECT_EQ(Decode(ErrorMessage(c.Type, c.Code, Identifier, Sequence, 8), "2001:2::1"),
              (TDecoded{true, c.Outcome, 40 + 56, "2001:2::1", c.Type, 61}));
}

INSTANTIATE_TEST_SUITE_P(
    Types, Icmp6ErrorTest,
    ::testing::Values(TErrorCase{1, 0, ReplyOutcome::Unreachable},  // no route
                      TErrorCase{1, 1, ReplyOutcome::Unreachable},  // administratively prohibited
                      TErrorCase{1, 3, ReplyOutcome::Unreachable},  // address unreachable
                      TErrorCase{1, 4, ReplyOutcome::Unreachable},  // port unreachable
                      TErrorCase{1, 6, ReplyOutcome::Unreachable},  // reject route
                      TErrorCase{1, 255, ReplyOutcome::Unreachable},
                      TErrorCase{2, 0, ReplyOutcome::PacketTooBig},
                      TErrorCase{3, 0, ReplyOutcome::TtlExceeded},  // hop limit exceeded
                      TErrorCase{3, 1, ReplyOutcome::TtlExceeded},  // reassembly time
                      TErrorCase{4, 0, ReplyOutcome::ParameterProblem},
                      TErrorCase{4, 1, ReplyOutcome::ParameterProblem}));

TEST(DecodeIcmp6Datagram, ForeignEchoRepliesAreSkipped) {
    EXPECT_EQ(Decode(EchoMessage(129, Identifier + 1, Sequence), "2001:2::2"), Skipped);
    EXPECT_EQ(Decode(EchoMessage(129, Identifier, Sequence + 1), "2001:2::2"), Skipped);
    // Byte order: the numbers are read back least significant byte first, as written.
    EXPECT_EQ(Decode(EchoMessage(129, 0x3412, Sequence), "2001:2::2"), Skipped);
}

TEST(DecodeIcmp6Datagram, OtherTypesAreSkipped) {
    // Our own request looped back, neighbour solicitation and advert, router advert, a
    // listener report, an unknown informational type: none answers the request.
    for (int type : {128, 133, 134, 135, 136, 143, 200, 0, 5, 127}) {
        EXPECT_EQ(
            Decode(EchoMessage(static_cast<uint8_t>(type), Identifier, Sequence), "2001:2::2"),
            Skipped)
            << int(type);
    }
}

TEST(DecodeIcmp6Datagram, TruncatedMessagesAreSkipped) {
    const TBytes reply = EchoMessage(129, Identifier, Sequence);
    for (int count : {1, 4, 7}) EXPECT_EQ(Decode(reply, "2001:2::2", count), Skipped) << count;
    EXPECT_EQ(Decode(reply, "2001:2::2", 8),
              (TDecoded{true, ReplyOutcome::Echo, 48, "2001:2::2", 129, 61}));
}

TEST(DecodeIcmp6Datagram, MessageFillingTheBufferIsCountedAsReceived) {
    TBytes reply = EchoMessage(129, Identifier, Sequence);
    reply.resize(ReplyBufferSize, 'E');
    EXPECT_EQ(Decode(reply, "2001:2::2", ReplyBufferSize).BytesReceived, 40 + 1024);
}

}  // namespace
}  // namespace pingarnya
