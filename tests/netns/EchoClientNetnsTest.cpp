// The echo client against real raw sockets, in test hosts built from network namespaces:
// loopback, an answering peer, a silent peer, routers that report failures, and a peer that
// sends a redirect while the client waits. Each test builds its own lab (named after this
// process) and removes it, so the tests run side by side and the host's network is never used.

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>
#include <array>
#include <atomic>
#include <chrono>
#include <thread>

#include "CountingSocketOs.h"
#include "IcmpPeer.h"
#include "NetnsLab.h"
#include "PingInLab.h"
#include "Topologies.h"

namespace pingarnya {
namespace {

TEST(EchoClientNetns, LoopbackEchoComesFrom127001WithTheTtlItCarries) {
    SKIP_UNLESS_ROOT();
    TNetnsLab lab("loop");
    lab.AddHost("solo");
    lab.Sysctl("solo", "net.ipv4.ip_default_ttl", std::to_string(PeerTtl));  // its replies

    const TPingOutcome got = PingFrom(lab, "solo", "127.0.0.1");

    const TReplyStatus& r = OnlyReply(got);
    EXPECT_EQ(r.Outcome, ReplyOutcome::Echo);
    EXPECT_EQ(r.FromIpAddress, "127.0.0.1");
    EXPECT_EQ(r.SequenceNumber, FirstSequence);
    EXPECT_EQ(r.BytesReceived, EchoDatagramLength);
    // On loopback the raw socket sees our own request before the kernel's reply, and takes
    // whichever comes first; each must report the TTL of its own header.
    if (r.IcmpType == 8) EXPECT_EQ(r.TimeToLive, 128);
    else EXPECT_EQ(r.TimeToLive, PeerTtl) << "ICMP type " << int(r.IcmpType);
    EXPECT_EQ(got.SequenceCounterAfter, FirstSequence + 1);
}

TEST(EchoClientNetns, AnsweringPeerGivesEchoWithItsReplyTtl) {
    SKIP_UNLESS_ROOT();
    TNetnsLab lab("answer");
    BuildClientAndPeer(lab);

    const TPingOutcome got = PingFrom(lab, "client", "198.18.0.2");

    const TReplyStatus& r = OnlyReply(got);
    EXPECT_EQ(r.Outcome, ReplyOutcome::Echo);
    EXPECT_EQ(r.FromIpAddress, "198.18.0.2");
    EXPECT_EQ(r.IcmpType, 0);
    EXPECT_EQ(r.TimeToLive, PeerTtl);  // one link, no router: the peer's own TTL unchanged
    EXPECT_EQ(r.SequenceNumber, FirstSequence);
    EXPECT_EQ(r.BytesReceived, EchoDatagramLength);
    EXPECT_LT(r.RoundTripMs, 1000u);
    EXPECT_EQ(got.SequenceCounterAfter, FirstSequence + 1);
}

TEST(EchoClientNetns, SilentPeerTimesOutAfterTheFullWait) {
    SKIP_UNLESS_ROOT();
    TNetnsLab lab("silent");
    BuildClientAndPeer(lab);
    lab.DropEchoRequests("peer");

    const TPingOutcome got = PingFrom(lab, "client", "198.18.0.2");

    const TReplyStatus& r = OnlyReply(got);
    EXPECT_EQ(r.Outcome, ReplyOutcome::TimedOut);
    EXPECT_EQ(r.FromIpAddress, "0.0.0.0");
    EXPECT_EQ(r.BytesReceived, 0);
    EXPECT_EQ(r.IcmpType, 0);
    EXPECT_EQ(r.TimeToLive, 0);
    EXPECT_EQ(r.SequenceNumber, FirstSequence);
    // The 5000 ms wait, with slack for a loaded machine; a wait cut short would show here.
    EXPECT_GE(r.RoundTripMs, 4990u);
    EXPECT_LE(r.RoundTripMs, 7000u);
    EXPECT_EQ(got.SequenceCounterAfter, FirstSequence + 1);
}

// How the router ends up without a way to the target; each makes it report "destination
// unreachable" (net unreachable, host unreachable, administratively prohibited).
struct TMissingRoute {
    const char* Name;
    std::vector<std::string> Route;  // added in the router; empty: no route at all
};

void PrintTo(const TMissingRoute& ACase, std::ostream* AOut) { *AOut << ACase.Name; }

class UnreachableNetns : public ::testing::TestWithParam<TMissingRoute> {};

TEST_P(UnreachableNetns, RouterReportsUnreachableFromItsOwnAddress) {
    SKIP_UNLESS_ROOT();
    TNetnsLab lab(std::string("unr") + GetParam().Name);
    BuildClientAndRouter(lab, GetParam().Route);

    const TPingOutcome got = PingFrom(lab, "client", "198.19.99.9");

    const TReplyStatus& r = OnlyReply(got);
    EXPECT_EQ(r.Outcome, ReplyOutcome::Unreachable);
    EXPECT_EQ(r.IcmpType, 3);
    EXPECT_EQ(r.FromIpAddress, "198.18.0.254");  // the router, not the pinged host
    EXPECT_EQ(r.TimeToLive, RouterTtl);
    EXPECT_EQ(r.SequenceNumber, FirstSequence);
    // Outer header, ICMP error header, then our whole datagram quoted (Linux quotes up to
    // 576 bytes in all).
    EXPECT_EQ(r.BytesReceived, 20 + 8 + EchoDatagramLength);
}

INSTANTIATE_TEST_SUITE_P(
    MissingRoutes, UnreachableNetns,
    ::testing::Values(TMissingRoute{"none", {}},
                      TMissingRoute{"unreachable", {"unreachable", "198.19.0.0/16"}},
                      TMissingRoute{"prohibit", {"prohibit", "198.19.0.0/16"}}),
    [](const auto& AInfo) { return std::string(AInfo.param.Name); });

TEST(EchoClientNetns, RoutingLoopEndsInTimeExceeded) {
    SKIP_UNLESS_ROOT();
    TNetnsLab lab("loop2");
    BuildRoutingLoop(lab);

    const TPingOutcome got = PingFrom(lab, "client", "198.19.7.7");

    const TReplyStatus& r = OnlyReply(got);
    EXPECT_EQ(r.Outcome, ReplyOutcome::TtlExceeded);
    EXPECT_EQ(r.IcmpType, 11);
    // Sent with TTL 128, the request reaches r2 with the odd counts, 1 among them: r2 drops
    // it and reports from its address towards the client, one hop (r1) away.
    EXPECT_EQ(r.FromIpAddress, "198.18.1.2");
    EXPECT_EQ(r.TimeToLive, 63);
    EXPECT_EQ(r.SequenceNumber, FirstSequence);
}

TEST(EchoClientNetns, RedirectDuringWaitRaisesNonEchoType) {
    SKIP_UNLESS_ROOT();
    TNetnsLab lab("redirect");
    BuildClientAndPeer(lab);
    lab.DropEchoRequests("peer");
    // The peer's kernel stays silent; a raw socket there answers the request with a
    // redirect that names another gateway on the link.
    TScriptedIcmpPeer peer(lab.OpenSocket("peer", AF_INET, SOCK_RAW, IPPROTO_ICMP),
                           [](const TBytes& ARequest) {
                               return RedirectFor(ARequest, {198, 18, 0, 3});
                           });

    const TPingOutcome got = PingFrom(lab, "client", "198.18.0.2");

    EXPECT_EQ(got.ErrorClass, "EIcmpException");
    EXPECT_EQ(got.ErrorMessage, "Non-echo type response received");
    EXPECT_TRUE(got.Replies.empty()) << "OnReply must not fire for a failed exchange";
    EXPECT_EQ(got.SequenceCounterAfter, FirstSequence);
}

// Timestamp requests (ICMP type 13) from the peer to ATo, one every AEveryMs, for at most
// ADurationMs or until destroyed, each carrying our identifier and sequence number where an
// echo message has them. Owns the socket.
class TTimestampRequests {
public:
    TTimestampRequests(int ARawSocket, const std::array<uint8_t, 4>& ATo, int AEveryMs,
                       int ADurationMs)
        : FSocket(ARawSocket), FThread([this, ATo, AEveryMs, ADurationMs] {
              TBytes message = ForeignEchoReply(static_cast<uint16_t>(getpid()), FirstSequence);
              message[0] = 13;
              message.resize(20);  // type, code, checksum, identifier, sequence, three times
              StoreChecksum(message);
              const auto end =
                  std::chrono::steady_clock::now() + std::chrono::milliseconds(ADurationMs);
              while (!FStop && std::chrono::steady_clock::now() < end) {
                  if (SendIcmp(FSocket, message, ATo)) ++FSent;
                  std::this_thread::sleep_for(std::chrono::milliseconds(AEveryMs));
              }
          }) {}
    ~TTimestampRequests() {
        FStop = true;
        FThread.join();
        close(FSocket);
    }
    long Sent() const { return FSent; }

private:
    int FSocket;
    std::atomic<bool> FStop{false};
    std::atomic<long> FSent{0};
    std::thread FThread;
};

// A peer floods the client with echo replies of another program, a thousand of them carrying
// our sequence number (2,000 a second for at most 7 s), and sends timestamp requests: neither
// makes a silent host answer, nor an answering one fail.
struct THostileCase {
    const char* Name;
    bool PeerAnswers;
};

void PrintTo(const THostileCase& ACase, std::ostream* AOut) { *AOut << ACase.Name; }

class HostileTrafficNetns : public ::testing::TestWithParam<THostileCase> {};

TEST_P(HostileTrafficNetns, NeitherEndsNorFailsTheWait) {
    SKIP_UNLESS_ROOT();
    if ((getpid() & 0xFFFF) == 0xF00D) GTEST_SKIP() << "this process's identifier is the flood's";
    TNetnsLab lab("hostile");
    BuildClientAndPeer(lab);
    if (!GetParam().PeerAnswers) lab.DropEchoRequests("peer");
    TEchoFlood flood(lab.OpenSocket("peer", AF_INET, SOCK_RAW, IPPROTO_ICMP), {198, 18, 0, 1}, 2000,
                     7000, static_cast<uint16_t>(FirstSequence - 500));
    TTimestampRequests strays(lab.OpenSocket("peer", AF_INET, SOCK_RAW, IPPROTO_ICMP),
                              {198, 18, 0, 1}, 250, 7000);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));  // both under way

