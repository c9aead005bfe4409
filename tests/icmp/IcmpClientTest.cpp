#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "FakeSocketOs.h"
#include "icmp/EchoMatch.h"
#include "icmp/IcmpClient.h"
#include "platform/net/AntiFreeze.h"
#include "platform/net/NetExceptions.h"
#include "platform/net/Ticks.h"
#include "platform/rtl/Exception.h"

namespace pingarnya {
namespace {

using fake::TFakeSocketOs;

const char* const Peer = "198.18.0.2";
const char* const Router = "198.18.0.1";

// The window's set-up: one anti-freeze whose message step is marked in the fake's trace, and
// the echo client with an OnReply that keeps copies of what it was given.
class PingOnceTest : public ::testing::Test {
protected:
    explicit PingOnceTest(uint32_t AStartTicks = 1000000) : Os(AStartTicks) {
        TAntiFreeze::SetMessageHook([this](bool) {
            ++HookCalls;
            Os.Note("hook");
        });
        Client.SetHost(Peer);
        Client.OnReply = [this](TNetComponent& ASender, const TReplyStatus& AStatus) {
            EXPECT_EQ(&ASender, static_cast<TNetComponent*>(&Client));
            EXPECT_EQ(&AStatus, &Client.LastReplyStatus());
            EXPECT_EQ(Os.OpenSocketCount(), 0) << "the socket is closed before OnReply";
            Replies.push_back(AStatus);
        };
    }
    ~PingOnceTest() override { TAntiFreeze::SetMessageHook(nullptr); }

    // Runs PingOnce and gives the message of what it raised.
    std::string PingFails(uint16_t ASequence = 0) {
        try {
            Client.PingOnce("", ASequence);
        } catch (const ENetException& e) {
            return std::string(e.ClassName()) + ": " + e.Message();
        }
        return "no exception";
    }

