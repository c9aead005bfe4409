// The datagrams the POSIX seam makes of what an unprivileged echo socket gives: they must
// decode exactly as the raw socket's datagrams of the same exchange do. No sockets here.

#include <gtest/gtest.h>

#include <vector>

#include "IcmpPeer.h"
#include "icmp/IcmpClient.h"
#include "platform/net/RawDatagrams.h"

namespace pingarnya {
namespace {

constexpr uint16_t Sequence = 3489;
constexpr uint16_t Ours = 0x1234;        // the identifier the client wrote
constexpr uint16_t KernelsOwn = 0xBEEF;  // the one the echo socket sent instead
const TIpv4Address Peer{198, 18, 0, 2};
const TIpv4Address Router{198, 18, 0, 254};

// Our 52-byte request as the echo socket sent it (identifier rewritten by the kernel).
TBytes Request() {
    TRequestBuffer buffer{};
    ComposeRequest(buffer, "", KernelsOwn, Sequence, 12345);
    return TBytes(buffer.begin(), buffer.begin() + EchoRequest::Length);
}

TBytes Reply() {
    TBytes reply = Request();
    reply[0] = 0;
    StoreChecksum(reply);
    return reply;
}

int Decode(const TBytes& ADatagram, TReplyStatus& AStatus) {
    TReplyBuffer buffer{};
    std::copy(ADatagram.begin(), ADatagram.end(), buffer.begin());
    DecodeDatagram(buffer, static_cast<int>(ADatagram.size()), Sequence, Ours, AStatus);
    return static_cast<int>(ADatagram.size());
}

TBytes SynthesizedError(uint8_t AType, uint8_t ACode, int AQuotedLength, int ACapacity = 1024) {
    const TBytes request = Request();
    TIcmpErrorReport error;
    error.Type = AType;
    error.Code = ACode;
    error.Ttl = 99;
    error.Reporter = Router;
    error.Destination = TIpAddress::FromIpv4({198, 19, 99, 9});
    error.Quoted = request.data();
    error.QuotedLength = AQuotedLength;
    error.RequestLength = EchoRequest::Length;
    error.RequestTtl = 128;
    error.OurIdentifier = Ours;
    TBytes datagram(static_cast<size_t>(ACapacity));
    datagram.resize(
        static_cast<size_t>(SynthesizeErrorDatagram(datagram.data(), ACapacity, error)));
    return datagram;
}

TEST(EchoSocketDatagram, ReplyGetsTheIpv4HeaderARawSocketGives) {
    const TBytes reply = Reply();
    TBytes datagram(1024);
    datagram.resize(static_cast<size_t>(SynthesizeEchoDatagram(
        datagram.data(), 1024, reply.data(), static_cast<int>(reply.size()), 77, Peer, Ours)));

    ASSERT_EQ(datagram.size(), 72u);
    EXPECT_EQ(datagram[0], 0x45);
    EXPECT_EQ((datagram[2] << 8) | datagram[3], 72);
    EXPECT_EQ(datagram[9], 1);
    EXPECT_EQ(InternetChecksum(datagram.data(), 20), 0) << "IPv4 header checksum";
    // The reply as it came, but with our identifier where the kernel's stood, LSB first.
    EXPECT_EQ(datagram[24], 0x34);
    EXPECT_EQ(datagram[25], 0x12);
    EXPECT_EQ(InternetChecksum(datagram.data() + 20, 52), 0) << "ICMP checksum";
    EXPECT_EQ(TBytes(datagram.begin() + 26, datagram.end()),
              TBytes(reply.begin() + 6, reply.end()));
    EXPECT_EQ(TBytes(datagram.begin() + 20, datagram.begin() + 22),
              TBytes(reply.begin(), reply.begin() + 2));
    TReplyStatus status;
    Decode(datagram, status);
    EXPECT_EQ(status.Outcome, ReplyOutcome::Echo);
    EXPECT_EQ(status.FromIpAddress, "198.18.0.2");
    EXPECT_EQ(status.TimeToLive, 77);
    EXPECT_EQ(status.SequenceNumber, Sequence);
    EXPECT_EQ(status.BytesReceived, 72);
}

// Without an identifier to put back (nothing sent yet) the kernel's stays, and the client
// then skips the reply as another program's.
TEST(EchoSocketDatagram, ReplyWithoutOurIdentifierIsSkipped) {
    const TBytes reply = Reply();
    TBytes datagram(1024);
    datagram.resize(static_cast<size_t>(SynthesizeEchoDatagram(
        datagram.data(), 1024, reply.data(), static_cast<int>(reply.size()), 77, Peer)));
    EXPECT_EQ(TBytes(datagram.begin() + 20, datagram.end()), reply);
    TReplyStatus status;
    TReplyBuffer buffer{};
    std::copy(datagram.begin(), datagram.end(), buffer.begin());
    EXPECT_FALSE(DecodeDatagram(buffer, static_cast<int>(datagram.size()), Sequence, Ours, status));
}

TEST(EchoSocketDatagram, ReplyIsCutToTheBufferAsRecvCutsIt) {
    const TBytes reply = Reply();
    TBytes datagram(30, 0xAA);
    EXPECT_EQ(SynthesizeEchoDatagram(datagram.data(), 28, reply.data(),
                                     static_cast<int>(reply.size()), 64, Peer),
              28);
    EXPECT_EQ(datagram[28], 0xAA) << "written beyond the capacity";
}

struct TErrorCase {
    uint8_t Type;
    uint8_t Code;
    int QuotedLength;  // bytes of our request the router quoted
    ReplyOutcome Expected;
};

class EchoSocketErrorDatagram : public ::testing::TestWithParam<TErrorCase> {};

TEST_P(EchoSocketErrorDatagram, DecodesFromTheRouterWithTheQuotedSequence) {
    const TErrorCase& c = GetParam();
    const TBytes datagram = SynthesizedError(c.Type, c.Code, c.QuotedLength);

    // Outer header, error header, quoted header, quoted bytes; the sequence number at 54.
    ASSERT_EQ(datagram.size(), static_cast<size_t>(20 + 8 + 20 + c.QuotedLength));
    EXPECT_EQ(datagram[20], c.Type);
    EXPECT_EQ(datagram[21], c.Code);
    EXPECT_EQ(InternetChecksum(datagram.data(), 20), 0) << "outer header checksum";
    EXPECT_EQ(InternetChecksum(datagram.data() + 20, datagram.size() - 20), 0) << "ICMP checksum";
    EXPECT_EQ(InternetChecksum(datagram.data() + 28, 20), 0) << "quoted header checksum";
    EXPECT_EQ(datagram[28], 0x45);
    EXPECT_EQ(datagram[36], 128) << "quoted TTL: the one we sent with";
    EXPECT_EQ(TBytes(datagram.begin() + 44, datagram.begin() + 48), (TBytes{198, 19, 99, 9}));
    EXPECT_EQ(datagram[52] | (datagram[53] << 8), Ours) << "our identifier back in the quote";
    EXPECT_EQ(datagram[54] | (datagram[55] << 8), Sequence);

    TReplyStatus status;
    Decode(datagram, status);
    EXPECT_EQ(status.Outcome, c.Expected);
    EXPECT_EQ(status.FromIpAddress, "198.18.0.254");
    EXPECT_EQ(status.TimeToLive, 99);
    EXPECT_EQ(status.IcmpType, c.Type);
    EXPECT_EQ(status.SequenceNumber, Sequence);
}

INSTANTIATE_TEST_SUITE_P(
    ErrorKinds, EchoSocketErrorDatagram,
    ::testing::Values(TErrorCase{3, 0, 52, ReplyOutcome::Unreachable},  // net unreachable
                      TErrorCase{3, 1, 52, ReplyOutcome::Unreachable},  // host unreachable
                      TErrorCase{3, 13, 8, ReplyOutcome::Unreachable},  // prohibited, short quote
                      TErrorCase{11, 0, 52, ReplyOutcome::TtlExceeded},
                      TErrorCase{11, 0, 8, ReplyOutcome::TtlExceeded}));  // RFC 792's 8 bytes

TEST(EchoSocketDatagram, QueuedRedirectRaisesNonEchoTypeAsTheRawOneDoes) {
    const TBytes datagram = SynthesizedError(5, 1, 8);
    TReplyStatus status;
    try {
        Decode(datagram, status);
        FAIL() << "no exception";
    } catch (const EIcmpException& e) {
        EXPECT_EQ(e.Message(), "Non-echo type response received");
    }
}

TEST(EchoSocketDatagram, ErrorIsCutToTheBufferAsRecvCutsIt) {
    const TBytes datagram = SynthesizedError(3, 1, 52, 40);
    EXPECT_EQ(datagram.size(), 40u);
}

}  // namespace
}  // namespace pingarnya
