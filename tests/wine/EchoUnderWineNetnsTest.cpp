// The Windows echo client under Wine, inside the test's own network namespaces: PingOnce
// through a raw socket, as an administrator sends, and through IcmpSendEcho2, as any other
// user does, against a peer that answers, one that stays silent, and a destination a router
// reports unreachable. Both ways must tell the echo client the same.

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "PingInLab.h"
#include "Topologies.h"
#include "WineInLab.h"

namespace pingarnya {
namespace {

const std::string Probe = "pingarnya_echo_probe.exe";

struct TProbeResult {
    TPingOutcome Outcome;
    int MessageSteps = -1;
    std::string Output;
};

// The probe's PingOnce to ATarget from lab host AFrom, by AWay ("raw", "iphlpapi", "own"),
// run by AIdentity when given.
TProbeResult ProbeFrom(TNetnsLab& ALab, const std::string& AFrom, const std::string& ATarget,
                       const std::string& AWay,
                       const std::optional<TChildIdentity>& AIdentity = std::nullopt) {
    TWineInLab wine(ALab, AFrom, AIdentity);
    const TCommandResult run = wine.Run(Probe, {ATarget, AWay}, 90000);
    EXPECT_EQ(run.ExitCode, 0) << (run.TimedOut ? "timed out: " : "") << run.Output;
    TProbeResult result;
    result.Output = run.Output;
    result.Outcome = DecodeOutcome(run.Output);
    const auto steps = run.Output.rfind("S ");
    if (steps != std::string::npos) result.MessageSteps = std::stoi(run.Output.substr(steps + 2));
    return result;
}

// Skips with the reason when root, Wine or the Windows build is missing.
class WineLabTest : public ::testing::Test {
protected:
    void SetUp() override {
        const std::string missing = WineLabMissing({Probe});
        if (!missing.empty()) GTEST_SKIP() << missing;
    }
};

class EchoUnderWine : public WineLabTest, public ::testing::WithParamInterface<std::string> {};

TEST_P(EchoUnderWine, AnsweringPeerGivesEchoWithItsReplyTtl) {
    TNetnsLab lab("wanswer");
    BuildClientAndPeer(lab);

    const TProbeResult got = ProbeFrom(lab, "client", "198.18.0.2", GetParam());

    const TReplyStatus& r = OnlyReply(got.Outcome);
    EXPECT_EQ(r.Outcome, ReplyOutcome::Echo);
    EXPECT_EQ(r.FromIpAddress, "198.18.0.2");
    EXPECT_EQ(r.IcmpType, 0);
    EXPECT_EQ(r.TimeToLive, PeerTtl);
    EXPECT_EQ(r.SequenceNumber, FirstSequence);
    EXPECT_EQ(r.BytesReceived, EchoDatagramLength);
    EXPECT_LT(r.RoundTripMs, 1000u);
    EXPECT_EQ(got.Outcome.SequenceCounterAfter, FirstSequence + 1);
}

// The whole wait runs in 250 ms slices, the anti-freeze's message step after each of the 20.
TEST_P(EchoUnderWine, SilentPeerTimesOutAfterTheFullWaitInSlices) {
    TNetnsLab lab("wsilent");
    BuildClientAndPeer(lab);
    lab.DropEchoRequests("peer");

    const TProbeResult got = ProbeFrom(lab, "client", "198.18.0.2", GetParam());

    const TReplyStatus& r = OnlyReply(got.Outcome);
    EXPECT_EQ(r.Outcome, ReplyOutcome::TimedOut);
    EXPECT_EQ(r.FromIpAddress, "0.0.0.0");
    EXPECT_EQ(r.BytesReceived, 0);
    EXPECT_EQ(r.TimeToLive, 0);
    EXPECT_EQ(r.SequenceNumber, FirstSequence);
    EXPECT_GE(r.RoundTripMs, 4990u);
    EXPECT_LT(r.RoundTripMs, 7000u);
    EXPECT_EQ(got.MessageSteps, 20);
    EXPECT_EQ(got.Outcome.SequenceCounterAfter, FirstSequence + 1);
    // The request still under way when the exchange closed its handle was cancelled: Windows
    // is done with it, and nothing of it is kept.
    if (GetParam() == "iphlpapi") {
        EXPECT_NE(got.Output.find("X 0\n"), std::string::npos) << got.Output;
    }
}

TEST_P(EchoUnderWine, RouterReportsUnreachableFromItsOwnAddress) {
    TNetnsLab lab("wunreach");
    BuildClientAndRouter(lab, {"unreachable", "198.19.0.0/16"});

    const TProbeResult got = ProbeFrom(lab, "client", "198.19.99.9", GetParam());

    const TReplyStatus& r = OnlyReply(got.Outcome);
    EXPECT_EQ(r.Outcome, ReplyOutcome::Unreachable);
    EXPECT_EQ(r.FromIpAddress, "198.18.0.254");
    EXPECT_EQ(r.IcmpType, 3);
    EXPECT_EQ(r.TimeToLive, RouterTtl);
    EXPECT_EQ(r.SequenceNumber, FirstSequence);
    EXPECT_EQ(r.BytesReceived, 20 + 8 + EchoDatagramLength);
    EXPECT_EQ(got.Outcome.SequenceCounterAfter, FirstSequence + 1);
}

// With no route the request cannot leave this machine: the send fails, whichever way it goes.
TEST_P(EchoUnderWine, NoRouteFailsTheSendWithNetworkUnreachable) {
    TNetnsLab lab("wnoroute");
    BuildClientAndPeer(lab);

    const TProbeResult got = ProbeFrom(lab, "client", "198.19.5.5", GetParam());

    EXPECT_EQ(got.Outcome.ErrorClass, "ESocketError");
    EXPECT_EQ(got.Outcome.ErrorMessage, "Socket Error # 10051\r\nNetwork is unreachable.");
    EXPECT_TRUE(got.Outcome.Replies.empty());
    EXPECT_EQ(got.Outcome.SequenceCounterAfter, FirstSequence);
}

INSTANTIATE_TEST_SUITE_P(Ways, EchoUnderWine, ::testing::Values("raw", "iphlpapi"));

// An ordinary user under Wine. Wine stands Linux's unprivileged echo socket in for a raw ICMP
// socket where ping_group_range admits the user, so socket() succeeds there and the raw path
// runs; only where the range shuts the user out is the raw socket refused (10013), and the
// socket layer turns to IcmpSendEcho2 by itself, which Wine carries on the same kinds of
// socket, so that it is refused as well.
constexpr TChildIdentity Nobody{65534, 65534};

class EchoUnderWineAsUser : public WineLabTest {};

TEST_F(EchoUnderWineAsUser, AdmittedUserGetsWinesRawSocketAndTheEcho) {
    TNetnsLab lab("wuser");
    BuildClientAndPeer(lab);
    lab.Sysctl("client", "net.ipv4.ping_group_range", "65534 65534");

    const TProbeResult got = ProbeFrom(lab, "client", "198.18.0.2", "own", Nobody);

    EXPECT_NE(got.Output.find("W 1\n"), std::string::npos) << got.Output;
    const TReplyStatus& r = OnlyReply(got.Outcome);
    EXPECT_EQ(r.Outcome, ReplyOutcome::Echo);
    EXPECT_EQ(r.FromIpAddress, "198.18.0.2");
    EXPECT_EQ(r.TimeToLive, PeerTtl);
    EXPECT_EQ(r.BytesReceived, EchoDatagramLength);
    EXPECT_EQ(r.SequenceNumber, FirstSequence);
}

// Wine's IcmpCreateFile opens no socket: the refusal shows only when the request fails, and
// the exchange ends with it instead of a silent time-out.
TEST_F(EchoUnderWineAsUser, BothWaysRefusedEndTheExchangeWithAccessDenied) {
    TNetnsLab lab("wnone");
    BuildClientAndPeer(lab);
    lab.Sysctl("client", "net.ipv4.ping_group_range", "1 0");

    const TProbeResult got = ProbeFrom(lab, "client", "198.18.0.2", "own", Nobody);

    EXPECT_NE(got.Output.find("W 0\n"), std::string::npos) << got.Output;
    EXPECT_EQ(got.Outcome.ErrorClass, "ESocketError") << got.Output;
    EXPECT_EQ(got.Outcome.ErrorMessage, "Socket Error # 10013\r\nAccess denied.");
    EXPECT_TRUE(got.Outcome.Replies.empty());
    EXPECT_EQ(got.Outcome.SequenceCounterAfter, FirstSequence);
}

}  // namespace
}  // namespace pingarnya
