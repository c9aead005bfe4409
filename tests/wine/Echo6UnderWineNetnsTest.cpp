// The Windows echo client's ICMPv6 exchanges under Wine, inside the IPv6 lab
// (tests/netns/Topologies.h). Wine 8 runs neither of the two ways: it opens no raw ICMPv6
// socket (socket() fails with 10043, protocol not supported) and does not implement
// Icmp6CreateFile (ERROR_NOT_SUPPORTED). The lab cases therefore skip with that reason until
// a Wine that has them runs them; what Wine does run is the failure: one clear socket error
// at once, the sweep's next exchange not held up.

#include <gtest/gtest.h>

#include <net/if.h>

#include <memory>
#include <optional>
#include <string>

#include "Icmp6Peer.h"
#include "PingInLab.h"
#include "Topologies.h"
#include "WineInLab.h"

namespace pingarnya {
namespace {

const std::string Probe = "pingarnya_echo_probe.exe";

struct TCase {
    const char* Name;
    std::string Host;
    ReplyOutcome Outcome;
    std::string From;
    int Type;
    int BytesReceived;
    int HopLimit;
};

void PrintTo(const TCase& ACase, std::ostream* AOut) { *AOut << ACase.Name; }

class Echo6UnderWine : public ::testing::TestWithParam<TCase> {
public:
    static void SetUpTestSuite() {
        if (!WineLabMissing({Probe}).empty()) return;
        FLab = std::make_unique<TNetnsLab>("wecho6");
        BuildIpv6Lab(*FLab);
        FTooBig = std::make_unique<TPacketTooBigRouter>(
            FLab->OpenSocket("mtu", AF_INET6, SOCK_RAW, IPPROTO_ICMPV6), Lab6::MtuRouter,
            Lab6::BehindMtuRouter);
    }
    static void TearDownTestSuite() {
        FTooBig.reset();
        FLab.reset();
    }

protected:
    void SetUp() override {
        const std::string missing = WineLabMissing({Probe});
        if (!missing.empty()) GTEST_SKIP() << missing;
        if (!RawIcmp6Opens(*FLab))
            GTEST_SKIP() << "this Wine opens no raw ICMPv6 socket (" << FRawProbe
                         << "): the Windows ICMPv6 ways run on Windows only";
    }

public:
    // Whether Wine opens a raw ICMPv6 socket in ALab's client, asked once per process.
    static bool RawIcmp6Opens(TNetnsLab& ALab) {
        if (FRawProbe.empty()) {
            TWineInLab wine(ALab, "client");
            FRawProbe = wine.Run(Probe, {"-", "raw6"}, 90000).Output;
        }
        return FRawProbe.find("V 1") != std::string::npos;
    }
    static inline std::string FRawProbe;

protected:
    static TPingOutcome ProbeFromClient(const std::string& AHost) {
        TWineInLab wine(*FLab, "client");
        const TCommandResult run = wine.Run(Probe, {AHost, "own"}, 90000);
        EXPECT_EQ(run.ExitCode, 0) << run.Output;
        return DecodeOutcome(run.Output);
    }

    // Windows names a zone by its interface's number: v0's in the client.
    static std::string ClientZone() {
        TNetnsScope scope(FLab->Namespace("client"));
        return std::to_string(if_nametoindex("v0"));
    }

