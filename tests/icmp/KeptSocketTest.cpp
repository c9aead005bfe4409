#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "FakeSocketOs.h"
#include "icmp/IcmpClient.h"
#include "platform/net/AntiFreeze.h"
#include "platform/net/NetExceptions.h"

// The sweeps' client keeps a socket of each family open from one exchange to the next
// (SetKeepSockets). What a kept socket may hold that a socket of the exchange's own never
// would (an answer to an earlier request, a second copy of one, anyone else's ICMP) must never
// end the exchange, and a socket that failed must not be used again.
namespace pingarnya {
namespace {

using fake::TBytes;
using fake::TFakeSocketOs;

const char* const Peer = "198.18.0.2";
const char* const Other = "198.18.0.3";
const char* const Silent = "198.18.0.4";  // never answers
const char* const Router = "198.18.0.1";
const char* const Peer6 = "2001:2::2";

// One exchange of a run: what is done just before it (a fault scripted, time passed), the host,
// and how it must end: the reply ("Echo 198.18.0.3 #3490", "TimedOut 0.0.0.0 #3490") or what it
// raised.
struct TKeptExchange {
    std::function<void(TFakeSocketOs&)> Before;
    const char* Host;
    const char* Ends;
};

struct TKeptCase {
    const char* Name;
    std::function<void(TFakeSocketOs&)> Script;  // the answers, before the first exchange
    std::vector<TKeptExchange> Exchanges;
    int Opens;    // sockets opened over the whole run
    int Filters;  // kernel filters attached over the whole run
};

void PrintTo(const TKeptCase& ACase, std::ostream* AOut) { *AOut << ACase.Name; }

// A datagram AAfterMs after the request numbered ASequence went out (OnSend): for answers that
// come late, twice, or not from the host.
void AfterRequest(TFakeSocketOs& AOs, uint16_t ASequence, uint32_t AAfterMs,
                  std::function<TBytes()> ADatagram) {
    auto previous = AOs.OnSend;
    AOs.OnSend = [=](TFakeSocketOs& AFake, const fake::TSentDatagram& ASent) {
        if (previous) previous(AFake, ASent);
        if (ASent.Sequence() == ASequence) AFake.Deliver(AAfterMs, ADatagram());
    };
}

std::function<TBytes()> ReplyFrom(const char* AFrom, uint16_t ASequence,
                                  uint16_t AIdentifier = fake::OurIdentifier()) {
    return [=] { return TFakeSocketOs::EchoReplyDatagram(AFrom, ASequence, 64, 5, AIdentifier); };
}

void Nothing(TFakeSocketOs&) {}

class KeptSocketFixture : public ::testing::Test {
protected:
    KeptSocketFixture() {
        Client.SetKeepSockets(true);
        Client.OnReply = [this](TNetComponent&, const TReplyStatus& AStatus) {
            const char* outcome = AStatus.Outcome == ReplyOutcome::Echo       ? "Echo"
                                  : AStatus.Outcome == ReplyOutcome::TimedOut ? "TimedOut"
                                                                              : "Other";
            Ends = std::string(outcome) + " " + AStatus.FromIpAddress + " #" +
                   std::to_string(AStatus.SequenceNumber);
        };
    }

    // One exchange with AHost, as the sweep runs it, and how it ended.
    std::string Exchange(const char* AHost) {
        Ends = "no reply";
        Client.SetHost(AHost);
        try {
            Client.PingOnce("", 0);
        } catch (const ENetException& e) {
            Ends = std::string(e.ClassName()) + ": " + e.Message();
        }
        return Ends;
    }

