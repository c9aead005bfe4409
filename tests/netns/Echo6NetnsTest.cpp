// ICMPv6 exchanges of the echo client through the IPv6 lab: as root over the raw ICMPv6
// socket, and as an ordinary user over the kernel's ICMPv6 echo socket; each case of one
// table runs both ways and must give the same statuses.

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>
#include <memory>
#include <string>

#include "Icmp6Peer.h"
#include "NetnsLab.h"
#include "PingInLab.h"
#include "Topologies.h"

namespace pingarnya {
namespace {

constexpr TChildIdentity Nobody{65534, 65534};

enum class TWay { Raw, EchoSocket };

struct TCase {
    const char* Name;
    const char* Host;
    ReplyOutcome Outcome;
    const char* From;
    int Type;
    int BytesReceived;
    int HopLimit;
};

void PrintTo(const TCase& ACase, std::ostream* AOut) { *AOut << ACase.Name; }

// The lab, built once for the suite: it takes a few seconds.
class Echo6Netns : public ::testing::TestWithParam<std::tuple<TCase, TWay>> {
public:
    static void SetUpTestSuite() {
        if (!IsRoot()) return;
        FLab = std::make_unique<TNetnsLab>("echo6");
        BuildIpv6Lab(*FLab);
        FLab->Sysctl("client", "net.ipv4.ping_group_range", "65534 65534");
        FTooBig = std::make_unique<TPacketTooBigRouter>(
            FLab->OpenSocket("mtu", AF_INET6, SOCK_RAW, IPPROTO_ICMPV6), Lab6::MtuRouter,
            Lab6::BehindMtuRouter);
    }
    static void TearDownTestSuite() {
        FTooBig.reset();
        FLab.reset();
    }

protected:
    static TPingOutcome Ping(const std::string& AHost, TWay AWay) {
        if (AWay == TWay::Raw) return PingFrom(*FLab, "client", AHost);
        const TChildResult child = FLab->RunInChild(
            "client",
            [&AHost] {
                const int raw = socket(AF_INET6, SOCK_RAW, IPPROTO_ICMPV6);
                if (raw >= 0) {
                    close(raw);
                    throw ENetnsLabError("the child may still open raw sockets");
                }
                return EncodeOutcome(PingHere(AHost));
            },
            20000, Nobody);
        EXPECT_TRUE(child.Completed) << child.Output;
        return DecodeOutcome(child.Output);
    }

