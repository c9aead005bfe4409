// The echo client run by an ordinary user: the raw socket is refused, and the transport falls
// back to the kernel's unprivileged ICMP echo socket where net.ipv4.ping_group_range lets the
// user's group open one. Each client runs in a forked child that enters the lab's client
// namespace and then drops to nobody/nogroup, keeping no capability; the range is set in that
// namespace only.

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <iostream>

#include "IcmpPeer.h"
#include "NetnsLab.h"
#include "PingInLab.h"
#include "Topologies.h"
#include "platform/net/SocketOs.h"

namespace pingarnya {
namespace {

constexpr TChildIdentity Nobody{65534, 65534};

void OpenPingGroupRange(TNetnsLab& ALab, const std::string& AHost) {
    ALab.Sysctl(AHost, "net.ipv4.ping_group_range", "65534 65534");
}

// PingOnce to ATarget from a fresh client in a child that is nobody in lab host AFrom.
// Fails the test when the child still had raw-socket rights, so that every result here
// really went through the fallback.
TPingOutcome PingAsNobody(TNetnsLab& ALab, const std::string& AFrom, const std::string& ATarget) {
    const TChildResult child = ALab.RunInChild(
        AFrom,
        [&ATarget] {
            const int raw = socket(AF_INET, SOCK_RAW, IPPROTO_ICMP);
            if (raw >= 0) {
                close(raw);
                throw ENetnsLabError("the child may still open raw sockets");
            }
            return EncodeOutcome(PingHere(ATarget));
        },
        20000, Nobody);
    EXPECT_TRUE(child.Completed) << (child.TimedOut ? "timed out: " : "failed: ") << child.Output;
    return DecodeOutcome(child.Output);
}

// The rights do not change during a run, so after the first refusal the client goes to the echo
// socket at once: no exchange after the first asks for a raw socket in vain.
TEST(UnprivilegedEchoNetns, RawSocketRefusalIsRememberedForTheRun) {
    SKIP_UNLESS_ROOT();
    TNetnsLab lab("urefused");
    BuildClientAndPeer(lab);
    OpenPingGroupRange(lab, "client");
    const TChildResult child = lab.RunInChild(
        "client",
        [] {
            std::string seen = "refusal " + std::to_string(NativeSocketOs().RawRefusal());
            for (int i = 0; i < 2; ++i) {
                const TPingOutcome got = PingHere("198.18.0.2");
                seen += got.Replies.size() == 1 && got.Replies[0].Outcome == ReplyOutcome::Echo
                            ? ", echo"
                            : ", no echo";
                seen += ", refusal " + std::to_string(NativeSocketOs().RawRefusal());
            }
            return seen;
        },
        20000, Nobody);
    ASSERT_TRUE(child.Completed) << child.Output;
    EXPECT_EQ(child.Output, "refusal 0, echo, refusal 10013, echo, refusal 10013");
}

TEST(UnprivilegedEchoNetns, PeerAnswersWithItsReplyTtl) {
    SKIP_UNLESS_ROOT();
    TNetnsLab lab("uanswer");
    BuildClientAndPeer(lab);
    OpenPingGroupRange(lab, "client");

    const TPingOutcome got = PingAsNobody(lab, "client", "198.18.0.2");

    const TReplyStatus& r = OnlyReply(got);
    EXPECT_EQ(r.Outcome, ReplyOutcome::Echo);
    EXPECT_EQ(r.FromIpAddress, "198.18.0.2");
    EXPECT_EQ(r.IcmpType, 0);
    EXPECT_EQ(r.TimeToLive, PeerTtl);
    EXPECT_EQ(r.SequenceNumber, FirstSequence);
    EXPECT_EQ(r.BytesReceived, EchoDatagramLength);
    EXPECT_EQ(got.SequenceCounterAfter, FirstSequence + 1);
}

// Unlike a raw socket, the echo socket never sees our own request on loopback, only the
// kernel's reply to it: type 0 with the namespace's TTL instead of type 8 with 128.
TEST(UnprivilegedEchoNetns, LoopbackEchoIsTheKernelsReply) {
    SKIP_UNLESS_ROOT();
    TNetnsLab lab("uloop");
    lab.AddHost("solo");
    lab.Sysctl("solo", "net.ipv4.ip_default_ttl", std::to_string(PeerTtl));
    OpenPingGroupRange(lab, "solo");

    const TPingOutcome got = PingAsNobody(lab, "solo", "127.0.0.1");

    const TReplyStatus& r = OnlyReply(got);
    EXPECT_EQ(r.Outcome, ReplyOutcome::Echo);
    EXPECT_EQ(r.FromIpAddress, "127.0.0.1");
    EXPECT_EQ(r.IcmpType, 0);
    EXPECT_EQ(r.TimeToLive, PeerTtl);
    EXPECT_EQ(r.BytesReceived, EchoDatagramLength);
}

TEST(UnprivilegedEchoNetns, SilentPeerTimesOutAfterTheFullWait) {
    SKIP_UNLESS_ROOT();
    TNetnsLab lab("usilent");
    BuildClientAndPeer(lab);
    lab.DropEchoRequests("peer");
    OpenPingGroupRange(lab, "client");

    const TPingOutcome got = PingAsNobody(lab, "client", "198.18.0.2");

    const TReplyStatus& r = OnlyReply(got);
    EXPECT_EQ(r.Outcome, ReplyOutcome::TimedOut);
    EXPECT_EQ(r.FromIpAddress, "0.0.0.0");
    EXPECT_EQ(r.SequenceNumber, FirstSequence);
    EXPECT_GE(r.RoundTripMs, 4990u);
    EXPECT_LE(r.RoundTripMs, 7000u);
}

TEST(UnprivilegedEchoNetns, RouterReportsUnreachableThroughTheErrorQueue) {
    SKIP_UNLESS_ROOT();
    TNetnsLab lab("uunreach");
    BuildClientAndRouter(lab, {"unreachable", "198.19.0.0/16"});
    OpenPingGroupRange(lab, "client");

    const TPingOutcome got = PingAsNobody(lab, "client", "198.19.99.9");

    const TReplyStatus& r = OnlyReply(got);
    EXPECT_EQ(r.Outcome, ReplyOutcome::Unreachable);
    EXPECT_EQ(r.IcmpType, 3);
    EXPECT_EQ(r.FromIpAddress, "198.18.0.254");
    EXPECT_EQ(r.TimeToLive, RouterTtl);
    EXPECT_EQ(r.SequenceNumber, FirstSequence);
}

TEST(UnprivilegedEchoNetns, ClosedPingGroupRangeCannotAllocateSocket) {
    SKIP_UNLESS_ROOT();
    TNetnsLab lab("uclosed");
    BuildClientAndPeer(lab);
    lab.Sysctl("client", "net.ipv4.ping_group_range", "1 0");  // no group at all

    const TPingOutcome got = PingAsNobody(lab, "client", "198.18.0.2");

    EXPECT_EQ(got.ErrorClass, "EInvalidSocket");
    EXPECT_EQ(got.ErrorMessage, "Cannot allocate socket.");
    EXPECT_TRUE(got.Replies.empty());
    EXPECT_EQ(got.SequenceCounterAfter, FirstSequence);
}

TEST(UnprivilegedEchoNetns, RedirectDuringWaitRaisesNonEchoType) {
    SKIP_UNLESS_ROOT();
    TNetnsLab lab("uredirect");
    BuildClientAndPeer(lab);
    lab.DropEchoRequests("peer");
    OpenPingGroupRange(lab, "client");
    TScriptedIcmpPeer peer(lab.OpenSocket("peer", AF_INET, SOCK_RAW, IPPROTO_ICMP),
                           [](const TBytes& ARequest) {
                               return RedirectFor(ARequest, {198, 18, 0, 3});
                           });

    const TPingOutcome got = PingAsNobody(lab, "client", "198.18.0.2");

    EXPECT_EQ(got.ErrorClass, "EIcmpException");
    EXPECT_EQ(got.ErrorMessage, "Non-echo type response received");
    EXPECT_TRUE(got.Replies.empty());
}

// The same exchange through a raw socket (as root) and through the echo socket (as nobody)
// must decode to the same status, bar the datagram's length and the round trip.
struct TSameExchange {
    const char* Name;
    void (*Build)(TNetnsLab&);
    const char* Target;
    ReplyOutcome Expected;
};

void PrintTo(const TSameExchange& ACase, std::ostream* AOut) { *AOut << ACase.Name; }

class SynthesizedDatagramNetns : public ::testing::TestWithParam<TSameExchange> {};

TEST_P(SynthesizedDatagramNetns, DecodesToTheSameStatusAsTheRawOne) {
    SKIP_UNLESS_ROOT();
    TNetnsLab lab(std::string("same") + GetParam().Name);
    GetParam().Build(lab);
    OpenPingGroupRange(lab, "client");

    const TPingOutcome raw = PingFrom(lab, "client", GetParam().Target);
    const TPingOutcome echoSocket = PingAsNobody(lab, "client", GetParam().Target);

    const TReplyStatus& a = OnlyReply(raw);
    const TReplyStatus& b = OnlyReply(echoSocket);
    EXPECT_EQ(a.Outcome, GetParam().Expected);
    EXPECT_EQ(b.Outcome, a.Outcome);
    EXPECT_EQ(b.FromIpAddress, a.FromIpAddress);
    EXPECT_EQ(b.IcmpType, a.IcmpType);
    EXPECT_EQ(b.SequenceNumber, a.SequenceNumber);
    EXPECT_EQ(b.TimeToLive, a.TimeToLive);
    RecordProperty("RawBytesReceived", a.BytesReceived);
    RecordProperty("EchoSocketBytesReceived", b.BytesReceived);
    std::cout << GetParam().Name << ": BytesReceived raw " << a.BytesReceived << ", echo socket "
              << b.BytesReceived << "\n";
}

INSTANTIATE_TEST_SUITE_P(
    Exchanges, SynthesizedDatagramNetns,
    ::testing::Values(TSameExchange{"echo", [](TNetnsLab& ALab) { BuildClientAndPeer(ALab); },
                                    "198.18.0.2", ReplyOutcome::Echo},
                      TSameExchange{
                          "unreachable",
                          [](TNetnsLab& ALab) {
                              BuildClientAndRouter(ALab, {"unreachable", "198.19.0.0/16"});
                          },
                          "198.19.99.9", ReplyOutcome::Unreachable},
                      TSameExchange{"ttlexceeded", [](TNetnsLab& ALab) { BuildRoutingLoop(ALab); },
                                    "198.19.7.7", ReplyOutcome::TtlExceeded}),
    [](const auto& AInfo) { return std::string(AInfo.param.Name); });

}  // namespace
}  // namespace pingarnya