    const TPingOutcome got = PingFrom(lab, "client", "198.18.0.2");

    const TReplyStatus& r = OnlyReply(got);
    if (GetParam().PeerAnswers) {
        EXPECT_EQ(r.Outcome, ReplyOutcome::Echo);
        EXPECT_EQ(r.FromIpAddress, "198.18.0.2");
        EXPECT_LT(r.RoundTripMs, 1000u);
    } else {
        EXPECT_EQ(r.Outcome, ReplyOutcome::TimedOut);
        EXPECT_EQ(r.FromIpAddress, "0.0.0.0");
        EXPECT_GE(r.RoundTripMs, 5000u);
        EXPECT_GT(flood.Sent(), 5000) << "the flood did not run through the wait";
    }
    EXPECT_GT(strays.Sent(), 0);
}

INSTANTIATE_TEST_SUITE_P(Table, HostileTrafficNetns,
                         ::testing::Values(THostileCase{"SilentPeer", false},
                                           THostileCase{"AnsweringPeer", true}),
                         [](const auto& AInfo) { return std::string(AInfo.param.Name); });

// What the flood benchmark measures is the program's own defence: its client runs through the
// same counting socket calls, and the flooded exchange's socket gets the kernel's filter, so
// the client reads only the few foreign datagrams queued before it.
TEST(EchoClientNetns, FloodedExchangeHasTheKernelFilterInPlace) {
    SKIP_UNLESS_ROOT();
    if ((getpid() & 0xFFFF) == 0xF00D) GTEST_SKIP() << "this process's identifier is the flood's";
    TNetnsLab lab("filtered");
    BuildClientAndPeer(lab);
    TScriptedIcmpPeer peer(
        lab.OpenSocket("peer", AF_INET, SOCK_RAW, IPPROTO_ICMP),
        [](const TBytes& ARequest) { return EchoReplyTo(ARequest); }, 1000);
    lab.DropEchoRequests("peer");
    TEchoFlood flood(lab.OpenSocket("peer", AF_INET, SOCK_RAW, IPPROTO_ICMP), {198, 18, 0, 1},
                     20000, 3000, static_cast<uint16_t>(FirstSequence + 1000));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));  // under way
    TCountingSocketOs counting;
    TScopedSocketOs useCounting(counting);

    const TPingOutcome got = PingFrom(lab, "client", "198.18.0.2");

    const TReplyStatus& r = OnlyReply(got);
    EXPECT_EQ(r.Outcome, ReplyOutcome::Echo);
    EXPECT_GE(r.RoundTripMs, 900u);
    EXPECT_EQ(counting.FiltersAsked, 1);
    EXPECT_EQ(counting.FiltersInPlace, 1);
    // A second of the flood is 20,000 datagrams; without the filter each would be read.
    EXPECT_LT(counting.Received, 1000) << "the flood reached the client past the filter";
    EXPECT_GT(flood.Sent(), 10000);
}

