// What the Windows socket seam hands up for each IcmpSendEcho2 answer where a raw socket was
// refused: the datagram a raw socket would have received, which the echo client decodes as
// it decodes a raw one. No request is sent here.
#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "platform/net/EchoStandIn_win.h"
#include "platform/net/InetHeaders.h"

namespace pingarnya::win {
namespace {

constexpr uint32_t IpSuccess = 0;
constexpr uint32_t IpDestNetUnreachable = 11002;
constexpr uint32_t IpDestHostUnreachable = 11003;
constexpr uint32_t IpReqTimedOut = 11010;
constexpr uint32_t IpTtlExpiredTransit = 11013;
constexpr uint32_t IpParamProblem = 11015;
constexpr uint32_t IpGeneralFailure = 11050;

constexpr TIpv4Address Peer{198, 18, 0, 2};
constexpr TIpv4Address Router{198, 18, 0, 254};

// A 52-byte echo request as the client composes it: identifier 0x1234, sequence 3489.
std::vector<uint8_t> Request() {
    std::vector<uint8_t> message(52, 0);
    message[0] = 8;
    message[4] = 0x34;
    message[5] = 0x12;
    message[6] = 3489 & 0xFF;
    message[7] = 3489 >> 8;
    for (int i = 20; i < 52; ++i) message[static_cast<size_t>(i)] = 'E';
    return message;
}

struct TRebuilt {
    int Count = 0;
    int Error = 0;
    std::vector<uint8_t> Datagram;
};

TRebuilt Rebuild(uint32_t AStatus, const TIpv4Address& AFrom, uint8_t ATtl, bool AEchoData,
                 int ACapacity = 1024) {
    static const std::vector<uint8_t> request = Request();
    TEchoAnswer answer;
    answer.Status = AStatus;
    answer.From = AFrom;
    answer.Ttl = ATtl;
    if (AEchoData) {
        answer.Data = request.data() + 8;
        answer.DataSize = static_cast<int>(request.size()) - 8;
    }
    TEchoRequestSent sent{request.data(), static_cast<int>(request.size()), Peer, 128};
    TRebuilt out;
    out.Datagram.assign(static_cast<size_t>(ACapacity), 0xCC);
    out.Count = RebuildEchoAnswer(answer, sent, out.Datagram.data(), ACapacity, out.Error);
    if (out.Count >= 0) out.Datagram.resize(static_cast<size_t>(out.Count));
    return out;
}

uint16_t Lsb16(const std::vector<uint8_t>& AData, int AOffset) {
    return static_cast<uint16_t>(AData[static_cast<size_t>(AOffset)] |
                                 AData[static_cast<size_t>(AOffset) + 1] << 8);
}

TIpv4Address Source(const std::vector<uint8_t>& ADatagram) {
    return {ADatagram[12], ADatagram[13], ADatagram[14], ADatagram[15]};
}

TEST(EchoAnswerWin, ReplyBecomesTheRawEchoReplyWithOurIdentifierAndSequence) {
    const TRebuilt got = Rebuild(IpSuccess, Peer, 77, true);
    ASSERT_EQ(got.Count, 20 + 52);
    EXPECT_EQ(got.Datagram[0], 0x45);
    EXPECT_EQ(got.Datagram[8], 77);
    EXPECT_EQ(Source(got.Datagram), Peer);
    EXPECT_EQ(got.Datagram[20], 0);              // echo reply
    EXPECT_EQ(Lsb16(got.Datagram, 24), 0x1234);  // identifier
    EXPECT_EQ(Lsb16(got.Datagram, 26), 3489);    // sequence
    const std::vector<uint8_t> request = Request();
    EXPECT_EQ(std::vector<uint8_t>(got.Datagram.begin() + 28, got.Datagram.end()),
              std::vector<uint8_t>(request.begin() + 8, request.end()));
    // Both checksums hold.
    EXPECT_EQ(ComputeChecksum(got.Datagram.data(), 20), 0);
    EXPECT_EQ(ComputeChecksum(got.Datagram.data() + 20, 52), 0);
}

// Each router verdict: the ICMP error from the router, quoting our request (IPv4 header as
// long as the outer one, then the request), so that the client finds its sequence number at
// 2H + 14.
struct TErrorCase {
    uint32_t Status;
    uint8_t Type;
    uint8_t Code;
};

class EchoAnswerWinError : public ::testing::TestWithParam<TErrorCase> {};

TEST_P(EchoAnswerWinError, BecomesTheRoutersErrorQuotingTheRequest) {
    const TErrorCase c = GetParam();
    const TRebuilt got = Rebuild(c.Status, Router, 99, false);
    ASSERT_EQ(got.Count, 20 + 8 + 20 + 52);
    EXPECT_EQ(got.Datagram[8], 99);
    EXPECT_EQ(Source(got.Datagram), Router);
    EXPECT_EQ(got.Datagram[20], c.Type);
    EXPECT_EQ(got.Datagram[21], c.Code);
    EXPECT_EQ(got.Datagram[28], 0x45);
    EXPECT_EQ(got.Datagram[28 + 8], 128);  // the request's TTL
    EXPECT_EQ(
        (TIpv4Address{got.Datagram[44], got.Datagram[45], got.Datagram[46], got.Datagram[47]}),
        Peer);
    EXPECT_EQ(got.Datagram[48], 8);
    EXPECT_EQ(Lsb16(got.Datagram, 2 * 20 + 14), 3489);
    EXPECT_EQ(ComputeChecksum(got.Datagram.data() + 20, got.Count - 20), 0);
}

INSTANTIATE_TEST_SUITE_P(Statuses, EchoAnswerWinError,
                         ::testing::Values(TErrorCase{IpDestNetUnreachable, 3, 0},
                                           TErrorCase{IpDestHostUnreachable, 3, 1},
                                           TErrorCase{IpTtlExpiredTransit, 11, 0},
                                           TErrorCase{IpParamProblem, 12, 0}));

TEST(EchoAnswerWin, TimeOutIsNoDatagram) {
    const TRebuilt got = Rebuild(IpReqTimedOut, TIpv4Address{}, 0, false);
    EXPECT_EQ(got.Count, 0);
}

// A failure on this machine, with no ICMP behind it, is the failure a raw socket's call would
// have had: no route is WSAENETUNREACH, as a raw sendto gives it.
TEST(EchoAnswerWin, LocalFailureIsTheRawSocketsError) {
    const TRebuilt got = Rebuild(IpGeneralFailure, TIpv4Address{}, 0, false);
    EXPECT_EQ(got.Count, -1);
    EXPECT_EQ(got.Error, 10051);
    EXPECT_EQ(WinsockErrorFromIpStatus(IpDestHostUnreachable), 10065);
}

// Every status IcmpSendEcho2 can give has a meaning as a raw socket's failure, and none comes
// out as its own number, which Winsock would read as something else (11001 to 11004 are its
// lookup failures, whose texts would then be shown). The numbers as ipexport.h gives them.
struct TStatusCase {
    const char* Name;
    uint32_t Status;
    int Expected;
};

void PrintTo(const TStatusCase& ACase, std::ostream* AOut) { *AOut << ACase.Name; }

class IpStatusMeaning : public ::testing::TestWithParam<TStatusCase> {};

TEST_P(IpStatusMeaning, IsTheRawSocketsFailure) {
    const TStatusCase& c = GetParam();
    EXPECT_EQ(WinsockErrorFromIpStatus(c.Status), c.Expected);
    EXPECT_NE(WinsockErrorFromIpStatus(c.Status), static_cast<int>(c.Status));
}

INSTANTIATE_TEST_SUITE_P(
    Table, IpStatusMeaning,
    ::testing::Values(
        TStatusCase{"BufTooSmall", 11001, 10055}, TStatusCase{"DestNoRoute", 11002, 10051},
        TStatusCase{"DestAddrUnreachable", 11003, 10065},
        TStatusCase{"DestProhibited", 11004, 10013},
        TStatusCase{"DestPortUnreachable", 11005, 10061}, TStatusCase{"NoResources", 11006, 10055},
        TStatusCase{"BadOption", 11007, 10022}, TStatusCase{"HwError", 11008, 10050},
        TStatusCase{"PacketTooBig", 11009, 10040}, TStatusCase{"BadRequest", 11011, 10022},
        TStatusCase{"BadRoute", 11012, 10051}, TStatusCase{"HopLimitExceeded", 11013, 10065},
        TStatusCase{"ReassemblyTimeExceeded", 11014, 10065},
        TStatusCase{"ParameterProblem", 11015, 10022}, TStatusCase{"SourceQuench", 11016, 10055},
        TStatusCase{"OptionTooBig", 11017, 10022}, TStatusCase{"BadDestination", 11018, 10049},
        TStatusCase{"DestUnreachable", 11040, 10065}, TStatusCase{"TimeExceeded", 11041, 10065},
        TStatusCase{"BadHeader", 11042, 10022}, TStatusCase{"UnrecognizedNextHeader", 11043, 10022},
        TStatusCase{"IcmpError", 11044, 10065}, TStatusCase{"DestScopeMismatch", 11045, 10049},
        TStatusCase{"GeneralFailure", 11050, 10051}, TStatusCase{"Pending", 11255, 10035},
        TStatusCase{"UnknownStatus", 11999, 10065}),
    [](const auto& AInfo) { return std::string(AInfo.param.Name); });

// A status given for a finished request that is no router's ICMP error is a failure too,
// never a datagram nor its own number.
TEST(EchoAnswerWin, BadDestinationAnswerIsTheRawSocketsError) {
    const TRebuilt got = Rebuild(11018, TIpv4Address{}, 0, false);
    EXPECT_EQ(got.Count, -1);
    EXPECT_EQ(got.Error, 10049);
}

TEST(EchoAnswerWin, DatagramIsCutToTheBuffer) {
    const TRebuilt got = Rebuild(IpSuccess, Peer, 77, true, 30);
    EXPECT_EQ(got.Count, 30);
    EXPECT_EQ(got.Datagram[20], 0);
}

}  // namespace
}  // namespace pingarnya::win
