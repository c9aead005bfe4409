// The sweep's logic over plain fakes: the order of its steps, its lines, and how it stays
// sound when handlers nest (ticks in a wait, failures while its box is open).

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <string>
#include <vector>

#include "SweepFake.h"

namespace pingarnya::test {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

TEST(Sweep, OneHostIsPingedAgainAfterEachReplyHandling) {
    TFakeSweep sweep({"127.0.0.1"});
    sweep.FirstPing();
    sweep.StartUpEnded();
    EXPECT_FALSE(sweep.Timer1Enabled);
    EXPECT_TRUE(sweep.tmPingEnabled);
    EXPECT_EQ(sweep.Row, 1);  // 2 equals the row count: wrapped
    sweep.TickPing();

    EXPECT_THAT(sweep.Pane,
                ElementsAre("t1 Start Ping: 127.0.0.1",
                            "t3 BytesReceived:72 FromIpAddress:127.0.0.1 TimeToLive:64",
                            "t4 Star Ping: 127.0.0.1",
                            "t5 BytesReceived:72 FromIpAddress:127.0.0.1 TimeToLive:64"));
    EXPECT_EQ(sweep.Status(1), "Connect");
    EXPECT_EQ(sweep.ChangeTime(1), "t2");
    // The second reply had the same status: no change line for it.
    EXPECT_THAT(sweep.Log, ElementsAre("t2 127.0.0.1 Connect"));
    EXPECT_TRUE(sweep.tmPingEnabled);
}

TEST(Sweep, ThreeHostsArePingedInRowOrderAndWrapToRowOne) {
    TFakeSweep sweep({"127.0.0.1", "127.0.0.2", "127.0.0.3"});
    std::vector<int> rows;
    sweep.FirstPing();
    sweep.StartUpEnded();
    for (int i = 0; i < 5; ++i) {
        rows.push_back(sweep.Row);
        sweep.TickPing();
    }
    EXPECT_THAT(sweep.PingedHosts, ElementsAre("127.0.0.1", "127.0.0.2", "127.0.0.3", "127.0.0.1",
                                               "127.0.0.2", "127.0.0.3"));
    EXPECT_THAT(rows, ElementsAre(2, 3, 1, 2, 3));
    // The start line after the wrap names row 1's address.
    EXPECT_EQ(sweep.Pane[6].substr(sweep.Pane[6].find(' ')), " Star Ping: 127.0.0.1");
    EXPECT_EQ(sweep.Log.size(), 3u);  // one first status per row, no flips
}

TEST(Sweep, TimeoutTurnsRowErrorWithZeroReplyLine) {
    TFakeSweep sweep({"127.0.0.1"});
    sweep.Script.push_back(TFakeSweep::TimedOut());
    sweep.FirstPing();
    EXPECT_EQ(sweep.Status(1), "Error");
    EXPECT_THAT(sweep.Log, ElementsAre("t2 127.0.0.1 Error"));
    EXPECT_EQ(sweep.Pane.back(), "t3 BytesReceived:0 FromIpAddress:0.0.0.0 TimeToLive:0");
}

TEST(Sweep, ReplyLineWritesNumbersInPlainDecimal) {
    struct TCase {
        int32_t Bytes;
        uint8_t Ttl;
        const char* Line;
    } cases[] = {
        {84, 64, "n BytesReceived:84 FromIpAddress:1.2.3.4 TimeToLive:64"},
        {1024, 255, "n BytesReceived:1024 FromIpAddress:1.2.3.4 TimeToLive:255"},
        {-1, 0, "n BytesReceived:-1 FromIpAddress:1.2.3.4 TimeToLive:0"},
        {0, 1, "n BytesReceived:0 FromIpAddress:1.2.3.4 TimeToLive:1"},
    };
    for (const TCase& c : cases) {
        TReplyStatus status;
        status.BytesReceived = c.Bytes;
        status.FromIpAddress = "1.2.3.4";
        status.TimeToLive = c.Ttl;
        EXPECT_EQ(ReplyLine("n", status), c.Line);
    }
}

TEST(Sweep, StatusFlipsWriteOneChangeLineEach) {
    TFakeSweep sweep({"127.0.0.1"});
    sweep.Script = {TFakeSweep::TimedOut(), TFakeSweep::TimedOut(),
                    TFakeSweep::AnswerFrom("127.0.0.1"), TFakeSweep::AnswerFrom("127.0.0.1"),
                    TFakeSweep::TimedOut()};
    sweep.FirstPing();
    sweep.StartUpEnded();
    for (int i = 0; i < 4; ++i) sweep.TickPing();
    ASSERT_EQ(sweep.Log.size(), 3u);
    EXPECT_THAT(sweep.Log[0], ::testing::EndsWith(" 127.0.0.1 Error"));
    EXPECT_THAT(sweep.Log[1], ::testing::EndsWith(" 127.0.0.1 Connect"));
    EXPECT_THAT(sweep.Log[2], ::testing::EndsWith(" 127.0.0.1 Error"));
    // The change line carries the time written into column 3.
    EXPECT_EQ(sweep.Log[2], sweep.ChangeTime(1) + " 127.0.0.1 Error");
}

// The grid shows the regional text as it is; the log holds it in Windows-1251, the address
// byte for byte.
TEST(Sweep, ChangeLineWritesItsTimeInWindows1251AndTheAddressAsItIs) {
    TFakeSweep sweep({"\xD1\xEA\xEB\xE0\xE4 127.0.0.1"});
    sweep.NowPrefix = "\xEC\x98\xA4\xED\x9B\x84 \xD0\xB3 ";  // "오후 г "
    sweep.Script = {TFakeSweep::TimedOut()};
    sweep.FirstPing();
    ASSERT_EQ(sweep.Log.size(), 1u);
    EXPECT_THAT(sweep.ChangeTime(1), ::testing::StartsWith(sweep.NowPrefix));
    EXPECT_EQ(sweep.Log[0], "?? \xE3 " + sweep.ChangeTime(1).substr(sweep.NowPrefix.size()) +
                                " \xD1\xEA\xEB\xE0\xE4 127.0.0.1 Error");
}

TEST(Sweep, OnlyTheExactPingedAddressCountsAsConnect) {
    // The answer always comes from 127.0.0.1; the row's cell is written as the list has it.
    const char* cells[] = {" 127.0.0.1", "127.0.0.1 ", "127.000.000.001",
                           "localhost",  "LOCALHOST",  ""};
    for (const char* cell : cells) {
        TFakeSweep sweep({cell});
        sweep.Script.push_back(TFakeSweep::AnswerFrom("127.0.0.1"));
        sweep.FirstPing();
        EXPECT_EQ(sweep.Status(1), "Error") << "cell '" << cell << "'";
        EXPECT_EQ(sweep.PingedHosts[0], cell);
    }
    TFakeSweep routed({"198.18.0.2"});
    routed.Script.push_back(TFakeSweep::AnswerFrom("198.18.0.1"));  // a router's error report
    routed.FirstPing();
    EXPECT_EQ(routed.Status(1), "Error");
}

// IPv6 has many spellings of one address: the listed text and the answer's RFC 5952 source
// are compared as addresses, while the change line keeps the address as the list writes it.
TEST(Sweep, Ipv6AddressCountsAsConnectInAnySpelling) {
    TFakeSweep sweep({"2001:2:0:0::2", "[2001:2::2]", "2001:2::3", "[fe80::2%1]", "2001:2::2 "});
    sweep.Script = {TFakeSweep::AnswerFrom("2001:2::2", 92, 64),
                    TFakeSweep::AnswerFrom("2001:2::2", 92, 64),
                    TFakeSweep::AnswerFrom("2001:2::1", 140, 63),  // a router's error report
                    TFakeSweep::AnswerFrom("fe80::2%01", 92, 64),
                    TFakeSweep::AnswerFrom("2001:2::2", 92, 64)};  // the cell is a name
    sweep.FirstPing();
    sweep.StartUpEnded();
    for (int i = 0; i < 4; ++i) sweep.TickPing();

    EXPECT_EQ(sweep.Status(1), "Connect");
    EXPECT_EQ(sweep.Status(2), "Connect");
    EXPECT_EQ(sweep.Status(3), "Error");
    EXPECT_EQ(sweep.Status(4), "Connect");
    EXPECT_EQ(sweep.Status(5), "Error");
    EXPECT_EQ(sweep.Log[0], sweep.ChangeTime(1) + " 2001:2:0:0::2 Connect");
    EXPECT_EQ(sweep.Log[1], sweep.ChangeTime(2) + " [2001:2::2] Connect");
    EXPECT_EQ(sweep.Log[3], sweep.ChangeTime(4) + " [fe80::2%1] Connect");
    EXPECT_EQ(sweep.PingedHosts[0], "2001:2:0:0::2");
    EXPECT_THAT(sweep.Pane, ::testing::Contains(::testing::EndsWith(
                                " BytesReceived:92 FromIpAddress:2001:2::2 TimeToLive:64")));
}

TEST(Sweep, FailingLogWriteLetsReplyHandlingFinish) {
    TFakeSweep sweep({"127.0.0.1", "127.0.0.2"});
    sweep.LogFails = true;
    sweep.FirstPing();

    EXPECT_EQ(sweep.Status(1), "Connect");
    EXPECT_EQ(sweep.Row, 2);
    EXPECT_TRUE(sweep.tmPingEnabled);
    EXPECT_FALSE(sweep.Timer1Enabled);
    EXPECT_THAT(sweep.Pane,
                ElementsAre("t1 Start Ping: 127.0.0.1", "t3 I/O error 32",
                            "t4 BytesReceived:72 FromIpAddress:127.0.0.1 TimeToLive:64"));
    EXPECT_THAT(sweep.Boxes, ElementsAre("I/O error 32"));
    EXPECT_THAT(sweep.Log, IsEmpty());
}

TEST(Sweep, ErrorBoxWaitsUntilTheEchoClientHasReturned) {
    TFakeSweep sweep({"127.0.0.1"});
    sweep.LogFails = true;
    int exchangesWhenShown = -1;
    sweep.WhileBoxOpen = [&](TFakeSweep& ASweep) { exchangesWhenShown = ASweep.ExchangesUnderWay; };
    sweep.FirstPing();
    EXPECT_EQ(exchangesWhenShown, 0);
}

TEST(Sweep, FailingPingOnceIsHandledAsAnExchangeWithoutAnswer) {
    // Before the first reply (the first ping) and after it (a later tick): the same handling.
    for (bool afterFirstReply : {false, true}) {
        TFakeSweep sweep({"127.0.0.1", "127.0.0.2"});
        if (afterFirstReply) sweep.Script.push_back(TFakeSweep::AnswerFrom("127.0.0.1"));
        sweep.Script.push_back(
            TFakeSweep::Raises("Socket Error # 10051\r\nNetwork is unreachable."));
        sweep.FirstPing();
        sweep.StartUpEnded();
        if (afterFirstReply) sweep.TickPing();
        const int row = afterFirstReply ? 2 : 1;

        EXPECT_EQ(sweep.Status(row), "Error");
        const std::string address = "127.0.0." + std::to_string(row);
        EXPECT_EQ(sweep.Log.back(), sweep.ChangeTime(row) + " " + address + " Error");
        EXPECT_EQ(sweep.Row, row == 2 ? 1 : 2);
        EXPECT_TRUE(sweep.tmPingEnabled);
        EXPECT_FALSE(sweep.Timer1Enabled);
        // The failure's line stands where the reply line would, its line break folded.
        EXPECT_THAT(sweep.Pane.back(),
                    ::testing::EndsWith(" Socket Error # 10051 Network is unreachable."));
        EXPECT_THAT(sweep.Boxes, ElementsAre("Socket Error # 10051\r\nNetwork is unreachable."));
        // The sweep goes on with the next row.
        sweep.TickPing();
        EXPECT_EQ(sweep.PingedHosts.back(), row == 1 ? "127.0.0.2" : "127.0.0.1");
    }
}

// What reports the hosts beside the grid (the metrics) learns each exchange's family: the
// reply's, and for an exchange that raised, the family its row's address gave the client.
TEST(Sweep, EveryExchangeEndCarriesItsAddressFamily) {
    TFakeSweep sweep({"198.18.0.1", "2001:2::2", "fe80::2%nonexist"});
    sweep.Script.push_back(TFakeSweep::AnswerFrom("198.18.0.1"));
    sweep.Script.push_back([](TFakeSweep& ASweep) {
        TReplyStatus status;
        status.BytesReceived = 92;
        status.FromIpAddress = "2001:2::2";
        status.Family = TAddressFamily::Ipv6;
        ASweep.IcmpClient1Reply(status);
    });
    sweep.Script.push_back(TFakeSweep::Raises("Socket Error # 11001\r\nHost not found."));
    sweep.FirstPing();
    sweep.StartUpEnded();
    sweep.TickPing();
    sweep.TickPing();
    ASSERT_EQ(sweep.Ended.size(), 3u);
    EXPECT_EQ(sweep.Ended[0].End.Family, TAddressFamily::Ipv4);
    EXPECT_EQ(sweep.Ended[1].End.Family, TAddressFamily::Ipv6);
    EXPECT_EQ(sweep.Ended[1].StatusCell, "Connect");
    EXPECT_EQ(sweep.Ended[2].End.Reply, nullptr);
    EXPECT_EQ(sweep.Ended[2].End.Family, TAddressFamily::Ipv6);
}

// Alerts are decided from every exchange, not only from changes (a confirm count needs the
// repeats), a failed one included; the failed exchange is reported before its error box
// opens, so an alert is not held up while the operator has not yet dismissed the box.
TEST(Sweep, EveryExchangeFeedsTheAlertsBeforeAnyErrorBox) {
    TFakeSweep sweep({"127.0.0.1", "127.0.0.2"});
    sweep.Script = {TFakeSweep::AnswerFrom("127.0.0.1"), TFakeSweep::TimedOut(),
                    TFakeSweep::AnswerFrom("127.0.0.1"),
                    TFakeSweep::Raises("Socket Error # 10065")};
    std::size_t reportedWhenBoxOpened = 0;
    sweep.WhileBoxOpen = [&](TFakeSweep& ASweep) { reportedWhenBoxOpened = ASweep.Ended.size(); };
    sweep.FirstPing();
    sweep.StartUpEnded();
    for (int k = 0; k < 4; ++k) sweep.TickPing();
    using E = std::pair<int, bool>;
    std::vector<E> ended;
    for (const TFakeSweep::TEnded& end : sweep.Ended)
        ended.emplace_back(end.End.Row, end.End.Connected);
    EXPECT_THAT(ended, ElementsAre(E{1, true}, E{2, false}, E{1, true}, E{2, false}, E{1, true}));
    EXPECT_EQ(reportedWhenBoxOpened, 4u);
    EXPECT_EQ(sweep.Log.size(), 2u) << "one change line for each change, as before";
}

TEST(Sweep, OnlyOneErrorBoxIsOpenWhileFailuresGoOn) {
    TFakeSweep sweep({"127.0.0.1"});
    sweep.Script = {TFakeSweep::Raises("first"), TFakeSweep::Raises("second"),
                    TFakeSweep::Raises("third"), TFakeSweep::Raises("fourth")};
    sweep.LogFails = true;  // the first status change fails to log as well
    // While the first box is open, tmPing keeps ticking and two more pings fail.
    sweep.WhileBoxOpen = [](TFakeSweep& ASweep) {
        ASweep.TickPing();
        ASweep.TickPing();
    };
    sweep.FirstPing();
    EXPECT_THAT(sweep.Boxes, ElementsAre("first"));
    EXPECT_EQ(sweep.MostBoxesAtOnce, 1);
    EXPECT_THAT(sweep.Pane, ElementsAre("t1 Start Ping: 127.0.0.1", "t3 I/O error 32", "t4 first",
                                        "t5 Star Ping: 127.0.0.1", "t6 second",
                                        "t7 Star Ping: 127.0.0.1", "t8 third"));
    // Dismissed: the next failure opens a box of its own.
    sweep.TickPing();
    EXPECT_THAT(sweep.Boxes, ElementsAre("first", "fourth"));
    EXPECT_TRUE(sweep.tmPingEnabled);
}

// Which failures bring the error box back once it has been dismissed: not the same message
// again until an exchange has ended with nothing failed; a different message at once. The
// pane gets every failure's line all the same.
struct TBoxAfterDismissalCase {
    const char* Name;
    // One exchange each: "ok" answered, "silent" timed out, "log" answered with its change
    // line failing to write; anything else raises with that text. An "open:" in front runs
    // the exchange while the box of the one before it still waits; every box is dismissed
    // once that is done.
    std::vector<std::string> Exchanges;
    std::vector<std::string> Boxes;
};

void PrintTo(const TBoxAfterDismissalCase& ACase, std::ostream* AOut) { *AOut << ACase.Name; }

class BoxAfterDismissal : public ::testing::TestWithParam<TBoxAfterDismissalCase> {};

TEST_P(BoxAfterDismissal, SameMessageIsNotShownAgainUntilAnExchangeSucceeds) {
    const TBoxAfterDismissalCase& test = GetParam();
    TFakeSweep sweep({"127.0.0.1"});
    size_t failures = 0;
    std::vector<bool> inBox;
    for (std::string exchange : test.Exchanges) {
        inBox.push_back(exchange.rfind("open:", 0) == 0);
        if (inBox.back()) exchange.erase(0, 5);
        if (exchange == "ok") {
            sweep.Script.push_back(TFakeSweep::AnswerFrom("127.0.0.1"));
        } else if (exchange == "silent") {
            sweep.Script.push_back(TFakeSweep::TimedOut());
        } else if (exchange == "log") {
            // Only a change of status writes a line: the row must read "Error" before.
            sweep.Script.push_back([](TFakeSweep& ASweep) {
                ASweep.LogFails = true;
                TFakeSweep::AnswerFrom("127.0.0.1")(ASweep);
                ASweep.LogFails = false;
            });
            ++failures;
        } else {
            sweep.Script.push_back(TFakeSweep::Raises(exchange));
            ++failures;
        }
    }
    inBox.push_back(false);
    for (size_t i = 0; i < test.Exchanges.size(); ++i) {
        if (inBox[i]) continue;  // run by the box of the one before
        if (inBox[i + 1]) sweep.WhileBoxOpen = [](TFakeSweep& ASweep) { ASweep.TickPing(); };
        if (i == 0) {
            sweep.FirstPing();
            sweep.StartUpEnded();
        } else {
            sweep.TickPing();
        }
        sweep.WhileBoxOpen = nullptr;
    }
    EXPECT_EQ(sweep.PingedHosts.size(), test.Exchanges.size());
    EXPECT_EQ(sweep.Boxes, test.Boxes);
    EXPECT_EQ(sweep.MostBoxesAtOnce, test.Boxes.empty() ? 0 : 1);
    // Held back or not, every failure has its pane line.
    const auto failureLines =
        std::count_if(sweep.Pane.begin(), sweep.Pane.end(), [](const std::string& ALine) {
            return ALine.find(" Star") == std::string::npos &&
                   ALine.find(" BytesReceived:") == std::string::npos;
        });
    EXPECT_EQ(static_cast<size_t>(failureLines), failures);
}

const std::string kNoSocket = "Cannot allocate socket.";
const std::string kUnreachable = "Socket Error # 10051\r\nNetwork is unreachable.";
const std::string kLog = "I/O error 32";

INSTANTIATE_TEST_SUITE_P(
    Sequences, BoxAfterDismissal,
    ::testing::Values(
        TBoxAfterDismissalCase{"SameMessageTwice", {kNoSocket, kNoSocket}, {kNoSocket}},
        TBoxAfterDismissalCase{
            "SameMessageOverAndOver", {kNoSocket, kNoSocket, kNoSocket, kNoSocket}, {kNoSocket}},
        TBoxAfterDismissalCase{
            "DifferentMessage", {kNoSocket, kUnreachable}, {kNoSocket, kUnreachable}},
        TBoxAfterDismissalCase{"BackToTheFirstMessage",
                               {kNoSocket, kUnreachable, kNoSocket},
                               {kNoSocket, kUnreachable, kNoSocket}},
        TBoxAfterDismissalCase{
            "SuccessInBetween", {kNoSocket, "ok", kNoSocket}, {kNoSocket, kNoSocket}},
        TBoxAfterDismissalCase{"TimeOutIsAnExchangeThatSucceeded",
                               {kNoSocket, "silent", kNoSocket},
                               {kNoSocket, kNoSocket}},
        TBoxAfterDismissalCase{"RepeatsAfterASuccessAreHeldBackAgain",
                               {kNoSocket, kNoSocket, "ok", kNoSocket, kNoSocket},
                               {kNoSocket, kNoSocket}},
        TBoxAfterDismissalCase{
            "SuccessWhileTheBoxWaits", {kNoSocket, "open:ok", kNoSocket}, {kNoSocket, kNoSocket}},
        TBoxAfterDismissalCase{"FailureWhileTheBoxWaitsIsNoSuccess",
                               {kNoSocket, "open:" + kNoSocket, kNoSocket},
                               {kNoSocket}},
        // An answer whose change line cannot be written is no success either.
        TBoxAfterDismissalCase{
            "FailedLogWriteWhileTheBoxWaits", {kNoSocket, "open:log", kNoSocket}, {kNoSocket}},
        TBoxAfterDismissalCase{"SameLogFailureTwice", {"silent", "log", kLog, "log"}, {kLog}}),
    [](const auto& AInfo) { return std::string(AInfo.param.Name); });

// Two hosts pinged in turn, row 1 then row 2, over several rounds: a row's failure does not
// bring its box back until that row's own exchange succeeds, whatever the other row does; a
// failure the box showed last is held back until any exchange succeeds, as above.
struct TRowBoxCase {
    const char* Name;
    std::vector<std::string> Exchanges;  // row 1, row 2, row 1, ...: "ok" or a message raised
    std::vector<std::string> Boxes;
};

void PrintTo(const TRowBoxCase& ACase, std::ostream* AOut) { *AOut << ACase.Name; }

class RowBoxes : public ::testing::TestWithParam<TRowBoxCase> {};

const std::string kNotFound = "Socket Error # 11001\r\nHost not found.";

TEST_P(RowBoxes, SameMessageForTheSameRowWaitsForThatRowsSuccess) {
    const TRowBoxCase& test = GetParam();
    TFakeSweep sweep({"nowhere.invalid", "127.0.0.1"});
    for (const std::string& exchange : test.Exchanges) {
        // "ok": the row's host answers from its own address.
        sweep.Script.push_back(exchange == "ok" ? TFakeSweep::TExchange([](TFakeSweep& ASweep) {
            TFakeSweep::AnswerFrom(ASweep.PingedHosts.back())(ASweep);
        })
                                                : TFakeSweep::Raises(exchange));
    }
    for (size_t i = 0; i < test.Exchanges.size(); ++i) {
        if (i == 0) {
            sweep.FirstPing();
            sweep.StartUpEnded();
        } else {
            sweep.TickPing();
        }
    }
    EXPECT_EQ(sweep.PingedHosts.size(), test.Exchanges.size());
    EXPECT_EQ(sweep.Boxes, test.Boxes);
}

INSTANTIATE_TEST_SUITE_P(
    Rounds, RowBoxes,
    ::testing::Values(
        // A name that never resolves beside a host that answers: one box, not one a round.
        TRowBoxCase{"FailingRowBesideAnAnsweringOne",
                    {kNotFound, "ok", kNotFound, "ok", kNotFound, "ok"},
                    {kNotFound}},
        TRowBoxCase{"FailingRowThatAnsweredInBetween",
                    {kNotFound, "ok", "ok", "ok", kNotFound, "ok"},
                    {kNotFound, kNotFound}},
        // Another row's failure is its own, even with the same text, once something answered.
        TRowBoxCase{"OtherRowSameMessageAfterASuccess",
                    {kNotFound, "ok", kNotFound, kNotFound, kNotFound, kNotFound},
                    {kNotFound, kNotFound}},
        // Everything failing alike (the network gone): one box, as before.
        TRowBoxCase{
            "EveryRowSameMessage", {kNoSocket, kNoSocket, kNoSocket, kNoSocket}, {kNoSocket}},
        TRowBoxCase{"EachRowItsOwnMessage",
                    {kNotFound, kNoSocket, kNotFound, kNoSocket},
                    {kNotFound, kNoSocket}}),
    [](const auto& AInfo) { return std::string(AInfo.param.Name); });

// The exact rule compares the answer's sender, whatever the answer is: an error report about
// the request from a router turns the row Error, the same report sent by the listed host
// itself (its own firewall's "administratively prohibited", a packet too big) leaves it
// Connect, as an echo reply from it does.
TEST(Sweep, ErrorReportsCountByTheirSender) {
    const struct {
        ReplyOutcome Outcome;
        const char* From;
        const char* Status;
    } cases[] = {
        {ReplyOutcome::Echo, "198.18.0.2", "Connect"},
        {ReplyOutcome::Unreachable, "198.18.0.2", "Connect"},
        {ReplyOutcome::PacketTooBig, "198.18.0.2", "Connect"},
        {ReplyOutcome::ParameterProblem, "198.18.0.2", "Connect"},
        {ReplyOutcome::Unreachable, "198.18.0.1", "Error"},
        {ReplyOutcome::TtlExceeded, "198.18.0.1", "Error"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.From) + " " + std::to_string(static_cast<int>(c.Outcome)));
        TFakeSweep sweep({"198.18.0.2"});
        sweep.Script.push_back([&c](TFakeSweep& ASweep) {
            TReplyStatus status;
            status.Outcome = c.Outcome;
            status.BytesReceived = 56;
            status.FromIpAddress = c.From;
            status.TimeToLive = 64;
            ASweep.IcmpClient1Reply(status);
        });
        sweep.FirstPing();
        EXPECT_EQ(sweep.Status(1), c.Status);
    }
}