TEST(EchoClientNetns, RequestOnTheWireIs52BytesWithTtl128AndAValidChecksum) {
    SKIP_UNLESS_ROOT();
    TNetnsLab lab("wire");
    BuildClientAndPeer(lab);
    TPacketCapture capture(lab, "peer", "v0");

    const TPingOutcome got = PingFrom(lab, "client", "198.18.0.2");
    ASSERT_EQ(got.ErrorClass, "") << got.ErrorMessage;

    const auto packet =
        capture.Next(2000, [](const TBytes& APacket) { return IsIcmpOfType(APacket, 8); });
    ASSERT_TRUE(packet) << "no echo request crossed the peer's interface";
    const TBytes& ip = *packet;
    ASSERT_EQ(Ipv4HeaderLength(ip), 20u);
    ASSERT_EQ(ip.size(), 72u);
    EXPECT_EQ((ip[2] << 8) | ip[3], 72);  // total length, network order
    EXPECT_EQ(ip[8], 128);                // TTL: no router in between
    const uint8_t* icmp = ip.data() + 20;
    EXPECT_EQ(icmp[0], 8);
    EXPECT_EQ(icmp[1], 0);
    EXPECT_EQ(InternetChecksum(icmp, 52), 0) << "checksum on the wire is wrong";
    const uint16_t pid = static_cast<uint16_t>(getpid());
    EXPECT_EQ(icmp[4], pid & 0xFF);  // identifier, LSB first
    EXPECT_EQ(icmp[5], pid >> 8);
    EXPECT_EQ(icmp[6], 0xA1);  // 3489, LSB first
    EXPECT_EQ(icmp[7], 0x0D);
    for (int i = 12; i < 20; ++i) EXPECT_EQ(icmp[i], 0) << "offset " << i;
    for (int i = 20; i < 52; ++i) EXPECT_EQ(icmp[i], 'E') << "offset " << i;
}

}  // namespace
}  // namespace pingarnya
