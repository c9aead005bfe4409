// The parallel sweep over the scripted socket layer and the plain fake window: a mixed list
// (answering, silent, unreachable, a name, a name not found, a name server that never
// answers, IPv6), every host on its own period with its exchanges on one socket per family,
// each end reaching the grid, the log and ExchangeEnded as the sequential sweep's do.

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "FakeSocketOs.h"
#include "SweepFake.h"
#include "logformat/FixedTexts.h"
#include "monitor/ParallelSweep.h"

namespace pingarnya {
namespace {

using fake::TFakeSocketOs;
using test::TFakeSweep;

enum : int {
    Answers = 1,
    Silent,
    Unreachable,
    KnownName,
    UnknownName,
    BlackHoleName,
    Ipv6,
    RowCount = Ipv6 + 1
};

struct TLab {
    TFakeSocketOs Os;
    TFakeSweep Window{{"198.18.0.2", "198.18.0.3", "198.18.0.4", "known.test", "unknown.test",
                       "blackhole.test", "2001:2::2"}};

    TLab() {
        Os.IgnoreEchoRequestsTo("198.18.0.3");
        Os.AnswerEchoRequestsTo("198.18.0.4", "198.18.0.1", 5, IcmpDestinationUnreachable);
        Os.AnswerEchoRequests("", 20);
        Os.AddHost("known.test", "198.18.0.5");
        Os.DelayLookup("blackhole.test", TFakeSocketOs::NeverEnds);
    }

    // The caller's loop, woken every millisecond of the fake clock until AUntil.
    void RunUntil(TParallelSweep& ASweep, uint64_t AUntil) {
        while (Os.Elapsed() <= AUntil) {
            ASweep.Run(static_cast<int64_t>(Os.Elapsed()));
            ASweep.ShowPendingBox();
            Os.Advance(1);
        }
    }