    TFakeSocketOs Os;
    TAntiFreeze AntiFreeze;
    TIcmpClient Client;
    std::string Ends;
};

class KeptSocketTest : public KeptSocketFixture, public ::testing::WithParamInterface<TKeptCase> {};

TEST_P(KeptSocketTest, EachExchangeSeesWhatASocketOfItsOwnWould) {
    const TKeptCase& row = GetParam();
    row.Script(Os);
    for (size_t i = 0; i < row.Exchanges.size(); ++i) {
        const TKeptExchange& exchange = row.Exchanges[i];
        if (i > 0) Os.Advance(1000);  // tmPing's pause between exchanges
        exchange.Before(Os);
        EXPECT_EQ(Exchange(exchange.Host), exchange.Ends) << "exchange " << i + 1;
    }
    EXPECT_EQ(Os.OpenCount(), row.Opens);
    EXPECT_EQ(static_cast<int>(Os.Filters().size()), row.Filters);
}

void Answered(TFakeSocketOs& AOs) {
    AOs.IgnoreEchoRequestsTo(Silent);
    AOs.AnswerEchoRequests("", 20);
}

INSTANTIATE_TEST_SUITE_P(
    Table, KeptSocketTest,
    ::testing::Values(
        // The plain run: one socket, no filter, every answer its own exchange's.
        TKeptCase{"QuietRunUsesOneSocket",
                  Answered,
                  {{Nothing, Peer, "Echo 198.18.0.2 #3489"},
                   {Nothing, Other, "Echo 198.18.0.3 #3490"},
                   {Nothing, Peer, "Echo 198.18.0.2 #3491"}},
                  1,
                  0},
        // The first host answers after its time-out, while the next host's exchange waits:
        // that wait is woken by it, rejects it (the number is the last exchange's) and puts
        // on the filter. A filtered socket names that exchange, so it is not kept.
        TKeptCase{"LateAnswerDuringTheNextHostsWait",
                  [](TFakeSocketOs& AOs) {
                      AOs.IgnoreEchoRequestsTo(Peer);
                      AOs.AnswerEchoRequestsTo(Other, Other, 500);
                      AfterRequest(AOs, 3489, 6300, ReplyFrom(Peer, 3489));
                  },
                  {{Nothing, Peer, "TimedOut 0.0.0.0 #3489"},
                   {Nothing, Other, "Echo 198.18.0.3 #3490"},
                   {Nothing, Other, "Echo 198.18.0.3 #3491"}},
                  2,
                  1},
        // Late by less than the pause: it waits on the kept socket and is drained before the
        // next send, so it does not even wake the next wait.
        TKeptCase{
            "LateAnswerBetweenExchanges",
            [](TFakeSocketOs& AOs) {
                AOs.IgnoreEchoRequestsTo(Peer);
                AOs.AnswerEchoRequestsTo(Other, Other, 20);
                AfterRequest(AOs, 3489, 5500, ReplyFrom(Peer, 3489));
            },
            {{Nothing, Peer, "TimedOut 0.0.0.0 #3489"}, {Nothing, Other, "Echo 198.18.0.3 #3490"}},
            1,
            0},
        // A datagram with our identifier and the next exchange's number, come before that
        // exchange began (a copy of nobody's request): a new socket would never have seen it,
        // so the next exchange, to a host that does not answer, times out.
        TKeptCase{
            "NextNumberQueuedBeforeItsRequest",
            [](TFakeSocketOs& AOs) {
                Answered(AOs);
                AfterRequest(AOs, 3489, 500, ReplyFrom("198.18.0.9", 3490));
            },
            {{Nothing, Peer, "Echo 198.18.0.2 #3489"}, {Nothing, Silent, "TimedOut 0.0.0.0 #3490"}},
            1,
            0},
        // The host answers twice; the second copy comes during the next exchange's wait.
        TKeptCase{"DuplicateAnswerDuringTheNextWait",
                  [](TFakeSocketOs& AOs) {
                      Answered(AOs);
                      AfterRequest(AOs, 3489, 1025, ReplyFrom(Peer, 3489));
                  },
                  {{Nothing, Peer, "Echo 198.18.0.2 #3489"},
                   {Nothing, Other, "Echo 198.18.0.3 #3490"},
                   {Nothing, Other, "Echo 198.18.0.3 #3491"}},
                  2,
                  1},
        // Another program's echo reply carrying the number of the exchange under way.
        TKeptCase{"ForeignEchoReplyOnTheSocket",
                  [](TFakeSocketOs& AOs) {
                      AOs.IgnoreEchoRequestsTo(Silent);
                      AOs.AnswerEchoRequests("", 40);
                      AfterRequest(AOs, 3490, 10, ReplyFrom(Peer, 3490, fake::ForeignIdentifier()));
                  },
                  {{Nothing, Peer, "Echo 198.18.0.2 #3489"},
                   {Nothing, Other, "Echo 198.18.0.3 #3490"},
                   {Nothing, Other, "Echo 198.18.0.3 #3491"}},
                  2,
                  1},
        // More queued between exchanges than is worth reading one by one: a new socket.
        TKeptCase{
            "FloodBetweenExchangesGetsANewSocket",
            [](TFakeSocketOs& AOs) {
                Answered(AOs);
                for (uint16_t i = 0; i < 100; ++i)
                    AfterRequest(AOs, 3489, 100,
                                 ReplyFrom("198.18.0.9", i, fake::ForeignIdentifier()));
            },
            {{Nothing, Peer, "Echo 198.18.0.2 #3489"}, {Nothing, Other, "Echo 198.18.0.3 #3490"}},
            2,
            0},
        // The network goes down under a kept socket: the exchange fails, and the next one
        // has a new socket rather than the one that failed.
        TKeptCase{"SendFailingMidRunGetsANewSocket",
                  Answered,
                  {{Nothing, Peer, "Echo 198.18.0.2 #3489"},
                   {[](TFakeSocketOs& AOs) { AOs.FailNext(fake::TOsCall::SendTo, 10050); }, Other,
                    "ESocketError: Socket Error # 10050\r\nNetwork is down."},
                   {Nothing, Other, "Echo 198.18.0.3 #3490"},
                   {Nothing, Peer, "Echo 198.18.0.2 #3491"}},
                  2,
                  0},
        TKeptCase{"ReceiveFailingMidRunGetsANewSocket",
                  Answered,
                  {{Nothing, Peer, "Echo 198.18.0.2 #3489"},
                   {[](TFakeSocketOs& AOs) { AOs.FailNext(fake::TOsCall::Receive, 10050); }, Other,
                    "ESocketError: Socket Error # 10050\r\nNetwork is down."},
                   {Nothing, Other, "Echo 198.18.0.3 #3490"}},
                  2,
                  0},
        // An ICMP report about the request is no fault of the socket: it stays, and the next
        // exchange (the same number again) reads the answer that queued meanwhile, as an
        // exchange after a failed one always has.
        TKeptCase{"RedirectKeepsTheSocketAndWhatQueued",
                  [](TFakeSocketOs& AOs) {
                      AOs.AnswerEchoRequestsTo(Peer, Router, 10, IcmpRedirect);
                      AOs.AnswerEchoRequestsTo(Other, Other, 3000);
                      AfterRequest(AOs, 3489, 100, ReplyFrom(Peer, 3489));
                  },
                  {{Nothing, Peer, "EIcmpException: Non-echo type response received"},
                   {Nothing, Other, "Echo 198.18.0.2 #3489"}},
                  1,
                  0},
        // Each family keeps a socket of its own.
        TKeptCase{"EachFamilyKeepsItsOwnSocket",
                  Answered,
                  {{Nothing, Peer, "Echo 198.18.0.2 #3489"},
                   {Nothing, Peer6, "Echo 2001:2::2 #3490"},
                   {Nothing, Other, "Echo 198.18.0.3 #3491"},
                   {Nothing, Peer6, "Echo 2001:2::2 #3492"}},
                  2,
                  0}),
    [](const auto& AInfo) { return std::string(AInfo.param.Name); });

// Dropping what queued costs a look and a read of each datagram, no anti-freeze step, and no
// socket call more than that.
TEST_F(KeptSocketFixture, KeptSocketIsDrainedBeforeTheSendWithoutAMessageStep) {
    int hooks = 0;
    TAntiFreeze::SetMessageHook([&hooks](bool) { ++hooks; });
    Answered(Os);
    AfterRequest(Os, 3489, 500, ReplyFrom("198.18.0.9", 1, fake::ForeignIdentifier()));
    EXPECT_EQ(Exchange(Peer), "Echo 198.18.0.2 #3489");
    Os.Advance(1000);
    const size_t from = Os.Trace().size();
    const int hooksBefore = hooks;
    EXPECT_EQ(Exchange(Other), "Echo 198.18.0.3 #3490");
    TAntiFreeze::SetMessageHook(nullptr);
    const std::vector<std::string> expected = {"select(3,0)=1",   "recv(3,1024)=72",
                                               "select(3,0)=0",   "sendto(3,198.18.0.3:0,52)",
                                               "select(3,250)=1", "recv(3,1024)=72"};
    EXPECT_EQ(std::vector<std::string>(Os.Trace().begin() + static_cast<std::ptrdiff_t>(from),
                                       Os.Trace().end()),
              expected);
    EXPECT_EQ(hooks, hooksBefore);  // the one slice found its answer; the drain has no step
    EXPECT_EQ(Os.OpenSocketCount(), 1);
}

}  // namespace
}  // namespace pingarnya
