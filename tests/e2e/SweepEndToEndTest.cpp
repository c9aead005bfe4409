// The built program, end to end: copied into a fresh folder with its own config.ini, started
// on its own X display inside a network namespace whose only links go to three test hosts
// (one answers, one drops every echo request, one flaps), its about notice dismissed and its
// window closed from outside as a user and a window manager would. What it wrote to its log
// and what went over the links (tcpdump in the monitor's namespace) are checked afterwards.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <iostream>
#include <map>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "EchoCapture.h"
#include "MonitorRun.h"
#include "SweepNetwork.h"

namespace pingarnya::e2e {
namespace {

using ::testing::IsEmpty;

// The fixed texts as the log holds them: Windows-1251 bytes.
const std::string kCreationText =
    "\x20\xd1\xee\xe7\xe4\xe0\xed\xe8\xe5\x20\xeb\xee\xe3\xe0\x21";  // " Создание лога!"
const std::string kStartText =
    "\x20\xc7\xe0\xef\xf3\xf1\xea\x20\xf1\xea\xe0\xed\xe5\xf0\xe0\x20\xd1\xee\xe5\xe4\xe8\xed\xe5\xed\xe8\xe9";
const std::string kCloseText =
    "\x20\xc7\xe0\xea\xf0\xfb\xf2\xe8\xe5\x20\xef\xf0\xee\xe3\xf0\xe0\xec\xec\xfb\x20\xef\xee\xeb\xfc\xe7\xee\xe2"
    "\xe0\xf2\xe5\xeb\xe5\xec\x2e";

// A time stamp as the program writes it in the C locale the run gets (the regional
// defaults): m/d/yy, then a blank and H:MM:SS unless it is exactly midnight.
const std::string kStamp =
    R"(([0-9]{1,2})/([0-9]{1,2})/([0-9]{2})(?: ([0-9]{1,2}):([0-9]{2}):([0-9]{2}))?)";

// Host numbers, which are also their rows: the dropping host comes first, so that the first
// exchange is a full wait, and the window must not come up before it has ended.
constexpr int kDropping = 1;
constexpr int kAnswering = 2;
constexpr int kFlapping = 3;
constexpr int64_t kMs = 1000;  // us

// The local time a log line starts with, in us since the epoch, when the line matches
// kStamp + APattern; else nullopt.
std::optional<int64_t> StampOf(const std::string& ALine, const std::string& APattern) {
    std::smatch match;
    if (!std::regex_match(ALine, match, std::regex(kStamp + APattern))) return std::nullopt;
    tm local{};
    local.tm_mon = std::stoi(match[1]) - 1;
    local.tm_mday = std::stoi(match[2]);
    local.tm_year = 100 + std::stoi(match[3]);
    if (match[4].matched) {
        local.tm_hour = std::stoi(match[4]);
        local.tm_min = std::stoi(match[5]);
        local.tm_sec = std::stoi(match[6]);
    }
    local.tm_isdst = -1;
    return int64_t(mktime(&local)) * 1000000;
}

std::string Escaped(const std::string& AText) {
    static const std::regex special(R"([.^$|()\[\]{}*+?\\])");
    return std::regex_replace(AText, special, R"(\$&)");
}

int HostOf(const std::string& AAddress) {
    for (int host = 1; host <= 3; ++host)
        if (TSweepNetwork::HostAddress(host) == AAddress) return host;
    return 0;
}

// On a failure, what the program said and what went over the links, before the run's folder
// is removed.
struct TDumpOnFailure {
    const TMonitorRun& Run;
    ~TDumpOnFailure() {
        if (!::testing::Test::HasFailure()) return;
        std::cerr << "--- capture\n"
                  << ReadBytes(Run.Folder() + "/capture.txt") << "--- program stderr\n"
                  << ReadBytes(Run.Folder() + "/program.err");
        for (const auto& name : Run.LogFiles())
            std::cerr << "--- log/" << name << "\n" << Run.LogBytes(name);
    }
};

// The log's lines: one file for the log day (two if the run crossed 08:00, the second one's
// creation line left out), each line ended by CR LF.
void ReadLog(const TMonitorRun& ARun, const std::string& AStartName, const std::string& AEndName,
             std::vector<std::string>& ALines) {
    auto files = ARun.LogFiles();
    ASSERT_EQ(files.size(), AStartName == AEndName ? 1u : 2u);
    EXPECT_EQ(files.front(), AStartName);
    for (const auto& name : files) {
        bool broken = false;
        auto fileLines = SplitCrlf(ARun.LogBytes(name), broken);
        EXPECT_FALSE(broken) << "a line of " << name << " does not end in CR LF";
        ALines.insert(ALines.end(),
                      fileLines.begin() + (ALines.empty() || fileLines.empty() ? 0 : 1),
                      fileLines.end());
    }
}

// A log line as expected: its text after the stamp, and the moment its stamp should name.
struct TExpectedLine {
    std::string Pattern;
    int64_t Around;  // us
};

// Each line reads as expected, its stamp within 1.5 s of the expected moment (stamps have
// whole seconds).
void ExpectLog(const std::vector<std::string>& ALines,
               const std::vector<TExpectedLine>& AExpected) {
    ASSERT_EQ(ALines.size(), AExpected.size());
    for (size_t i = 0; i < ALines.size(); ++i) {
        auto stamp = StampOf(ALines[i], AExpected[i].Pattern);
        ASSERT_TRUE(stamp) << "line " << i << " reads \"" << ALines[i] << "\", expected "
                           << AExpected[i].Pattern;
        EXPECT_GE(*stamp, AExpected[i].Around - 1500 * kMs) << "line " << i << ": " << ALines[i];
        EXPECT_LE(*stamp, AExpected[i].Around + 1500 * kMs) << "line " << i << ": " << ALines[i];
    }
}

// The first answered exchange whose request went out after AAfter (us), waited for up to
// ATimeout.
std::optional<TEchoExchange> WaitAnsweredAfter(const TEchoCapture& ACapture, int64_t AAfter,
                                               std::chrono::milliseconds ATimeout) {
    auto answered = [&](const TEchoExchange& AExchange) {
        return AExchange.Request.Time > AAfter && AExchange.Reply;
    };
    auto exchanges = ACapture.WaitExchanges(
        [&](const auto& AExchanges) {
            return std::any_of(AExchanges.begin(), AExchanges.end(), answered);
        },
        ATimeout);
    auto found = std::find_if(exchanges.begin(), exchanges.end(), answered);
    return found == exchanges.end() ? std::nullopt : std::optional<TEchoExchange>(*found);
}

// What the run did, as the test saw it from outside.
struct TRunRecord {
    int64_t NoticeDismissedAt = 0;  // us
    int64_t WindowShownAt = 0;      // us
    int64_t CloseRequestedAt = 0;   // us
    int64_t CloseLineSeenAt = 0;    // us
    int64_t ExitedAt = 0;           // us
    bool LogBeforeDismissal = false;
    std::optional<int> ExitStatus;
};

TEST(SweepEndToEnd, WatchesAnsweringDroppingAndFlappingHosts) {
    if (!IsRoot())
        GTEST_SKIP() << "needs root for network namespaces, raw sockets and packet capture";

    TSweepNetwork network(3);
    network.SetAnswering(kDropping, false);
    bool flappingAnswers = true;
    std::string config;
    config += "drops;" + TSweepNetwork::HostAddress(kDropping) + "\r\n";
    config += "answers;" + TSweepNetwork::HostAddress(kAnswering) + "\r\n";
    config += "flaps;" + TSweepNetwork::HostAddress(kFlapping) + "\r\n";

    TMonitorRun run(network.MonitorNamespace(), config);
    TEchoCapture capture(network.MonitorNamespace(), run.Folder());
    auto logStartName = LogFileNameAt(std::chrono::system_clock::now());
    TRunRecord record;
    TDumpOnFailure dump{run};
    std::string failure;
    auto window = run.OpenWindow(failure, [&] {
        record.LogBeforeDismissal = !run.LogFiles().empty();
        record.NoticeDismissedAt = WallClockUs();
    });
    ASSERT_TRUE(window) << failure;
    record.WindowShownAt = WallClockUs();

    // Follow the sweep live: each request to the dropping host flips the flapping one, whose
    // turn comes 7 s later, so its statuses alternate Error, Connect, Error. The close is
    // requested 1 s into the dropping host's fourth wait.
    const auto deadline = std::chrono::steady_clock::now() + 70s;
    size_t droppingRequests = 0;
    while (std::chrono::steady_clock::now() < deadline && record.CloseRequestedAt == 0) {
        std::this_thread::sleep_for(50ms);
        std::vector<TEchoPacket> requests;
        for (const auto& packet : capture.Packets())
            if (packet.Request && HostOf(packet.To) == kDropping) requests.push_back(packet);
        for (; droppingRequests < requests.size(); ++droppingRequests) {
            if (droppingRequests < 3) {
                flappingAnswers = !flappingAnswers;
                network.SetAnswering(kFlapping, flappingAnswers);
            } else {
                int64_t closeAt = requests[droppingRequests].Time + 1000 * kMs;
                std::this_thread::sleep_for(
                    std::chrono::microseconds(std::max<int64_t>(0, closeAt - WallClockUs())));
                record.CloseRequestedAt = WallClockUs();
                run.RequestClose(*window);
                break;
            }
        }
    }
    ASSERT_NE(record.CloseRequestedAt, 0)
        << "the sweep did not reach the dropping host a fourth time";
    // The close line is written at once, inside the wait, not when the exchange has ended.
    for (auto until = std::chrono::steady_clock::now() + 3s;
         std::chrono::steady_clock::now() < until;) {
        auto files = run.LogFiles();
        if (!files.empty() && run.LogBytes(files.back()).find(kCloseText) != std::string::npos) {
            record.CloseLineSeenAt = WallClockUs();
            break;
        }
        std::this_thread::sleep_for(10ms);
    }
    record.ExitStatus = run.Program().WaitExit(10s);
    record.ExitedAt = WallClockUs();
    auto logEndName = LogFileNameAt(std::chrono::system_clock::now());

    EXPECT_FALSE(record.LogBeforeDismissal)
        << "the log was written before the about notice was dismissed";
    EXPECT_EQ(record.ExitStatus, std::optional<int>(0));

    // Packets: the exchanges in send order. Each check lists what broke it, so a failure
    // names the exchanges at fault rather than one line per exchange.
    auto exchanges = PairExchanges(capture.Packets());
    ASSERT_GE(exchanges.size(), 10u);
    std::vector<std::string> outOfOrder, overlapping, pauses, waits;
    for (size_t i = 0; i < exchanges.size(); ++i) {
        const auto& exchange = exchanges[i];
        std::string which = "exchange " + std::to_string(i) + " (" + exchange.Request.To + ")";
        if (HostOf(exchange.Request.To) != int(i % 3) + 1) outOfOrder.push_back(which);
        if (i + 1 == exchanges.size()) break;
        int64_t next = exchanges[i + 1].Request.Time;
        int64_t ended = exchange.Reply ? exchange.Reply->Time : exchange.Request.Time + 5000 * kMs;
        if (next <= ended) overlapping.push_back(which);
        if (exchange.Reply) {
            double pauseMs = double(next - exchange.Reply->Time) / kMs;
            if (pauseMs < 995 || pauseMs > 1200)
                pauses.push_back(which + ": " + std::to_string(pauseMs) + " ms");
        } else {
            // The next request follows the 5000 ms wait and the 1000 ms pause.
            double waitMs = double(next - exchange.Request.Time) / kMs - 1000;
            if (waitMs < 4990 || waitMs > 5400)
                waits.push_back(which + ": " + std::to_string(waitMs) + " ms");
        }
    }
    EXPECT_THAT(outOfOrder, IsEmpty()) << "hosts are pinged in list order";
    EXPECT_THAT(overlapping, IsEmpty())
        << "a request went out while the previous exchange was under way";
    EXPECT_THAT(pauses, IsEmpty()) << "the next request follows an answer after 1000 ms";
    EXPECT_THAT(waits, IsEmpty()) << "a missing answer is waited for 5000 ms";
    // The first exchange runs inside the start-up; the window is shown only after its wait.
    EXPECT_GE(record.WindowShownAt, exchanges.front().Request.Time + 4990 * kMs)
        << "window up during the first wait";

    // A close during a wait writes its line at once, lets that exchange end, and no ping
    // starts after it.
    const auto& last = exchanges.back();
    EXPECT_EQ(HostOf(last.Request.To), kDropping);
    EXPECT_LT(last.Request.Time, record.CloseRequestedAt);
    EXPECT_NE(record.CloseLineSeenAt, 0) << "no close line";
    EXPECT_LT(record.CloseLineSeenAt - record.CloseRequestedAt, 1000 * kMs)
        << "close line not written at once";
    EXPECT_GE(record.ExitedAt, last.Request.Time + 4990 * kMs)
        << "the program ended inside the wait";
    EXPECT_LE(record.ExitedAt, last.Request.Time + 7000 * kMs);

    std::vector<std::string> lines;
    ReadLog(run, logStartName, logEndName, lines);

    // Expected: creation, start, one change line per status change in exchange order (the
    // first answer of a host counts as one) stamped when its exchange ended, and the close
    // line last, since the exchange that ran through the close left the dropping host's
    // status as it was. Stamps have whole seconds.
    std::vector<TExpectedLine> expected = {{Escaped(kCreationText), record.NoticeDismissedAt},
                                           {Escaped(kStartText), record.NoticeDismissedAt}};
    std::map<int, std::string> status;
    std::map<int, int> changes;
    for (const auto& exchange : exchanges) {
        int host = HostOf(exchange.Request.To);
        std::string now = exchange.Reply ? "Connect" : "Error";
        if (status[host] == now) continue;
        status[host] = now;
        ++changes[host];
        int64_t ended = exchange.Reply ? exchange.Reply->Time : exchange.Request.Time + 5000 * kMs;
        expected.push_back({" " + Escaped(exchange.Request.To) + " " + now, ended});
    }
    expected.push_back({Escaped(kCloseText), record.CloseRequestedAt});
    EXPECT_EQ(changes[kFlapping], 3) << "the flapping host should read Error, Connect, Error";
    ExpectLog(lines, expected);
}

// A pulled cable: while the link is down every send fails ("Network is unreachable"). The
// sweep must show one error box and go on, with the host "Error" meanwhile, and find it again
// once the link is back, the box still open; dismissing it leaves no second box behind.
TEST(SweepEndToEnd, GoesOnThroughAnUnreachableNetworkWithOneErrorBox) {
    if (!IsRoot())
        GTEST_SKIP() << "needs root for network namespaces, raw sockets and packet capture";

    TSweepNetwork network(1);
    const std::string address = TSweepNetwork::HostAddress(1);
    TMonitorRun run(network.MonitorNamespace(), "answers;" + address + "\r\n");
    TEchoCapture capture(network.MonitorNamespace(), run.Folder());
    auto logStartName = LogFileNameAt(std::chrono::system_clock::now());
    TDumpOnFailure dump{run};
    std::string failure;
    int64_t dismissedAt = 0;
    auto window = run.OpenWindow(failure, [&] { dismissedAt = WallClockUs(); });
    ASSERT_TRUE(window) << failure;
    auto first = WaitAnsweredAfter(capture, 0, 2s);
    ASSERT_TRUE(first) << "the first exchange was not answered";

    // Pulled during the pause after the first answer: the next ping, 1 s later, fails.
    network.SetLinkUp(1, false);
    int64_t pulledAt = WallClockUs();
    auto box = run.WaitWindow(TMonitorRun::TWindowKind::Dialog, 5s);
    ASSERT_TRUE(box) << "no error box for the failed send";
    // Meanwhile a ping a second fails, each adding only its pane line.
    std::this_thread::sleep_for(3s);
    network.SetLinkUp(1, true);
    int64_t pluggedAt = WallClockUs();
    auto reconnected = WaitAnsweredAfter(capture, pluggedAt, 5s);
    EXPECT_TRUE(reconnected) << "the sweep stopped while the error box was open";

    run.PressEnter(*box);
    ASSERT_TRUE(run.WaitGone(*box, 5s)) << "Enter did not dismiss the error box";
    EXPECT_FALSE(run.WaitWindow(TMonitorRun::TWindowKind::Dialog, 1500ms))
        << "error boxes stacked up";
    int64_t dismissedBoxAt = WallClockUs();
    EXPECT_TRUE(WaitAnsweredAfter(capture, dismissedBoxAt, 5s))
        << "the sweep stopped after the error box";

    int64_t closeAt = WallClockUs();
    run.RequestClose(*window);
    EXPECT_EQ(run.Program().WaitExit(10s), std::optional<int>(0));
    auto logEndName = LogFileNameAt(std::chrono::system_clock::now());

    std::vector<std::string> lines;
    ReadLog(run, logStartName, logEndName, lines);
    ExpectLog(lines, {{Escaped(kCreationText), dismissedAt},
                      {Escaped(kStartText), dismissedAt},
                      {" " + Escaped(address) + " Connect", first->Reply->Time},
                      {" " + Escaped(address) + " Error", pulledAt + 1000 * kMs},
                      {" " + Escaped(address) + " Connect",
                       reconnected ? reconnected->Reply->Time : pluggedAt},
                      {Escaped(kCloseText), closeAt}});
}

// The cable stays pulled: every ping fails the same way, once a second. The box shows once;
// once dismissed it does not come back for the same failure, and the window can be closed
// while it waits, as a window manager closes it.
TEST(SweepEndToEnd, APulledCableOpensOneBoxAndTheWindowClosesWhileItWaits) {
    if (!IsRoot())
        GTEST_SKIP() << "needs root for network namespaces, raw sockets and packet capture";

    TSweepNetwork network(1);
    const std::string address = TSweepNetwork::HostAddress(1);
    TMonitorRun run(network.MonitorNamespace(), "answers;" + address + "\r\n");
    TEchoCapture capture(network.MonitorNamespace(), run.Folder());
    TDumpOnFailure dump{run};
    std::string failure;
    auto window = run.OpenWindow(failure);
    ASSERT_TRUE(window) << failure;
    ASSERT_TRUE(WaitAnsweredAfter(capture, 0, 2s)) << "the first exchange was not answered";

    network.SetLinkUp(1, false);
    auto box = run.WaitWindow(TMonitorRun::TWindowKind::Dialog, 5s);
    ASSERT_TRUE(box) << "no error box for the failed send";
    run.PressEnter(*box);
    ASSERT_TRUE(run.WaitGone(*box, 5s)) << "Enter did not dismiss the error box";
    EXPECT_FALSE(run.WaitWindow(TMonitorRun::TWindowKind::Dialog, 3500ms))
        << "the box came back for the same failure";

    // A box that waits: the next failure after an answer is news again.
    network.SetLinkUp(1, true);
    ASSERT_TRUE(WaitAnsweredAfter(capture, WallClockUs(), 5s));
    network.SetLinkUp(1, false);
    box = run.WaitWindow(TMonitorRun::TWindowKind::Dialog, 5s);
    ASSERT_TRUE(box) << "no error box after the failure that followed an answer";
    run.RequestClose(*window);
    EXPECT_EQ(run.Program().WaitExit(10s), std::optional<int>(0))
        << "the close request was ignored";

    size_t closeLines = 0;
    for (const auto& name : run.LogFiles()) {
        bool broken = false;
        for (const auto& line : SplitCrlf(run.LogBytes(name), broken)) {
            if (line.size() >= kCloseText.size() &&
                line.compare(line.size() - kCloseText.size(), kCloseText.size(), kCloseText) == 0)
                ++closeLines;
        }
    }
    EXPECT_EQ(closeLines, 1u);
}

// The sample list a newcomer starts with answers: through a raw socket, as root sends, every
// row turns Connect on the first sweep, and nothing turns Error.
TEST(SweepEndToEnd, SampleListIsAllConnectOnTheFirstSweep) {
    if (!IsRoot())
        GTEST_SKIP() << "needs root for network namespaces, raw sockets and packet capture";
    const char* source = std::getenv("PINGARNYA_SOURCE_DIR");
    ASSERT_NE(source, nullptr) << "PINGARNYA_SOURCE_DIR names the source with examples/";
    const std::string sample = ReadBytes(std::string(source) + "/examples/config.ini");
    const size_t rows = static_cast<size_t>(std::count(sample.begin(), sample.end(), '\n'));
    ASSERT_GE(rows, 2u) << sample;

    TSweepNetwork network(1);  // the monitor's namespace, with its own loopback
    TMonitorRun run(network.MonitorNamespace(), sample);
    TDumpOnFailure dump{run};
    std::string failure;
    const auto window = run.OpenWindow(failure);
    ASSERT_TRUE(window) << failure;
    // One exchange a second: the first sweep is over after rows seconds and a little.
    std::vector<std::string> changes;
    for (auto until = std::chrono::steady_clock::now() + std::chrono::seconds(rows + 5);
         std::chrono::steady_clock::now() < until && changes.size() < rows;) {
        std::this_thread::sleep_for(200ms);
        changes.clear();
        for (const auto& name : run.LogFiles()) {
            bool broken = false;
            for (const auto& line : SplitCrlf(run.LogBytes(name), broken))
                if (line.ends_with(" Connect") || line.ends_with(" Error")) changes.push_back(line);
        }
    }
    run.RequestClose(*window);
    EXPECT_EQ(run.Program().WaitExit(10s), std::optional<int>(0));
    ASSERT_EQ(changes.size(), rows) << "one change line a row after the first sweep";
    for (const auto& line : changes) EXPECT_TRUE(line.ends_with(" 127.0.0.1 Connect")) << line;
}

// A terminal's Ctrl-C, a kill and a hang-up end the program as a shutdown does: exit code 0
// and no close line, for that is no close by the user.
class SweepEndToEndSignal : public ::testing::TestWithParam<int> {};

TEST_P(SweepEndToEndSignal, EndsTheProgramWithoutACloseLine) {
    if (!IsRoot())
        GTEST_SKIP() << "needs root for network namespaces, raw sockets and packet capture";

    TSweepNetwork network(1);
    TMonitorRun run(network.MonitorNamespace(),
                    "answers;" + TSweepNetwork::HostAddress(1) + "\r\n");
    TDumpOnFailure dump{run};
    std::string failure;
    ASSERT_TRUE(run.OpenWindow(failure)) << failure;
    std::this_thread::sleep_for(1500ms);  // into the sweep
    run.Program().Signal(GetParam());
    EXPECT_EQ(run.Program().WaitExit(10s), std::optional<int>(0));
    for (const auto& name : run.LogFiles())
        EXPECT_EQ(run.LogBytes(name).find(kCloseText), std::string::npos) << name;
}

INSTANTIATE_TEST_SUITE_P(Signals, SweepEndToEndSignal, ::testing::Values(SIGINT, SIGTERM, SIGHUP),
                         [](const auto& AInfo) {
                             return std::string(AInfo.param == SIGINT    ? "SIGINT"
                                                : AInfo.param == SIGTERM ? "SIGTERM"
                                                                         : "SIGHUP");
                         });

}  // namespace
}  // namespace pingarnya::e2e