    std::map<std::string, std::vector<uint32_t>> SendsByHost() const {
        std::map<std::string, std::vector<uint32_t>> sends;
        const uint32_t start = Os.Now() - static_cast<uint32_t>(Os.Elapsed());
        for (const fake::TSentDatagram& sent : Os.Sends())
            sends[sent.To].push_back(sent.AtTicks - start);
        return sends;
    }
    int EndsOf(int ARow) const {
        int count = 0;
        for (const TFakeSweep::TEnded& ended : Window.Ended) count += ended.End.Row == ARow;
        return count;
    }
};

TEST(ParallelSweep, MixedListEachHostOnItsPeriodAndItsOwnStatus) {
    TLab lab;
    TParallelSweep sweep(lab.Window, {1000, 300, true});
    sweep.Start(0);
    lab.RunUntil(sweep, 2999);

    EXPECT_EQ(lab.Window.Status(Answers), ConnectStatusText());
    EXPECT_EQ(lab.Window.Status(Silent), ErrorStatusText());
    EXPECT_EQ(lab.Window.Status(Unreachable), ErrorStatusText());
    // Answered from 198.18.0.5, which is not the text "known.test": the status rule is the
    // exact address, as in the sequential sweep.
    EXPECT_EQ(lab.Window.Status(KnownName), ErrorStatusText());
    EXPECT_EQ(lab.Window.Status(UnknownName), ErrorStatusText());
    EXPECT_EQ(lab.Window.Status(Ipv6), ConnectStatusText());
    // Its exchange is open as long as its lookup: no status, and nobody else held up.
    EXPECT_EQ(lab.Window.Status(BlackHoleName), "");
    EXPECT_EQ(lab.EndsOf(BlackHoleName), 0);
    EXPECT_GE(sweep.LateTurns(), 2u);
    // The window (and through it the metrics) hears of every late turn.
    EXPECT_EQ(lab.Window.LateTurns, sweep.LateTurns());
    for (int row : {Answers, Silent, Unreachable, KnownName, UnknownName, Ipv6})
        EXPECT_EQ(lab.EndsOf(row), 3) << "row " << row;

    // One socket a family for the whole sweep.
    EXPECT_EQ(lab.Os.OpenCount(), 2);
    // Each host's requests one period apart, from its own offset in the period (7 rows:
    // 142 ms apart).
    const auto sends = lab.SendsByHost();
    const std::map<std::string, uint32_t> offsets = {{"198.18.0.2", 0},
                                                     {"198.18.0.3", 142},
                                                     {"198.18.0.4", 285},
                                                     {"198.18.0.5", 428},
                                                     {"2001:2::2", 857}};
    for (const auto& [host, offset] : offsets) {
        const auto it = sends.find(host);
        ASSERT_NE(it, sends.end()) << host;
        EXPECT_EQ(it->second, (std::vector<uint32_t>{offset, offset + 1000, offset + 2000}))
            << host;
    }
    // A change line for each row's first status, none for the rows that stayed as they were.
    EXPECT_EQ(lab.Window.Log.size(), 6u);
    // The name not found: its failure in the pane each time, its box once.
    ASSERT_EQ(lab.Window.Boxes.size(), 1u);
    EXPECT_NE(lab.Window.Boxes[0].find("11001"), std::string::npos) << lab.Window.Boxes[0];
    EXPECT_LE(lab.Window.Pane.size(), static_cast<std::size_t>(PaneKeptLines + 1));
}

// The exchange's start line, then its reply line, together when it ends.
// A stand-in that no loop can watch through its handle (Windows' iphlpapi handle) is left out
// of the sockets to watch, told the schedule's time-out, and wakes the caller's loop itself;
// the answers it brings are credited as a socket's.
TEST(ParallelSweep, StandInThatIsNoSocketWakesTheLoopItself) {
    int wakes = 0;  // outlives the fake, which calls the wake
    TLab lab;
    lab.Os.StandInWakes();
    TParallelSweep sweep(lab.Window, {1000, 300, true});
    sweep.SetWake([&wakes] { ++wakes; });
    sweep.Start(0);
    lab.RunUntil(sweep, 1999);

    EXPECT_TRUE(sweep.Sockets().empty());
    EXPECT_EQ(lab.Os.AnswerTimeoutMs(), 300);
    EXPECT_GT(wakes, 0);
    EXPECT_EQ(lab.Window.Status(Answers), ConnectStatusText());
    EXPECT_EQ(lab.Window.Status(Silent), ErrorStatusText());
    EXPECT_EQ(lab.Window.Status(Ipv6), ConnectStatusText());
}

// Without a wake the caller's loop watches every socket itself.
TEST(ParallelSweep, SocketsAreWatchedByTheLoopWithoutAWake) {
    TLab lab;
    lab.Os.StandInWakes();
    TParallelSweep sweep(lab.Window, {1000, 300, true});
    sweep.Start(0);
    lab.RunUntil(sweep, 999);

    EXPECT_EQ(sweep.Sockets().size(), 2u);  // IPv4 and IPv6
    EXPECT_EQ(lab.Os.AnswerTimeoutMs(), 0);
}

TEST(ParallelSweep, PaneGetsEachExchangesLinesWhenItEnds) {
    TLab lab;
    lab.Window.Grid.resize(2);
    TParallelSweep sweep(lab.Window, {1000, 300, true});
    sweep.Start(0);
    lab.RunUntil(sweep, 100);
    ASSERT_EQ(lab.Window.Pane.size(), 2u);
    EXPECT_EQ(lab.Window.Pane[0].substr(lab.Window.Pane[0].find(' ')), " Star Ping: 198.18.0.2");
    EXPECT_NE(lab.Window.Pane[1].find(" BytesReceived:72 FromIpAddress:198.18.0.2 TimeToLive:64"),
              std::string::npos)
        << lab.Window.Pane[1];
}

// A new host list while requests are in flight: the rows that went get no more requests and
// their late answers reach nobody; the rows that stay start afresh.
TEST(ParallelSweep, NewHostListMidRoundForgetsTheRowsThatWent) {
    TLab lab;
    TParallelSweep sweep(lab.Window, {1000, 300, true});
    sweep.Start(0);
    lab.RunUntil(sweep, 300);  // rows 1 to 3 sent, row 3's answer due at 290
    lab.Window.Grid.resize(2);
    const std::size_t ended = lab.Window.Ended.size();
    sweep.Start(static_cast<int64_t>(lab.Os.Elapsed()));
    lab.RunUntil(sweep, 2500);
    for (std::size_t k = ended; k < lab.Window.Ended.size(); ++k)
        EXPECT_EQ(lab.Window.Ended[k].End.Row, Answers);
    const auto sends = lab.SendsByHost();
    EXPECT_EQ(sends.at("198.18.0.3").size(), 1u);
    EXPECT_EQ(sends.count("2001:2::2"), 0u);
    EXPECT_EQ(sweep.InFlight(), 0u);
}

// The loop's timer wakes it for turns and time-outs without reading the sockets (their
// notifiers do); an answer that came before its time-out, with no notifier's wake between,
// is still read at the time-out's wake and credited, not taken for silence.
TEST(ParallelSweep, TimerWakeCreditsAnAnswerThatCameByItsTimeOut) {
    TFakeSocketOs os;
    TFakeSweep window{{"198.18.0.2"}};
    os.AnswerEchoRequests("", 250);
    TParallelSweep sweep(window, {1000, 300, true});
    sweep.Start(0);
    int64_t next = sweep.Run(0, false);
    while (next >= 0 && next <= 2500) {
        os.Advance(static_cast<uint32_t>(next - static_cast<int64_t>(os.Elapsed())));
        next = sweep.Run(next, false);
    }
    ASSERT_EQ(window.Ended.size(), 3u);
    for (const TFakeSweep::TEnded& ended : window.Ended) {
        ASSERT_NE(ended.End.Reply, nullptr);
        EXPECT_EQ(ended.From, "198.18.0.2");
    }
    EXPECT_EQ(window.Status(1), ConnectStatusText());
}

}  // namespace
}  // namespace pingarnya