    static inline std::unique_ptr<TNetnsLab> FLab;
    static inline std::unique_ptr<TPacketTooBigRouter> FTooBig;
};

TEST_P(Echo6Netns, AnswersAsTheLabPlanSays) {
    SKIP_UNLESS_ROOT();
    const auto& [c, way] = GetParam();
    const TPingOutcome got = Ping(c.Host, way);
    const TReplyStatus& r = OnlyReply(got);
    EXPECT_EQ(r.Outcome, c.Outcome);
    EXPECT_EQ(r.FromIpAddress, c.From);
    EXPECT_EQ(r.IcmpType, c.Type);
    EXPECT_EQ(r.BytesReceived, c.BytesReceived);
    EXPECT_EQ(r.TimeToLive, c.HopLimit);
    EXPECT_EQ(r.SequenceNumber, FirstSequence);
    EXPECT_EQ(got.SequenceCounterAfter, FirstSequence + 1);
}

// An error message: its 8-byte header, our request's IPv6 header and the request.
constexpr int ErrorBytes = 40 + 8 + 40 + 52;
// Hop limits on arrival: the router's own (99), far's 77 less the router's hop, and what the
// loop and the crafted packet-too-big leave with (64) less one.
const TCase Cases[] = {
    {"Router", Lab6::Router, ReplyOutcome::Echo, Lab6::Router, 129, Lab6::Echo6BytesReceived, 99},
    {"LinkLocalWithZone", Lab6::RouterLinkLocal, ReplyOutcome::Echo, "fe80::2%v0", 129,
     Lab6::Echo6BytesReceived, 99},
    {"FarAcrossTheRouter", Lab6::Far, ReplyOutcome::Echo, Lab6::Far, 129, Lab6::Echo6BytesReceived,
     76},
    {"FarWrittenLong", "2001:0002:0000:0001:0000:0000:0000:0002", ReplyOutcome::Echo, Lab6::Far,
     129, Lab6::Echo6BytesReceived, 76},
    {"FarInBrackets", "[2001:2:0:1::2]", ReplyOutcome::Echo, Lab6::Far, 129,
     Lab6::Echo6BytesReceived, 76},
    {"Silent", Lab6::Silent, ReplyOutcome::TimedOut, "::", 0, 0, 0},
    {"NoRoute", Lab6::NoRoute, ReplyOutcome::Unreachable, Lab6::Router, 1, ErrorBytes, 99},
    {"Prohibited", Lab6::Prohibited, ReplyOutcome::Unreachable, Lab6::Router, 1, ErrorBytes, 99},
    {"HopLimitLoop", Lab6::Looped, ReplyOutcome::TtlExceeded, Lab6::LoopRouter, 3, ErrorBytes, 63},
    {"PacketTooBig", Lab6::BehindMtuRouter, ReplyOutcome::PacketTooBig, Lab6::MtuRouter, 2,
     ErrorBytes, 63},
};

INSTANTIATE_TEST_SUITE_P(Lab, Echo6Netns,
                         ::testing::Combine(::testing::ValuesIn(Cases),
                                            ::testing::Values(TWay::Raw, TWay::EchoSocket)),
                         [](const auto& AInfo) {
                             return std::string(std::get<0>(AInfo.param).Name) +
                                    (std::get<1>(AInfo.param) == TWay::Raw ? "Raw" : "EchoSocket");
                         });

// What cannot be sent at all fails at once with its Windows Sockets number, as IPv4 does.
TEST(Echo6FailuresNetns, FailuresRaiseTheirSocketErrors) {
    SKIP_UNLESS_ROOT();
    TNetnsLab lab("fail6");
    lab.AddIpv6Host("client");
    lab.AddIpv6Host("peer");
    lab.Link6("client", "v0", "2001:2::1/64", "fe80::1/64", "peer", "v0", "2001:2::2/64",
              "fe80::2/64");
    // No default route: 2001:2:0:9::9 is nowhere.
    const TPingOutcome noRoute = PingFrom(lab, "client", "2001:2:0:9::9");
    EXPECT_EQ(noRoute.ErrorClass, "ESocketError");
    EXPECT_EQ(noRoute.ErrorMessage, "Socket Error # 10051\r\nNetwork is unreachable.");
    // A link-local address without its zone goes where the kernel picks (here the one link),
    // and the answer names the interface: not the zone-less host the list wrote.
    const TPingOutcome noZone = PingFrom(lab, "client", "fe80::2");
    const TReplyStatus& r = OnlyReply(noZone);
    EXPECT_EQ(r.FromIpAddress, "fe80::2%v0");
    EXPECT_FALSE(IsAnswerFromHost("fe80::2", r.FromIpAddress));
}

// The echo requests the namespace of AHost has received so far (its own ICMPv6 counters).
std::string EchoRequestsReceived(TNetnsLab& ALab, const std::string& AHost) {
    const TChildResult child = ALab.RunInChild(AHost, [] {
        std::ifstream counters("/proc/net/snmp6");
        std::string name, value;
        while (counters >> name >> value)
            if (name == "Icmp6InEchos") return value;
        return std::string("none");
    });
    EXPECT_TRUE(child.Completed) << child.Output;
    return child.Output;
}

// A zone that names no interface used to become interface 0, with which the kernel sends a
// link-local request out on an interface of its own choosing: the row was pinged on a link
// the list never named. It is refused as a name the lookup cannot find, and nothing goes out.
TEST(Echo6FailuresNetns, ZoneNamingNoInterfaceIsRefusedAsABadAddress) {
    SKIP_UNLESS_ROOT();
    TNetnsLab lab("zone6");
    lab.AddIpv6Host("client");
    lab.AddIpv6Host("peer");
    lab.Link6("client", "v0", "2001:2::1/64", "fe80::1/64", "peer", "v0", "2001:2::2/64",
              "fe80::2/64");
    const std::string before = EchoRequestsReceived(lab, "peer");
    for (const char* host : {"fe80::2%nonexist", "fe80::2%4294967296", "fe80::2%999", "fe80::2%0",
                             "[fe80::2%nonexist]"}) {
        const TPingOutcome got = PingFrom(lab, "client", host);
        EXPECT_EQ(got.ErrorClass, "ESocketError") << host;
        EXPECT_EQ(got.ErrorMessage, "Socket Error # 11001\r\nHost not found.") << host;
        EXPECT_TRUE(got.Replies.empty()) << host;
    }
    EXPECT_EQ(EchoRequestsReceived(lab, "peer"), before);
    // The zone that names the link still reaches it, by name and by number.
    EXPECT_EQ(OnlyReply(PingFrom(lab, "client", "fe80::2%v0")).FromIpAddress, "fe80::2%v0");
}

// The kernel refusing IPv6 altogether: one clear error at once, not a wait or a freeze.
TEST(Echo6FailuresNetns, DisabledIpv6IsOneClearError) {
    SKIP_UNLESS_ROOT();
    TNetnsLab lab("off6");
    lab.AddIpv6Host("client");
    lab.AddIpv6Host("peer");
    lab.Link6("client", "v0", "2001:2::1/64", "fe80::1/64", "peer", "v0", "2001:2::2/64",
              "fe80::2/64");
    lab.Sysctl("client", "net.ipv6.conf.all.disable_ipv6", "1");
    lab.Sysctl("client", "net.ipv6.conf.v0.disable_ipv6", "1");
    lab.Sysctl("client", "net.ipv6.conf.lo.disable_ipv6", "1");
    for (const char* host : {"2001:2::2", "::1"}) {
        const int64_t start = netns_detail::NowMs();
        const TPingOutcome got = PingFrom(lab, "client", host);
        EXPECT_LT(netns_detail::NowMs() - start, 1000) << host;
        EXPECT_EQ(got.ErrorClass, "ESocketError") << host;
        EXPECT_EQ(got.ErrorMessage, "Socket Error # 10049\r\nCannot assign requested address.")
            << host;
        EXPECT_TRUE(got.Replies.empty()) << host;
    }
}

}  // namespace
}  // namespace pingarnya