TEST(Sweep, Timer1TicksBeforeStartUpEndedOrDuringAnExchangeAreDropped) {
    TFakeSweep sweep({"127.0.0.1", "127.0.0.2"});
    sweep.Timer1Timer();  // inside the about notice: grid not loaded yet
    EXPECT_THAT(sweep.PingedHosts, IsEmpty());
    EXPECT_THAT(sweep.Pane, IsEmpty());

    // The first ping times out while Timer1 ticks in its wait.
    sweep.Script.push_back([](TFakeSweep& ASweep) {
        ASweep.Timer1Timer();
        TFakeSweep::TimedOut()(ASweep);
    });
    sweep.FirstPing();
    EXPECT_EQ(sweep.MostExchangesAtOnce, 1);
    EXPECT_THAT(sweep.PingedHosts, ElementsAre("127.0.0.1"));
    EXPECT_EQ(sweep.Row, 2);  // not reset to 1 by the dropped tick
}

TEST(Sweep, Timer1BeginsASweepAtRowOneAfterAFailedStartUp) {
    // The start-up failed before the first ping: no reply handled, Timer1 still running.
    TFakeSweep sweep({"127.0.0.1", "127.0.0.2"});
    sweep.Row = 0;
    sweep.StartUpEnded();
    sweep.Script.push_back([](TFakeSweep& ASweep) {
        ASweep.Timer1Timer();  // its next tick, during the wait it began: dropped
        TFakeSweep::AnswerFrom("127.0.0.1")(ASweep);
    });
    sweep.Timer1Timer();
    EXPECT_THAT(sweep.PingedHosts, ElementsAre("127.0.0.1"));
    EXPECT_EQ(sweep.Pane.front(), "t1 Star Ping: 127.0.0.1");
    EXPECT_FALSE(sweep.Timer1Enabled);
    EXPECT_EQ(sweep.Row, 2);
}