    TFakeSocketOs Os;
    TAntiFreeze AntiFreeze;
    TIcmpClient Client;
    std::vector<TReplyStatus> Replies;
    int HookCalls = 0;
};

TEST_F(PingOnceTest, FreshClientSends3489WithEPayloadAndAdvances) {
    Os.AnswerEchoRequests("", 20);
    Client.PingOnce("", 0);
    ASSERT_EQ(Os.Sends().size(), 1u);
    const fake::TSentDatagram& sent = Os.Sends()[0];
    EXPECT_EQ(sent.To, Peer);
    EXPECT_EQ(sent.Port, 0);
    ASSERT_EQ(sent.Bytes.size(), 52u);
    EXPECT_EQ(sent.Bytes[6], 0xA1);
    EXPECT_EQ(sent.Bytes[7], 0x0D);
    EXPECT_EQ(sent.Bytes[4] | (sent.Bytes[5] << 8), GetCurrentProcessId() & 0xFFFF);
    EXPECT_EQ(std::string(sent.Bytes.begin() + 20, sent.Bytes.end()), std::string(32, 'E'));
    EXPECT_EQ(Client.SequenceCounter(), 3490);
    ASSERT_EQ(Replies.size(), 1u);
    const TReplyStatus& reply = Replies[0];
    EXPECT_EQ(reply.Outcome, ReplyOutcome::Echo);
    EXPECT_EQ(reply.FromIpAddress, Peer);
    EXPECT_EQ(reply.IcmpType, 0);
    EXPECT_EQ(reply.SequenceNumber, 3489);
    EXPECT_EQ(reply.BytesReceived, 72);
    EXPECT_EQ(reply.TimeToLive, 64);
    EXPECT_EQ(reply.RoundTripMs, 20u);
    EXPECT_EQ(HookCalls, 0);  // the one slice found data
}

// Every call is one the exchange needs: one TTL option per socket, no shutdown of a socket that
// was never connected, no filter while nothing foreign arrives.
TEST_F(PingOnceTest, OneExchangeIsOneFreshSocketWithTheTtlSetOnce) {
    Os.AnswerEchoRequests("", 20);
    Client.PingOnce("", 0);
    Client.PingOnce("", 0);
    EXPECT_EQ(Os.OpenCount(), 2);
    EXPECT_EQ(Os.CloseCount(), 2);
    const std::vector<std::string> expected = {
        "socket(3,1)=3",   "setsockopt(3,0,4,128,4)", "sendto(3,198.18.0.2:0,52)",
        "select(3,250)=1", "recv(3,1024)=72",         "close(3)"};
    ASSERT_GE(Os.Trace().size(), expected.size());
    EXPECT_EQ(std::vector<std::string>(Os.Trace().begin(), Os.Trace().begin() + expected.size()),
              expected);
    EXPECT_EQ(Os.Trace()[expected.size()], "socket(3,1)=4");
}

// The kernel's filter is set once a datagram that is not ours has woken the wait, with the
// exchange's numbers, and only once per exchange however many foreign ones follow.
TEST_F(PingOnceTest, ForeignDatagramsHaveTheFilterSetOnce) {
    const auto foreign = [](uint16_t ASequence) {
        return TFakeSocketOs::EchoReplyDatagram("198.18.0.9", ASequence, 64, 5,
                                                fake::ForeignIdentifier());
    };
    Os.Deliver(5, foreign(1));
    Os.Deliver(6, foreign(2));
    Os.AnswerEchoRequests("", 20);
    Client.PingOnce("", 0);
    ASSERT_EQ(Replies.size(), 1u);
    EXPECT_EQ(Replies[0].Outcome, ReplyOutcome::Echo);
    const auto filters = [this] {
        return std::count_if(Os.Trace().begin(), Os.Trace().end(),
                             [](const std::string& ACall) { return ACall.starts_with("filter("); });
    };
    EXPECT_EQ(filters(), 1);
    ASSERT_EQ(Os.Filters().size(), 1u);
    const TFilterProgram expected = EchoFilterProgram(EchoIdentifier(), 3489);
    ASSERT_EQ(Os.Filters()[0].size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(Os.Filters()[0][i].K, expected[i].K);
    // The next exchange, quiet, has a fresh socket and no filter.
    Client.PingOnce("", 0);
    EXPECT_EQ(filters(), 1);
}

TEST_F(PingOnceTest, SequenceArgumentReplacesTheCounterAndWraps) {
    Os.AnswerEchoRequests("", 1);
    Client.PingOnce("", 1000);
    EXPECT_EQ(Os.Sends().back().Sequence(), 1000);
    EXPECT_EQ(Client.SequenceCounter(), 1001);
    Client.PingOnce("", 65535);
    EXPECT_EQ(Os.Sends().back().Sequence(), 65535);
    EXPECT_EQ(Client.SequenceCounter(), 0);
    Client.PingOnce("", 0);
    EXPECT_EQ(Os.Sends().back().Sequence(), 0);
    EXPECT_EQ(Replies.back().SequenceNumber, 0);
    EXPECT_EQ(Client.SequenceCounter(), 1);
}

TEST_F(PingOnceTest, SilenceTimesOutAfterTwentySlicesWithMessagesBetween) {
    const uint64_t start = Os.Elapsed();
    Client.PingOnce("", 0);
    EXPECT_EQ(Os.WaitTimeouts(), std::vector<int>(20, 250));
    EXPECT_EQ(HookCalls, 20);
    std::vector<std::string> waits;
    for (const std::string& line : Os.Trace()) {
        if (line.rfind("select", 0) == 0 || line == "hook") waits.push_back(line);
    }
    for (size_t i = 0; i < waits.size(); ++i) {
        EXPECT_EQ(waits[i], i % 2 == 0 ? "select(3,250)=0" : "hook") << i;
    }
    ASSERT_EQ(Replies.size(), 1u);
    const TReplyStatus& reply = Replies[0];
    EXPECT_EQ(reply.Outcome, ReplyOutcome::TimedOut);
    EXPECT_EQ(reply.FromIpAddress, "0.0.0.0");
    EXPECT_EQ(reply.SequenceNumber, 3489);
    EXPECT_EQ(reply.BytesReceived, 0);
    EXPECT_EQ(reply.TimeToLive, 0);
    EXPECT_EQ(reply.IcmpType, 0);
    EXPECT_EQ(reply.RoundTripMs, 5000u);
    EXPECT_EQ(Os.Elapsed() - start, 5000u);
    EXPECT_EQ(Client.SequenceCounter(), 3490);
}

TEST_F(PingOnceTest, UnmatchedDatagramsDoNotShortenTheWait) {
    for (uint32_t at : {100u, 1000u, 2000u, 3000u}) {
        Os.Deliver(at, TFakeSocketOs::EchoReplyDatagram("198.18.0.9", 1234));
    }
    Os.Deliver(1500, TFakeSocketOs::ErrorDatagram(Router, 11, 3488));  // about an older request
    Client.PingOnce("", 0);
    ASSERT_EQ(Replies.size(), 1u);
    EXPECT_EQ(Replies[0].Outcome, ReplyOutcome::TimedOut);
    EXPECT_EQ(Replies[0].FromIpAddress, "0.0.0.0");
    EXPECT_EQ(Replies[0].RoundTripMs, 5000u);
    int waited = 0;
    for (int t : Os.WaitTimeouts()) waited += t;
    EXPECT_GE(waited, 5000);
    // After the one at 100 ms the rest of the wait starts with its 150 ms remainder.
    ASSERT_GE(Os.WaitTimeouts().size(), 2u);
    EXPECT_EQ(Os.WaitTimeouts()[1], 150);
}

// Datagrams that carry nothing of our request, arriving through the whole wait: none ends or
// fails it, and the answering host's reply after them is still taken.
struct TStrayCase {
    const char* Name;
    fake::TBytes Datagram;
};

void PrintTo(const TStrayCase& ACase, std::ostream* AOut) { *AOut << ACase.Name; }

class StrayDatagramTest : public PingOnceTest, public ::testing::WithParamInterface<TStrayCase> {};

TEST_P(StrayDatagramTest, NeitherEndsNorFailsTheWait) {
    for (uint32_t at = 100; at < 4000; at += 500) Os.Deliver(at, GetParam().Datagram);
    Os.AnswerEchoRequests("", 4200);
    Client.PingOnce("", 0);
    ASSERT_EQ(Replies.size(), 1u);
    EXPECT_EQ(Replies[0].Outcome, ReplyOutcome::Echo);
    EXPECT_EQ(Replies[0].FromIpAddress, Peer);
    EXPECT_EQ(Replies[0].RoundTripMs, 4200u);
    EXPECT_EQ(Client.SequenceCounter(), 3490);
}

fake::TBytes TimestampRequest() {
    fake::TBytes icmp = fake::EchoMessage(3489, 13);  // type 13, our numbers where an echo has them
    return fake::IpDatagram("198.18.0.77", 64, icmp);
}

INSTANTIATE_TEST_SUITE_P(
    Table, StrayDatagramTest,
    ::testing::Values(TStrayCase{"TimestampRequest", TimestampRequest()},
                      TStrayCase{"OurSequenceUnderAnotherIdentifier",
                                 TFakeSocketOs::EchoReplyDatagram("198.18.0.9", 3489, 64, 5,
                                                                  fake::ForeignIdentifier())},
                      TStrayCase{"RedirectAboutAnotherProgramsRequest",
                                 TFakeSocketOs::ErrorDatagram(Router, IcmpRedirect, 3489, 64,
                                                              fake::ForeignIdentifier())},
                      TStrayCase{
                          "UnreachableAboutAnotherProgramsRequest",
                          TFakeSocketOs::ErrorDatagram(Router, IcmpDestinationUnreachable, 3489, 64,
                                                       fake::ForeignIdentifier())}),
    [](const auto& AInfo) { return std::string(AInfo.param.Name); });

// A steady stream of foreign replies, one every 4 ms: every slice finds data, and yet the
// window's messages are handled at least once a slice period, the whole wait long.
TEST_F(PingOnceTest, SteadyStreamStillLetsMessagesThroughEverySlicePeriod) {
    for (uint32_t at = 0; at < 6000; at += 4)
        Os.Deliver(at, TFakeSocketOs::EchoReplyDatagram("198.18.0.9", 1234));
    std::vector<uint64_t> steps;
    TAntiFreeze::SetMessageHook([&](bool) { steps.push_back(Os.Elapsed()); });
    const uint64_t start = Os.Elapsed();
    Client.PingOnce("", 0);
    ASSERT_EQ(Replies.size(), 1u);
    EXPECT_EQ(Replies[0].FromIpAddress, "");  // the time ran out right after a foreign reply
    EXPECT_GE(Replies[0].RoundTripMs, 5000u);
    ASSERT_FALSE(steps.empty());
    uint64_t last = start;
    for (uint64_t at : steps) {
        EXPECT_LE(at - last, 250u + 4u) << "at " << at - start << " ms into the wait";
        last = at;
    }
    EXPECT_GE(steps.size(), 19u);
    EXPECT_LE(Os.Elapsed() - last, 250u + 4u);
}

struct TUsedUpCase {
    const char* Name;
    bool ErrorMessage;  // an unreachable message rather than an echo reply
    ReplyOutcome Expected;
};

void PrintTo(const TUsedUpCase& ACase, std::ostream* AOut) { *AOut << ACase.Name; }

class UsedUpWaitTest : public PingOnceTest, public ::testing::WithParamInterface<TUsedUpCase> {};

TEST_P(UsedUpWaitTest, LastUnmatchedDatagramLeavesItsOutcomeAndEmptyFields) {
    // Arrives just as the last slice ends: nothing of the wait remains after decoding it.
    Os.Deliver(5000, GetParam().ErrorMessage ? TFakeSocketOs::ErrorDatagram(Router, 3, 1)
                                             : TFakeSocketOs::EchoReplyDatagram(Peer, 1));
    Client.PingOnce("", 0);
    ASSERT_EQ(Replies.size(), 1u);
    const TReplyStatus& reply = Replies[0];
    EXPECT_EQ(reply.Outcome, GetParam().Expected);
    EXPECT_EQ(reply.BytesReceived, 0);
    EXPECT_EQ(reply.FromIpAddress, "");
    EXPECT_EQ(reply.IcmpType, 0);
    EXPECT_EQ(reply.SequenceNumber, 0);
    EXPECT_EQ(reply.TimeToLive, 0);
    EXPECT_EQ(reply.RoundTripMs, 5000u);
}

INSTANTIATE_TEST_SUITE_P(Table, UsedUpWaitTest,
                         ::testing::Values(TUsedUpCase{"Echo", false, ReplyOutcome::Echo},
                                           TUsedUpCase{"Unreachable", true,
                                                       ReplyOutcome::Unreachable}),
                         [](const auto& AInfo) { return std::string(AInfo.param.Name); });

struct TRouterCase {
    const char* Name;
    uint8_t Type;
    ReplyOutcome Expected;
};

void PrintTo(const TRouterCase& ACase, std::ostream* AOut) { *AOut << ACase.Name; }

class RouterAnswerTest : public PingOnceTest, public ::testing::WithParamInterface<TRouterCase> {};

TEST_P(RouterAnswerTest, ErrorQuotingTheRequestCarriesTheRoutersAddress) {
    Os.AnswerEchoRequestsTo(Peer, Router, 30, GetParam().Type, 254);
    Client.PingOnce("", 0);
    ASSERT_EQ(Replies.size(), 1u);
    EXPECT_EQ(Replies[0].Outcome, GetParam().Expected);
    EXPECT_EQ(Replies[0].IcmpType, GetParam().Type);
    EXPECT_EQ(Replies[0].FromIpAddress, Router);
    EXPECT_EQ(Replies[0].SequenceNumber, 3489);
    EXPECT_EQ(Replies[0].TimeToLive, 254);
    EXPECT_EQ(Replies[0].RoundTripMs, 30u);
}

INSTANTIATE_TEST_SUITE_P(Table, RouterAnswerTest,
                         ::testing::Values(TRouterCase{"Unreachable", 3, ReplyOutcome::Unreachable},
                                           TRouterCase{"TimeExceeded", 11,
                                                       ReplyOutcome::TtlExceeded}),
                         [](const auto& AInfo) { return std::string(AInfo.param.Name); });

TEST_F(PingOnceTest, RedirectDuringWaitLeavesSocketOpenForReuse) {
    Os.Deliver(40, TFakeSocketOs::ErrorDatagram(Router, IcmpRedirect, 3489));
    Os.AnswerEchoRequests("", 100);
    EXPECT_EQ(PingFails(), "EIcmpException: Non-echo type response received");
    EXPECT_TRUE(Replies.empty());
    EXPECT_EQ(Client.SequenceCounter(), 3489);
    EXPECT_EQ(Client.LastReplyStatus().FromIpAddress, "");
    EXPECT_EQ(Client.LastReplyStatus().RoundTripMs, 0u);
    EXPECT_EQ(Os.OpenSocketCount(), 1);
    EXPECT_EQ(Os.CloseCount(), 0);

    // The late answer to the failed request queues on the open socket meanwhile.
    Os.Advance(1000);
    const size_t optionsBefore = Os.Options().size();
    Client.PingOnce("", 0);
    EXPECT_EQ(Os.OpenCount(), 1);                   // the same socket, not a new one
    EXPECT_EQ(Os.Options().size(), optionsBefore);  // whose TTL is set already
    EXPECT_EQ(Os.Sends().size(), 2u);
    EXPECT_EQ(Os.Sends()[1].Sequence(), 3489);  // the counter did not advance on failure
    ASSERT_EQ(Replies.size(), 1u);
    EXPECT_EQ(Replies[0].Outcome, ReplyOutcome::Echo);
    EXPECT_EQ(Replies[0].RoundTripMs, 0u);  // the queued late answer was taken at once
    EXPECT_EQ(Client.SequenceCounter(), 3490);
    EXPECT_EQ(Os.OpenSocketCount(), 0);
}

// OnReply runs before the counter advances: a handler that raises (the log file failing in the
// window's handler) leaves the number for the next exchange to send again.
TEST_F(PingOnceTest, RaisingReplyHandlerLeavesTheCounter) {
    Os.AnswerEchoRequests("", 20);
    Client.OnReply = [this](TNetComponent&, const TReplyStatus&) {
        EXPECT_EQ(Client.SequenceCounter(), 3489);
        throw EInOutError(101, "Disk full");
    };
    EXPECT_THROW(Client.PingOnce("", 0), EInOutError);
    EXPECT_EQ(Client.SequenceCounter(), 3489);
    EXPECT_EQ(Client.LastReplyStatus().Outcome, ReplyOutcome::Echo);
    EXPECT_EQ(Os.OpenSocketCount(), 0);
}

// The round trip is timed from before the send: a slow send counts.
TEST_F(PingOnceTest, RoundTripCoversTheSend) {
    Os.AnswerEchoRequests("", 20);
    Os.OnSend = [](TFakeSocketOs& AOs, const fake::TSentDatagram&) { AOs.Advance(7); };
    Client.PingOnce("", 0);
    ASSERT_EQ(Replies.size(), 1u);
    EXPECT_EQ(Replies[0].RoundTripMs, 20u);
}

// The phases blackbox_exporter reports: they add up within the whole, the answer carries them,
// and an exchange that failed at its send still tells how far it got.
TEST_F(PingOnceTest, TimingsSplitTheExchangeIntoItsPhasesAlsoWhenItFails) {
    Os.AnswerEchoRequests("", 20);
    Client.PingOnce("", 0);
    ASSERT_EQ(Replies.size(), 1u);
    const TExchangeTimings& answered = Replies[0].Timings;
    EXPECT_GE(answered.TotalUs, answered.ResolveUs + answered.SetupUs + answered.RttUs);
    EXPECT_EQ(Client.LastExchangeTimings().TotalUs, answered.TotalUs);

    Os.Deliver(5, TFakeSocketOs::ErrorDatagram(Router, IcmpRedirect, 3490));
    EXPECT_EQ(PingFails(), "EIcmpException: Non-echo type response received");
    const TExchangeTimings& failed = Client.LastExchangeTimings();
    EXPECT_GE(failed.TotalUs, failed.ResolveUs + failed.SetupUs + failed.RttUs);
    EXPECT_GT(failed.TotalUs, 0u);
    EXPECT_EQ(Client.LastReplyStatus().Timings.TotalUs, answered.TotalUs);  // kept as it was
}

TEST_F(PingOnceTest, FailedExchangeKeepsThePreviousStatus) {
    Os.AnswerEchoRequests("", 20);
    Client.PingOnce("", 0);
    const TReplyStatus before = Client.LastReplyStatus();
    ASSERT_EQ(before.FromIpAddress, Peer);
    Os.Deliver(5, TFakeSocketOs::ErrorDatagram(Router, IcmpRedirect, 3490));
    EXPECT_EQ(PingFails(), "EIcmpException: Non-echo type response received");
    const TReplyStatus& after = Client.LastReplyStatus();
    EXPECT_EQ(after.Outcome, before.Outcome);
    EXPECT_EQ(after.FromIpAddress, before.FromIpAddress);
    EXPECT_EQ(after.SequenceNumber, 3489);
    EXPECT_EQ(after.BytesReceived, before.BytesReceived);
    EXPECT_EQ(after.TimeToLive, before.TimeToLive);
    EXPECT_EQ(after.RoundTripMs, 20u);
}

// The quoted sequence number of an error message shorter than 2H + 16 bytes is read from what
// stands in the reply buffer. It is zero-filled once when a wait begins: bytes an earlier
// datagram of the same wait left there count, bytes of an earlier exchange do not.
struct TStaleBytesCase {
    const char* Name;
    bool LeftByEarlierExchange;  // else by an unmatched datagram earlier in the same wait
    ReplyOutcome Expected;
    const char* From;
};

void PrintTo(const TStaleBytesCase& ACase, std::ostream* AOut) { *AOut << ACase.Name; }

class StaleReplyBytesTest : public PingOnceTest,
                            public ::testing::WithParamInterface<TStaleBytesCase> {};

TEST_P(StaleReplyBytesTest, ShortErrorMessageReadsTheBufferAsTheWaitLeftIt) {
    // A 72-byte echo reply whose bytes 54 and 55 (the quoted sequence place of an error
    // message with 20-byte headers) hold ASequence, LSB first.
    auto echoCarrying = [](uint16_t AReplySequence, uint16_t ASequence) {
        fake::TBytes datagram = TFakeSocketOs::EchoReplyDatagram("198.18.0.9", AReplySequence);
        datagram[52] = static_cast<uint8_t>(fake::OurIdentifier());  // and the identifier
        datagram[53] = static_cast<uint8_t>(fake::OurIdentifier() >> 8);
        datagram[54] = static_cast<uint8_t>(ASequence);
        datagram[55] = static_cast<uint8_t>(ASequence >> 8);
        return datagram;
    };
    fake::TBytes shortUnreachable = TFakeSocketOs::ErrorDatagram(Router, 3, 0);
    shortUnreachable.resize(28);  // IPv4 header and the 8-byte ICMP header only

    uint16_t current = Client.SequenceCounter();
    if (GetParam().LeftByEarlierExchange) {
        Os.Deliver(10, echoCarrying(current, current + 1));  // matches: the exchange ends
        Client.PingOnce("", 0);
        ASSERT_EQ(Replies.size(), 1u);
        Replies.clear();
        ++current;
    } else {
        Os.Deliver(10, echoCarrying(1234, current));  // a foreign reply: not matched
    }
    Os.Deliver(20, shortUnreachable);
    Client.PingOnce("", 0);
    ASSERT_EQ(Replies.size(), 1u);
    EXPECT_EQ(Replies[0].Outcome, GetParam().Expected);
    EXPECT_EQ(Replies[0].FromIpAddress, GetParam().From);
    EXPECT_EQ(Replies[0].SequenceNumber, current);
}

INSTANTIATE_TEST_SUITE_P(Table, StaleReplyBytesTest,
                         ::testing::Values(TStaleBytesCase{"SameWaitCounts", false,
                                                           ReplyOutcome::Unreachable, Router},
                                           TStaleBytesCase{"EarlierExchangeIsZeroed", true,
                                                           ReplyOutcome::TimedOut, "0.0.0.0"}),
                         [](const auto& AInfo) { return std::string(AInfo.param.Name); });

TEST_F(PingOnceTest, UnresolvableHostRaisesBeforeAnySocket) {
    Client.SetHost("nosuch.example");
    EXPECT_EQ(PingFails(), "ESocketError: Socket Error # 11001\r\nHost not found.");
    EXPECT_EQ(Os.Lookups(), std::vector<std::string>{"nosuch.example"});
    EXPECT_EQ(Os.OpenCount(), 0);
    EXPECT_TRUE(Os.Sends().empty());
    EXPECT_TRUE(Replies.empty());
    EXPECT_EQ(Client.SequenceCounter(), 3489);
}

struct THostCase {
    const char* Host;
    const char* SentTo;
    size_t Lookups;
};

void PrintTo(const THostCase& ACase, std::ostream* AOut) { *AOut << '"' << ACase.Host << '"'; }

class PingOnceHostTest : public PingOnceTest, public ::testing::WithParamInterface<THostCase> {};

TEST_P(PingOnceHostTest, HostIsResolvedAtEverySend) {
    Os.AddHost("peer", Peer);
    Os.SetHostName("unlisted");  // this machine's own name does not resolve in the fake
    Os.AnswerEchoRequests("", 5);
    Client.SetHost(GetParam().Host);
    Client.PingOnce("", 0);
    Client.PingOnce("", 0);
    ASSERT_EQ(Os.Sends().size(), 2u);
    EXPECT_EQ(Os.Sends()[1].To, GetParam().SentTo);
    EXPECT_EQ(Os.Lookups().size(), GetParam().Lookups);
    EXPECT_EQ(Replies.back().FromIpAddress, GetParam().SentTo);
}

INSTANTIATE_TEST_SUITE_P(Table, PingOnceHostTest,
                         ::testing::Values(THostCase{"localhost", "127.0.0.1", 0},
                                           THostCase{"198.18.0.3", "198.18.0.3", 0},
                                           THostCase{"peer", Peer, 2},
                                           THostCase{"", "127.0.0.1", 2}));

struct TFailureCase {
    const char* Name;
    fake::TOsCall Call;
    int Code;
    int Result;
    const char* Raised;
    int SocketsLeftOpen;
};

void PrintTo(const TFailureCase& ACase, std::ostream* AOut) { *AOut << ACase.Name; }

class PingOnceFailureTest : public PingOnceTest,
                            public ::testing::WithParamInterface<TFailureCase> {};

TEST_P(PingOnceFailureTest, RaisesWithoutReplyAndTheNextExchangeRecovers) {
    const TFailureCase& row = GetParam();
    Os.AnswerEchoRequests("", 10);
    Os.FailNext(row.Call, row.Code, row.Result);
    EXPECT_EQ(PingFails(), row.Raised);
    EXPECT_TRUE(Replies.empty());
    EXPECT_EQ(Client.SequenceCounter(), 3489);
    EXPECT_EQ(Os.OpenSocketCount(), row.SocketsLeftOpen);
    Os.Advance(1000);
    Client.PingOnce("", 0);
    ASSERT_EQ(Replies.size(), 1u);
    EXPECT_EQ(Replies[0].Outcome, ReplyOutcome::Echo);
    EXPECT_EQ(Os.OpenCount(), 1);  // a socket left open is reused; a refused one is retried
    EXPECT_EQ(Os.OpenSocketCount(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Table, PingOnceFailureTest,
    ::testing::Values(TFailureCase{"SocketRefused", fake::TOsCall::Open, 10013, -1,
                                   "EInvalidSocket: Cannot allocate socket.", 0},
                      TFailureCase{"TtlRefused", fake::TOsCall::SetOption, 10042, -1,
                                   "ESocketError: Socket Error # 10042\r\nBad protocol option.", 1},
                      TFailureCase{"NoRoute", fake::TOsCall::SendTo, 10065, -1,
                                   "ESocketError: Socket Error # 10065\r\nNo route to host.", 1},
                      TFailureCase{"SendTooBig", fake::TOsCall::SendTo, 10040, -1,
                                   "EPackageSizeTooBig: Package Size Too Big.", 1},
                      TFailureCase{"ShortSend", fake::TOsCall::SendTo, 0, 20,
                                   "ENotAllBytesSent: Not all bytes sent.", 1},
                      TFailureCase{"ReceiveFails", fake::TOsCall::Receive, 10040, -1,
                                   "ESocketError: Socket Error # 10040\r\nMessage too long.", 1}),
    [](const auto& AInfo) { return std::string(AInfo.param.Name); });

TEST_F(PingOnceTest, TooShortDatagramRaises) {
    fake::TBytes runt = TFakeSocketOs::EchoReplyDatagram(Peer, 3489);
    runt.resize(27);
    Os.Deliver(10, runt);
    EXPECT_EQ(PingFails(), "EIcmpException: Not enough bytes received");
    EXPECT_TRUE(Replies.empty());
}

// The tick counter stands 100 ms before its 32-bit wrap when the exchange starts.
class PingOnceAtWrapTest : public PingOnceTest {
protected:
    PingOnceAtWrapTest() : PingOnceTest(0xFFFFFFFFu - 100) {}
};

TEST_F(PingOnceAtWrapTest, RoundTripIsTrueAcrossTheWrap) {
    Os.AnswerEchoRequests("", 300);
    Client.PingOnce("", 0);
    ASSERT_EQ(Replies.size(), 1u);
    EXPECT_EQ(Replies[0].RoundTripMs, 300u);
    EXPECT_LT(Os.Now(), 1000u);  // it did wrap
}

TEST_F(PingOnceAtWrapTest, RemainingWaitIsTrueAcrossTheWrap) {
    Os.Deliver(50, TFakeSocketOs::EchoReplyDatagram(Peer, 1));   // before the wrap
    Os.Deliver(400, TFakeSocketOs::EchoReplyDatagram(Peer, 2));  // after it
    const uint64_t start = Os.Elapsed();
    Client.PingOnce("", 0);
    ASSERT_EQ(Replies.size(), 1u);
    EXPECT_EQ(Replies[0].Outcome, ReplyOutcome::TimedOut);
    EXPECT_EQ(Replies[0].RoundTripMs, 5000u);
    EXPECT_EQ(Os.Elapsed() - start, 5000u);
}

}  // namespace
}  // namespace pingarnya

namespace pingarnya {
namespace {

// An IPv6 host goes the same way as an IPv4 one: the same socket handle, wait and client, the
// family a value of the exchange. The fake seam stands in for the kernel's ICMPv6 socket.
class PingOnce6Test : public PingOnceTest {
protected:
    PingOnce6Test() { Client.SetHost("2001:2::2"); }
};

TEST_F(PingOnce6Test, IcmpV6RequestGoesThroughTheOneSocketPathAndIsAnswered) {
    Os.AnswerEchoRequests("", 20, 61);
    Client.PingOnce("", 0);
    // One ICMPv6 socket, its hop limit set at IPv6's level, the request sent, the socket closed.
    const auto& trace = Os.Trace();
    EXPECT_EQ(trace.front(), "socket6(3,58)=3");
    ASSERT_EQ(Os.Options().size(), 1u);
    EXPECT_EQ(Os.Options()[0].Level, IpProtoIpv6);
    EXPECT_EQ(Os.Options()[0].Option, Ipv6UnicastHops);
    EXPECT_EQ(Os.Options()[0].Value, 128);
    ASSERT_EQ(Os.Sends().size(), 1u);
    const fake::TSentDatagram& sent = Os.Sends()[0];
    EXPECT_EQ(sent.To, "2001:2::2");
    ASSERT_EQ(sent.Bytes.size(), 52u);
    EXPECT_EQ(sent.Bytes[0], 128);
    EXPECT_EQ(sent.Bytes[2] | sent.Bytes[3], 0);  // the kernel's checksum
    EXPECT_EQ(sent.Sequence(), 3489);
    EXPECT_EQ(Os.OpenSocketCount(), 0);
    ASSERT_EQ(Replies.size(), 1u);
    const TReplyStatus& reply = Replies[0];
    EXPECT_EQ(reply.Family, TAddressFamily::Ipv6);
    EXPECT_EQ(reply.Outcome, ReplyOutcome::Echo);
    EXPECT_EQ(reply.FromIpAddress, "2001:2::2");
    EXPECT_EQ(reply.IcmpType, 129);
    EXPECT_EQ(reply.BytesReceived, 40 + 52);
    EXPECT_EQ(reply.TimeToLive, 61);  // the hop limit told beside the message
    EXPECT_EQ(reply.RoundTripMs, 20u);
    EXPECT_EQ(Client.SequenceCounter(), 3490);
}

TEST_F(PingOnce6Test, SilenceIsTheUnspecifiedAddressAfterTheSameSlicedWait) {
    Client.PingOnce("", 0);
    ASSERT_EQ(Replies.size(), 1u);
    EXPECT_EQ(Replies[0].Outcome, ReplyOutcome::TimedOut);
    EXPECT_EQ(Replies[0].FromIpAddress, "::");
    EXPECT_EQ(Replies[0].Family, TAddressFamily::Ipv6);
    EXPECT_EQ(std::count(Os.WaitTimeouts().begin(), Os.WaitTimeouts().end(), 250), 20);
    EXPECT_EQ(HookCalls, 20);
}

// A zone that names no interface became interface 0, with which the kernel sends a link-local
// request out on an interface of its own choosing: refused as a name the lookup cannot find,
// before any socket is opened.
TEST_F(PingOnce6Test, ZoneNamingNoInterfaceRaisesAsABadAddressBeforeAnySocket) {
    for (const char* host :
         {"fe80::2%nonexist", "fe80::2%4294967296", "fe80::2%0", "[fe80::2%nosuchif0]"}) {
        Client.SetHost(host);
        EXPECT_EQ(PingFails(), "ESocketError: Socket Error # 11001\r\nHost not found.") << host;
    }
    EXPECT_EQ(Os.OpenCount(), 0);
    EXPECT_TRUE(Os.Sends().empty());
    EXPECT_TRUE(Replies.empty());
}

// IPv4 keeps a failed exchange's socket for the next one, as it always has; an ICMPv6 exchange
// leaves nothing behind; and a row of the other family never reuses the socket of the last.
TEST_F(PingOnceTest, EachFamilyGetsItsOwnSocketAndOnlyIpv4KeepsAFailedOne) {
    Os.AnswerEchoRequests("", 5);
    Os.FailNext(fake::TOsCall::SendTo, 10065);
    EXPECT_EQ(PingFails(), "ESocketError: Socket Error # 10065\r\nNo route to host.");
    EXPECT_EQ(Os.OpenSocketCount(), 1);  // IPv4: kept
    Client.SetHost("2001:2::2");
    Os.FailNext(fake::TOsCall::SendTo, 10051);
    EXPECT_EQ(PingFails(), "ESocketError: Socket Error # 10051\r\nNetwork is unreachable.");
    EXPECT_EQ(Os.OpenSocketCount(), 0);  // the IPv4 one closed for it, and its own on failure
    Client.PingOnce("", 0);
    Client.SetHost(Peer);
    Client.PingOnce("", 0);
    ASSERT_EQ(Replies.size(), 2u);
    EXPECT_EQ(Replies[0].Family, TAddressFamily::Ipv6);
    EXPECT_EQ(Replies[1].Family, TAddressFamily::Ipv4);
    EXPECT_EQ(Replies[1].FromIpAddress, Peer);
    EXPECT_EQ(Os.OpenCount(), 4);
    EXPECT_EQ(Os.CloseCount(), 4);
}

}  // namespace
}  // namespace pingarnya
