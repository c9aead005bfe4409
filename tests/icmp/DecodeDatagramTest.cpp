#include <gtest/gtest.h>

#include <algorithm>
#include <optional>

#include "FakeSocketOs.h"
#include "icmp/IcmpClient.h"

namespace pingarnya {
namespace {

using fake::EchoMessage;
using fake::ErrorMessage;
using fake::ForeignIdentifier;
using fake::IpDatagram;
using fake::OurIdentifier;
using fake::TBytes;

const char* const Peer = "198.18.0.2";
const char* const Router = "198.18.0.1";

// A zero-filled reply buffer holding the first ACount bytes of ADatagram, as a receive of
// ACount bytes leaves it at the start of a wait.
TReplyBuffer Received(const TBytes& ADatagram, int ACount) {
    TReplyBuffer buffer{};
    std::copy_n(ADatagram.begin(), std::min<size_t>(ACount, ADatagram.size()), buffer.begin());
    return buffer;
}

// What a decoding left behind, compared as a whole.
struct TDecoded {
    bool Done;
    ReplyOutcome Outcome;
    int32_t BytesReceived;
    std::string From;
    uint8_t Type;
    uint16_t Sequence;
    uint8_t Ttl;
    bool operator==(const TDecoded&) const = default;
};

void PrintTo(const TDecoded& A, std::ostream* AOut) {
    *AOut << (A.Done ? "done " : "not done ") << int(A.Outcome) << " bytes " << A.BytesReceived
          << " from \"" << A.From << "\" type " << int(A.Type) << " seq " << A.Sequence << " ttl "
          << int(A.Ttl);
}

// A status whose fields show whether decoding touched them.
TReplyStatus Sentinel() {
    TReplyStatus status;
    status.BytesReceived = 7;
    status.FromIpAddress = "untouched";
    status.IcmpType = 99;
    status.SequenceNumber = 99;
    status.RoundTripMs = 99;
    status.TimeToLive = 99;
    status.Outcome = ReplyOutcome::TimedOut;  // never left by a datagram
    return status;
}

TDecoded Decode(const TReplyBuffer& ABuffer, int ACount, uint16_t ACounter) {
    TReplyStatus status = Sentinel();
    const bool done = DecodeDatagram(ABuffer, ACount, ACounter, OurIdentifier(), status);
    EXPECT_EQ(status.RoundTripMs, 99u) << "the round trip is PingOnce's";
    return {done,
            status.Outcome,
            status.BytesReceived,
            status.FromIpAddress,
            status.IcmpType,
            status.SequenceNumber,
            status.TimeToLive};
}

struct TDecodeCase {
    const char* Name;
    TBytes Datagram;
    int Count;  // bytes received; -1: the whole datagram
    uint16_t Counter;
    std::optional<TDecoded> Expected;  // none: raises ExpectedError
    const char* ExpectedError = nullptr;
};

void PrintTo(const TDecodeCase& ACase, std::ostream* AOut) { *AOut << ACase.Name; }

class DecodeDatagramTest : public ::testing::TestWithParam<TDecodeCase> {};

TEST_P(DecodeDatagramTest, ClassifiesMatchesAndFills) {
    const TDecodeCase& row = GetParam();
    const int count = row.Count < 0 ? static_cast<int>(row.Datagram.size()) : row.Count;
    const TReplyBuffer buffer = Received(row.Datagram, count);
    if (row.Expected) {
        EXPECT_EQ(Decode(buffer, count, row.Counter), *row.Expected);
    } else {
        TReplyStatus status = Sentinel();
        try {
            DecodeDatagram(buffer, count, row.Counter, OurIdentifier(), status);
            ADD_FAILURE() << "no exception";
        } catch (const EIcmpException& e) {
            EXPECT_EQ(e.Message(), row.ExpectedError);
        }
    }
}

constexpr auto Echo = ReplyOutcome::Echo;
constexpr auto Unreachable = ReplyOutcome::Unreachable;
constexpr auto TtlExceeded = ReplyOutcome::TtlExceeded;
const char* const TooShort = "Not enough bytes received";
const char* const NonEcho = "Non-echo type response received";

constexpr auto Untouched = ReplyOutcome::TimedOut;  // the sentinel's
TBytes WithType(uint8_t AType, uint16_t AQuotedSequence = 3489,
                uint16_t AQuotedIdentifier = OurIdentifier()) {
    return IpDatagram(Peer, 64,
                      ErrorMessage(AType, EchoMessage(AQuotedSequence, 8, AQuotedIdentifier)));
}
// An ICMP message of AType that is no error message: a timestamp request (13) and the like.
TBytes Stray(uint8_t AType) {
    TBytes icmp = EchoMessage(3489, AType);
    return IpDatagram(Peer, 64, icmp);
}
TBytes EchoReply(uint16_t ASequence, int AIhl = 5) {
    return IpDatagram(Peer, 61, EchoMessage(ASequence), AIhl);
}

INSTANTIATE_TEST_SUITE_P(
    Table, DecodeDatagramTest,
    ::testing::Values(
        TDecodeCase{"NothingReceivedIsTimedOut",
                    {},
                    0,
                    3489,
                    TDecoded{true, ReplyOutcome::TimedOut, 0, "0.0.0.0", 0, 3489, 0}},
        TDecodeCase{"EchoReplyIhl5", EchoReply(3489), -1, 3489,
                    TDecoded{true, Echo, 72, Peer, 0, 3489, 61}},
        // IHL 6: type at 24, sequence at 30..31.
        TDecodeCase{"EchoReplyIhl6", EchoReply(3489, 6), -1, 3489,
                    TDecoded{true, Echo, 76, Peer, 0, 3489, 61}},
        TDecodeCase{"EchoRequestCountsAsReply", IpDatagram("127.0.0.1", 128, EchoMessage(1000, 8)),
                    -1, 1000, TDecoded{true, Echo, 72, "127.0.0.1", 8, 1000, 128}},
        // Our sequence number under another program's identifier is not ours.
        TDecodeCase{"OtherProgramsIdentifierSkipped",
                    IpDatagram(Peer, 61, EchoMessage(3489, 0, ForeignIdentifier())), -1, 3489,
                    TDecoded{false, Echo, 7, "untouched", 99, 99, 99}},
        TDecodeCase{"OtherProgramsRequestSkipped",
                    IpDatagram(Peer, 61, EchoMessage(3489, 8, ForeignIdentifier())), -1, 3489,
                    TDecoded{false, Echo, 7, "untouched", 99, 99, 99}},
        TDecodeCase{"UnreachableQuotingOtherProgramsRequestSkipped",
                    WithType(3, 3489, ForeignIdentifier()), -1, 3489,
                    TDecoded{false, Unreachable, 7, "untouched", 99, 99, 99}},
        // Quoted sequence at 2H + 14 = 54.
        TDecodeCase{"UnreachableQuotingTheRequest",
                    IpDatagram(Router, 63, ErrorMessage(3, EchoMessage(3489, 8))), -1, 3489,
                    TDecoded{true, Unreachable, 56, Router, 3, 3489, 63}},
        // Both headers 24 bytes: quoted sequence at 2 * 24 + 14 = 62.
        TDecodeCase{"TimeExceededIhl6",
                    IpDatagram(Router, 63, ErrorMessage(11, EchoMessage(7, 8), 6), 6), -1, 7,
                    TDecoded{true, TtlExceeded, 64, Router, 11, 7, 63}},
        TDecodeCase{"UnmatchedEchoKeepsOnlyItsOutcome", EchoReply(3488), -1, 3489,
                    TDecoded{false, Echo, 7, "untouched", 99, 99, 99}},
        TDecodeCase{"UnmatchedTimeExceededKeepsOnlyItsOutcome",
                    IpDatagram(Router, 63, ErrorMessage(11, EchoMessage(1, 8))), -1, 3489,
                    TDecoded{false, TtlExceeded, 7, "untouched", 99, 99, 99}},
        // H + 8 bytes is enough; the echo's sequence lies inside them.
        TDecodeCase{"ExactlyHPlus8", EchoReply(3489), 28, 3489,
                    TDecoded{true, Echo, 28, Peer, 0, 3489, 61}},
        TDecodeCase{"HPlus7", EchoReply(3489), 27, 3489, std::nullopt, TooShort},
        TDecodeCase{"TwentyBytesIhl5", EchoReply(3489), 20, 3489, std::nullopt, TooShort},
        TDecodeCase{"HPlus8Ihl6", EchoReply(3489, 6), 32, 3489,
                    TDecoded{true, Echo, 32, Peer, 0, 3489, 61}},
        TDecodeCase{"HPlus7Ihl6", EchoReply(3489, 6), 31, 3489, std::nullopt, TooShort},
        // Shorter than 2H + 16: the quoted identifier and sequence are read from the
        // zero-filled buffer, where no identifier of ours stands.
        TDecodeCase{"ShortUnreachableReadsZeroes", WithType(3), 28, 0,
                    TDecoded{false, Unreachable, 7, "untouched", 99, 99, 99}},
        TDecodeCase{"ShortUnreachableMissesRealSequence", WithType(3), 28, 3489,
                    TDecoded{false, Unreachable, 7, "untouched", 99, 99, 99}},
        // Error messages without an outcome of their own fail the exchange when they are
        // about our request, and are none of its business otherwise.
        TDecodeCase{"RedirectAboutTheRequest", WithType(5), -1, 3489, std::nullopt, NonEcho},
        TDecodeCase{"SourceQuenchAboutTheRequest", WithType(4), -1, 3489, std::nullopt, NonEcho},
        TDecodeCase{"ParameterProblemAboutTheRequest", WithType(12), -1, 3489, std::nullopt,
                    NonEcho},
        TDecodeCase{"RedirectAboutAnotherRequestSkipped", WithType(5, 3488), -1, 3489,
                    TDecoded{false, Untouched, 7, "untouched", 99, 99, 99}},
        TDecodeCase{"RedirectAboutOtherProgramsRequestSkipped",
                    WithType(5, 3489, ForeignIdentifier()), -1, 3489,
                    TDecoded{false, Untouched, 7, "untouched", 99, 99, 99}},
        // Other kinds of ICMP concern no request of ours, whatever their bytes hold.
        TDecodeCase{"TimestampRequestSkipped", Stray(13), -1, 3489,
                    TDecoded{false, Untouched, 7, "untouched", 99, 99, 99}},
        TDecodeCase{"QuotingTimestampRequestSkipped", WithType(13), -1, 3489,
                    TDecoded{false, Untouched, 7, "untouched", 99, 99, 99}},
        TDecodeCase{"Type255Skipped", Stray(255), -1, 3489,
                    TDecoded{false, Untouched, 7, "untouched", 99, 99, 99}},
        // The length test comes before the type.
        TDecodeCase{"ShortRedirect", WithType(5), 27, 3489, std::nullopt, TooShort}),
    [](const auto& AInfo) { return std::string(AInfo.param.Name); });

TEST(DecodeDatagramPlacesTest, LongerQuotedHeaderStillReadAtOuterOffset) {
    // Outer header 20 bytes, quoted one 24: offset 54 then holds the quoted ICMP checksum,
    // not its sequence number, and that is what is matched.
    const TBytes datagram = IpDatagram(Router, 63, ErrorMessage(3, EchoMessage(3489, 8), 6));
    const TReplyBuffer buffer = Received(datagram, static_cast<int>(datagram.size()));
    const uint16_t atFiftyFour = static_cast<uint16_t>(buffer[54] | (buffer[55] << 8));
    ASSERT_NE(atFiftyFour, 3489);
    // And the identifier is read at 52, where the quoted type and code stand.
    const uint16_t atFiftyTwo = static_cast<uint16_t>(buffer[52] | (buffer[53] << 8));
    const int count = static_cast<int>(datagram.size());
    TReplyStatus status;
    EXPECT_FALSE(DecodeDatagram(buffer, count, 3489, OurIdentifier(), status));
    EXPECT_FALSE(DecodeDatagram(buffer, count, 3489, atFiftyTwo, status));
    EXPECT_TRUE(DecodeDatagram(buffer, count, atFiftyFour, atFiftyTwo, status));
}

TEST(DecodeDatagramPlacesTest, ShortErrorReadsWhatAnEarlierDatagramLeft) {
    // A full unreachable message quoting 3489 was received earlier in the same wait; a later
    // 28-byte one leaves bytes 54..55 as they were.
    const TBytes earlier = IpDatagram(Router, 63, ErrorMessage(3, EchoMessage(3489, 8)));
    TReplyBuffer buffer = Received(earlier, static_cast<int>(earlier.size()));
    const TBytes shorter = IpDatagram(Peer, 50, ErrorMessage(11, EchoMessage(1, 8)));
    std::copy_n(shorter.begin(), 28, buffer.begin());
    EXPECT_EQ(Decode(buffer, 28, 3489), (TDecoded{true, TtlExceeded, 28, Peer, 11, 3489, 50}));
}

TEST(ElapsedTicksTest, IsTrueAcrossTheWrap) {
    EXPECT_EQ(ElapsedTicks(100, 5100), 5000u);
    EXPECT_EQ(ElapsedTicks(0xFFFFFF00u, 0x00000100u), 0x200u);
    EXPECT_EQ(ElapsedTicks(0xFFFFFFFFu, 0), 1u);
    EXPECT_EQ(ElapsedTicks(42, 42), 0u);
}

}  // namespace
}  // namespace pingarnya