TEST(Sweep, PaneHoldsAtMostThirtyLinesBeforeEachReplyLine) {
    TFakeSweep sweep({"127.0.0.1"});
    for (int i = 0; i < 40; ++i) sweep.Pane.push_back("typed " + std::to_string(i));
    sweep.FirstPing();
    // 40 typed + the start line, trimmed to 30, then the reply line.
    EXPECT_EQ(sweep.Pane.size(), 31u);
    EXPECT_EQ(sweep.Pane.front(), "typed 11");
    sweep.StartUpEnded();
    size_t most = 0;
    sweep.Script = {TFakeSweep::Raises("a\r\nb"), TFakeSweep::TimedOut()};
    for (int i = 0; i < 50; ++i) {
        sweep.TickPing();
        most = std::max(most, sweep.Pane.size() + 1);  // + the next start line
    }
    EXPECT_EQ(most, 32u);
}

TEST(Sweep, CloseDuringAWaitLetsTheExchangeFinishAndStartsNoFurtherPing) {
    TFakeSweep sweep({"127.0.0.1"});
    sweep.FirstPing();
    sweep.StartUpEnded();
    sweep.Script.push_back([](TFakeSweep& ASweep) {
        ASweep.CloseAccepted();  // handled inside the wait
        TFakeSweep::TimedOut()(ASweep);
    });
    sweep.TickPing();
    EXPECT_EQ(sweep.Status(1), "Error");  // the exchange was handled to its end
    EXPECT_THAT(sweep.Log, ElementsAre("t2 127.0.0.1 Connect", "t5 127.0.0.1 Error"));
    sweep.TickPing();
    sweep.Timer1Timer();
    EXPECT_EQ(sweep.PingedHosts.size(), 2u);
}