    static inline std::unique_ptr<TNetnsLab> FLab;
    static inline std::unique_ptr<TPacketTooBigRouter> FTooBig;
};

TEST_P(Echo6UnderWine, RawSocketAnswersAsOnLinux) {
    TCase c = GetParam();
    if (c.Host.find("%zone") != std::string::npos) {
        c.Host.replace(c.Host.find("%zone"), 5, "%" + ClientZone());
        c.From.replace(c.From.find("%zone"), 5, "%" + ClientZone());
    }
    const TPingOutcome got = ProbeFromClient(c.Host);
    const TReplyStatus& r = OnlyReply(got);
    EXPECT_EQ(r.Outcome, c.Outcome);
    EXPECT_EQ(r.FromIpAddress, c.From);
    EXPECT_EQ(r.IcmpType, c.Type);
    EXPECT_EQ(r.BytesReceived, c.BytesReceived);
    EXPECT_EQ(r.TimeToLive, c.HopLimit);
    EXPECT_EQ(r.SequenceNumber, FirstSequence);
    EXPECT_EQ(got.SequenceCounterAfter, FirstSequence + 1);
}

constexpr int ErrorBytes = 40 + 8 + 40 + 52;
INSTANTIATE_TEST_SUITE_P(
    Lab, Echo6UnderWine,
    ::testing::Values(TCase{"Router", Lab6::Router, ReplyOutcome::Echo, Lab6::Router, 129,
                            Lab6::Echo6BytesReceived, 99},
                      TCase{"LinkLocalWithZone", "fe80::2%zone", ReplyOutcome::Echo, "fe80::2%zone",
                            129, Lab6::Echo6BytesReceived, 99},
                      TCase{"FarWrittenLong", "2001:0002:0000:0001:0000:0000:0000:0002",
                            ReplyOutcome::Echo, Lab6::Far, 129, Lab6::Echo6BytesReceived, 76},
                      TCase{"Silent", Lab6::Silent, ReplyOutcome::TimedOut, "::", 0, 0, 0},
                      TCase{"NoRoute", Lab6::NoRoute, ReplyOutcome::Unreachable, Lab6::Router, 1,
                            ErrorBytes, 99},
                      TCase{"HopLimitLoop", Lab6::Looped, ReplyOutcome::TtlExceeded,
                            Lab6::LoopRouter, 3, ErrorBytes, 63},
                      TCase{"PacketTooBig", Lab6::BehindMtuRouter, ReplyOutcome::PacketTooBig,
                            Lab6::MtuRouter, 2, ErrorBytes, 63}),
    [](const auto& AInfo) { return std::string(AInfo.param.Name); });

// Without either way the exchange ends at once with the socket layer's error, whose number
// tells why, rather than with a wait or a rights failure that is none.
TEST(Echo6UnderWineFailure, NoIcmpv6SocketFailsAtOnceWithItsNumber) {
    const std::string missing = WineLabMissing({Probe});
    if (!missing.empty()) GTEST_SKIP() << missing;
    TNetnsLab lab("wno6");
    BuildIpv6Lab(lab);
    if (Echo6UnderWine::RawIcmp6Opens(lab))
        GTEST_SKIP() << "this Wine opens raw ICMPv6 sockets: the lab cases cover it";
    TWineInLab wine(lab, "client");
    const int64_t start = netns_detail::NowMs();
    const TCommandResult run = wine.Run(Probe, {Lab6::Router, "own"}, 90000);
    const TPingOutcome got = DecodeOutcome(run.Output);
    EXPECT_EQ(got.ErrorClass, "ESocketError") << run.Output;
    EXPECT_EQ(got.ErrorMessage, "Socket Error # 10043\r\nProtocol not supported.");
    EXPECT_TRUE(got.Replies.empty());
    EXPECT_EQ(got.SequenceCounterAfter, FirstSequence);
    // Wine's start-up included; no reply wait of 5000 ms on top of it.
    EXPECT_LT(netns_detail::NowMs() - start, 30000);
}

TEST(Echo6UnderWineAsUser, Icmp6SendEcho2) {
    const std::string missing = WineLabMissing({Probe});
    if (!missing.empty()) GTEST_SKIP() << missing;
    TNetnsLab lab("wicmp6");
    lab.AddIpv6Host("client");
    TWineInLab wine(lab, "client");
    const TCommandResult run = wine.Run(Probe, {"-", "icmp6"}, 90000);
    if (run.ExitCode == 3)
        GTEST_SKIP() << "Wine does not implement Icmp6CreateFile/Icmp6SendEcho2 (" << run.Output
                     << "): the ordinary user's ICMPv6 way runs on Windows only";
    FAIL() << "Wine now gives an ICMPv6 echo handle: test the ordinary user's way here ("
           << run.Output << ")";
}

}  // namespace
}  // namespace pingarnya