TEST(Sweep, NoErrorBoxOnceACloseWasAccepted) {
    TFakeSweep sweep({"127.0.0.1"});
    sweep.Script.push_back([](TFakeSweep& ASweep) {
        ASweep.CloseAccepted();
        throw Exception("Non-echo type response received");
    });
    sweep.FirstPing();
    EXPECT_THAT(sweep.Boxes, IsEmpty());
    EXPECT_EQ(sweep.Pane.back(), "t3 Non-echo type response received");
}

TEST(Sweep, FailureAfterTheReplyHandlingDoesNotHandleTheRowTwice) {
    TFakeSweep sweep({"127.0.0.1", "127.0.0.2"});
    sweep.Script.push_back([](TFakeSweep& ASweep) {
        TFakeSweep::AnswerFrom("127.0.0.1")(ASweep);
        throw Exception("Not enough timers available");
    });
    sweep.FirstPing();
    EXPECT_EQ(sweep.Row, 2);
    EXPECT_TRUE(sweep.Status(2).empty());
    EXPECT_EQ(sweep.Pane.back(), "t4 Not enough timers available");
    EXPECT_THAT(sweep.Boxes, ElementsAre("Not enough timers available"));
}

TEST(Sweep, FailureLineFoldsEveryLineBreakIntoOneBlank) {
    EXPECT_EQ(FailureLine("n", "Socket Error # 11001\r\nHost not found."),
              "n Socket Error # 11001 Host not found.");
    EXPECT_EQ(FailureLine("n", "a\rb\nc\r\n"), "n a b c ");
    EXPECT_EQ(FailureLine("n", ""), "n ");
}

// What reports the hosts beside the grid sees each exchange once, after the grid has taken
// it: the row, the status now in its cell, whether it changed, and the answer or none.
TEST(Sweep, EveryExchangeEndIsReportedAfterItsRowWasWritten) {
    TFakeSweep sweep({"198.18.0.1", "198.18.0.2"});
    sweep.Script = {TFakeSweep::AnswerFrom("198.18.0.1"), TFakeSweep::TimedOut(),
                    TFakeSweep::AnswerFrom("198.18.0.1"), TFakeSweep::Raises("Socket Error # 1")};
    sweep.StartUpEnded();
    sweep.FirstPing();
    for (int i = 0; i < 3; ++i) sweep.TickPing();
    ASSERT_EQ(sweep.Ended.size(), 4u);
    struct TExpected {
        int Row;
        bool Connected, Changed;
        const char* From;
        const char* StatusCell;
    };
    const TExpected expected[] = {
        {1, true, true, "198.18.0.1", "Connect"},
        {2, false, true, "0.0.0.0", "Error"},
        {1, true, false, "198.18.0.1", "Connect"},  // the same status: no change
        {2, false, false, "", "Error"},             // raised: no answer
    };
    for (size_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        const auto& ended = sweep.Ended[i];
        EXPECT_EQ(ended.End.Row, expected[i].Row);
        EXPECT_EQ(ended.End.Connected, expected[i].Connected);
        EXPECT_EQ(ended.End.StatusChanged, expected[i].Changed);
        EXPECT_EQ(ended.From, expected[i].From);
        EXPECT_EQ(ended.End.Reply == nullptr, std::string(expected[i].From).empty());
        EXPECT_EQ(ended.StatusCell, expected[i].StatusCell);
    }
    EXPECT_EQ(sweep.Log.size(), 2u);  // as many change lines as changes reported
}

}  // namespace
}  // namespace pingarnya::test
