// The history as the real programs keep it, in network namespaces of the test's own: each row
// against the exchange on the wire, in both sweep modes and both families; and the service
// killed while it writes, after which the file opens and only the last second is lost.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "EchoCapture.h"
#include "MonitorRun.h"
#include "NetnsLab.h"
#include "history/HistoryStore.h"

namespace pingarnya::e2e {
namespace {

namespace fs = std::filesystem;

void WriteFile(const std::string& APath, const std::string& ABytes) {
    std::ofstream(APath, std::ios::binary) << ABytes;
}

// What SQLite's own check says of the file, opened read-only as the report opens it, while
// the WAL and its index that a killed writer left are still beside it.
std::string IntegrityOf(const std::string& APath) {
    sqlite3* db = nullptr;
    std::string result;
    if (sqlite3_open_v2(APath.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        result = std::string("not opened: ") + sqlite3_errmsg(db);
        sqlite3_close(db);
        return result;
    }
    sqlite3_stmt* check = nullptr;
    if (sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &check, nullptr) == SQLITE_OK &&
        sqlite3_step(check) == SQLITE_ROW)
        result = reinterpret_cast<const char*>(sqlite3_column_text(check, 0));
    else result = sqlite3_errmsg(db);
    sqlite3_finalize(check);
    sqlite3_close(db);
    return result;
}

// Of the WAL's frames, those after its last commit: written by a transaction that never
// committed, the whole frames and one cut short. Only the frames of the WAL's present run
// count, as SQLite's recovery takes them: its header's salts and an unbroken checksum chain
// (the WAL format of SQLite's documentation: a 32-byte header, then frames of a 24-byte header
// and a page; the checksums over 32-bit words in the byte order the magic number names).
int UncommittedFrames(const std::string& AWalPath) {
    const std::string wal = ReadBytes(AWalPath);
    if (wal.size() < 32) return 0;
    const auto word = [&](std::size_t AAt, bool ABigEndian) {
        uint32_t value = 0;
        for (int k = 0; k < 4; ++k) {
            const auto byte = static_cast<uint8_t>(wal[AAt + (ABigEndian ? k : 3 - k)]);
            value = (value << 8) | byte;
        }
        return value;
    };
    const auto big = [&](std::size_t AAt) { return word(AAt, true); };
    const bool bigSums = (big(0) & 1) != 0;
    const auto sum = [&](std::size_t AAt, std::size_t ALength, uint32_t& AS1, uint32_t& AS2) {
        for (std::size_t at = AAt; at + 8 <= AAt + ALength; at += 8) {
            AS1 += word(at, bigSums) + AS2;
            AS2 += word(at + 4, bigSums) + AS1;
        }
    };
    const std::size_t pageSize = big(8);
    uint32_t s1 = big(24), s2 = big(28);
    int sinceCommit = 0;
    for (std::size_t at = 32; at + 24 <= wal.size(); at += 24 + pageSize) {
        if (big(at + 8) != big(16) || big(at + 12) != big(20)) break;
        if (at + 24 + pageSize > wal.size()) return sinceCommit + 1;
        uint32_t t1 = s1, t2 = s2;
        sum(at, 8, t1, t2);
        sum(at + 24, pageSize, t1, t2);
        if (t1 != big(at + 16) || t2 != big(at + 20)) break;
        s1 = t1;
        s2 = t2;
        sinceCommit = big(at + 4) != 0 ? 0 : sinceCommit + 1;
    }
    return sinceCommit;
}

// Each address's rows, their times (µs) sorted, read as the report reads them.
using TRowTimes = std::map<std::string, std::vector<int64_t>>;

TRowTimes RowTimes(const std::string& APath) {
    TRowTimes rows;
    THistoryStore store(APath, THistoryStore::TMode::Read);
    for (const THistoryHost& host : store.Hosts()) {
        std::vector<int64_t>& times = rows[host.Address];
        for (const THistoryPoint& point : store.Exchanges(host.Id, 0, INT64_MAX))
            times.push_back(point.TimeUs);
        std::sort(times.begin(), times.end());
    }
    return rows;
}

bool HasRowNear(const TRowTimes& ARows, const std::string& AAddress, int64_t ATimeUs,
                int64_t AWithinUs) {
    const auto found = ARows.find(AAddress);
    if (found == ARows.end()) return false;
    const auto at =
        std::lower_bound(found->second.begin(), found->second.end(), ATimeUs - AWithinUs);
    return at != found->second.end() && *at <= ATimeUs + AWithinUs;
}

// 250 loopback hosts of the namespace's own, each pinged every second by the parallel sweep: a
// commit of about 250 rows every second. The service is killed 20 times: ten times by strace
// as it makes its 1st, 4th, ... 28th write to the WAL (in the layout's transaction, inside a
// commit), and ten times by the test after 1 s (its first commit) to 1.9 s, all over its
// one-second cycle. After each kill the file is checked read-only, as the report would read it
// then, and its rows kept; the next start opens what the kill left. At the end every exchange on
// the wire is a row of the history read after its run, but for those that ended in the last second
// (and a loaded machine's slack) before their run's kill, and of each host only its last exchanges
// are missing.
TEST(HistoryKilledEndToEnd, EachKillLosesAtMostTheLastSecondAndLeavesAFileThatOpens) {
    if (!IsRoot()) GTEST_SKIP() << "needs root for a network namespace and its capture";
    constexpr int Hosts = 250;
    constexpr int Kills = 20;
    // A second of the writer's, and a second for a loaded machine, where the service reads a
    // reply and queues its row late and the writer's own commit takes its time (1.8 s seen
    // with eight suites beside it).
    constexpr int64_t LostAtMostUs = 2000000;
    TNetnsLab lab("killed");
    const std::string ns = lab.AddHost("mon");
    TTempFolder folder("killed");
    std::string config;
    for (int k = 1; k <= Hosts; ++k)
        config += "lo" + std::to_string(k) + ";127.0.0." + std::to_string(k) + "\r\n";
    WriteFile(folder.Path() + "/config.ini", config);
    WriteFile(folder.Path() + "/pingarnya.ini",
              "[sweep]\r\nmode = parallel\r\ninterval = 1\r\ntimeout = 300\r\n");
    fs::create_directories(folder.Path() + "/log");
    const std::string history = folder.Path() + "/log/" + HistoryFileName;
    // Bounded: more than what 250 hosts a second send and get back in the runs' 25 s.
    TEchoCapture capture(ns, folder.Path(), {.Interface = "lo", .MaxPackets = 30000});

    struct TRun {
        int64_t StartedUs = 0;
        int64_t KilledUs = 0;
        bool LongUntraced = false;  // killed by the test after 1.5 s or more: past a commit
        TRowTimes Rows;             // the whole history after the kill
    };
    std::vector<TRun> runs;
    int insideCommits = 0;  // kills that left frames of a commit not finished
    for (int k = 0; k < Kills; ++k) {
        SCOPED_TRACE("run " + std::to_string(k));
        TRun run;
        run.StartedUs = WallClockUs();
        const std::string stderrPath = folder.Path() + "/stderr-" + std::to_string(k);
        {
            std::vector<std::string> argv = {BinFolder() + "/pingarnyad", "--config", folder.Path(),
                                             "--log", folder.Path() + "/log"};
            if (k % 2 == 0) {
                // Killed by strace as it makes its 1st, 4th, ... 28th write to the WAL (write or
                // pwrite, as SQLite was built; -P counts the calls on that file alone): in the
                // layout's transaction, between the frames of a commit. (strace 6.1 counts them
                // wrong with --seccomp-bpf: every call stops the program instead.)
                argv.insert(argv.begin(), {"strace", "-f", "-qq", "-o", "/dev/null", "-P",
                                           history + "-wal", "-e", "trace=write,pwrite64", "-e",
                                           "inject=write,pwrite64:signal=KILL:when=" +
                                               std::to_string(1 + 3 * (k / 2))});
            }
            TChildProcess service(
                TChildProcess::TOptions{.Argv = argv,
                                        .Namespace = ns,
                                        .Environment = {{"LC_ALL", "C.UTF-8"}},
                                        .Unset = {"DISPLAY", "WAYLAND_DISPLAY",
                                                  "DBUS_SESSION_BUS_ADDRESS", "NOTIFY_SOCKET"},
                                        .StderrPath = stderrPath});
            if (k % 2 == 0) {
                // strace ends with the signal that ended the program; a moment after it did.
                ASSERT_EQ(service.WaitExit(10s), -SIGKILL) << ReadBytes(stderrPath);
                run.KilledUs = WallClockUs();
            } else {
                // All over its one-second cycle: after 1 s (its first commit) to 1.9 s.
                run.LongUntraced = k / 2 >= 5;
                std::this_thread::sleep_for(std::chrono::milliseconds(1000 + 100 * (k / 2)));
                run.KilledUs = WallClockUs();
                service.Signal(SIGKILL);
                ASSERT_EQ(service.WaitExit(5s), -SIGKILL) << ReadBytes(stderrPath);
            }
        }
        const int uncommitted = UncommittedFrames(history + "-wal");
        if (uncommitted > 0) ++insideCommits;
        EXPECT_EQ(ReadBytes(stderrPath).find("History not kept"), std::string::npos)
            << ReadBytes(stderrPath);
        ASSERT_TRUE(fs::exists(history));
        EXPECT_EQ(IntegrityOf(history), "ok");
        run.Rows = RowTimes(history);
        // What an earlier run committed is all still there.
        if (!runs.empty()) {
            for (const auto& [address, times] : runs.back().Rows) {
                ASSERT_TRUE(run.Rows.count(address)) << address;
                EXPECT_TRUE(std::includes(run.Rows.at(address).begin(), run.Rows.at(address).end(),
                                          times.begin(), times.end()))
                    << address;
            }
        }
        runs.push_back(std::move(run));
    }

    // tcpdump writes a packet a little after the kernel saw it.
    const auto exchanges = capture.WaitExchanges(
        [&](const std::vector<TEchoExchange>& AExchanges) {
            return !AExchanges.empty() &&
                   AExchanges.back().Request.Time > runs.back().KilledUs - 1000000;
        },
        5s);
    int answered = 0, kept = 0, lost = 0;
    int64_t oldestLostUs = 0;  // how long before its run's kill the oldest lost one ended
    for (const TRun& run : runs) {
        const int keptBefore = kept;
        std::map<std::string, int64_t> lastKept, firstLost;  // reply times (µs), by address
        for (const TEchoExchange& exchange : exchanges) {
            if (!exchange.Reply || exchange.Request.Time < run.StartedUs ||
                exchange.Reply->Time > run.KilledUs)
                continue;
            ++answered;
            const std::string& address = exchange.Request.To;
            if (HasRowNear(run.Rows, address, exchange.Reply->Time, 2000)) {
                ++kept;
                lastKept[address] = std::max(lastKept[address], exchange.Reply->Time);
                continue;
            }
            ++lost;
            if (!firstLost.count(address)) firstLost[address] = exchange.Reply->Time;
            firstLost[address] = std::min(firstLost[address], exchange.Reply->Time);
            const int64_t ageUs = run.KilledUs - exchange.Reply->Time;
            oldestLostUs = std::max(oldestLostUs, ageUs);
            EXPECT_LT(ageUs, LostAtMostUs)
                << exchange.Request.To << " answered " << ageUs << " us before the kill";
        }
        for (const auto& [address, lostAt] : firstLost) {
            if (lastKept.count(address)) {
                EXPECT_LT(lastKept.at(address), lostAt)
                    << address << ": an exchange lost before one kept, killed at " << run.KilledUs;
            }
        }
        if (run.LongUntraced) {
            EXPECT_GT(kept, keptBefore) << "nothing kept of the run killed at " << run.KilledUs;
        }
    }
    EXPECT_GE(insideCommits, 1) << "no kill fell inside a commit";
    std::printf(
        "%d exchanges answered on the wire in %d runs, %d kept, %d lost, the oldest lost "
        "%lld ms before its kill; %d kills inside a commit\n",
        answered, Kills, kept, lost, static_cast<long long>(oldestLostUs / 1000), insideCommits);
}

// The wire's cases: the monitor's namespace with a link to an answering and to a silent host,
// each with an address of each family; an address of each family that no link leads to (a
// send there fails at once); and one of each behind a router that has no way there and says so
// ("destination unreachable", from another address than the one pinged).
enum class THostKind { Answering, Silent, Unreachable, Refused };

struct TWireHost {
    std::string Name;
    std::string Address;
    THostKind Kind;
};

const std::vector<TWireHost> WireHosts = {
    {"answers4", "198.18.1.2", THostKind::Answering},
    {"silent4", "198.18.2.2", THostKind::Silent},
    {"nowhere4", "198.18.250.2", THostKind::Unreachable},
    {"answers6", "2001:2:0:1::2", THostKind::Answering},
    {"silent6", "2001:2:0:2::2", THostKind::Silent},
    {"nowhere6", "2001:2:0:250::2", THostKind::Unreachable},
    {"refused4", "198.19.3.9", THostKind::Refused},
    {"refused6", "2001:2:0:33::9", THostKind::Refused},
};

class TWireLab {
public:
    TWireLab() {
        FLab.AddIpv6Host("mon");
        for (const int k : {1, 2, 3}) {
            const std::string host = "h" + std::to_string(k);
            const std::string link = "m" + std::to_string(k);
            const std::string net4 = "198.18." + std::to_string(k) + ".";
            const std::string net6 = "2001:2:0:" + std::to_string(k) + "::";
            FLab.AddIpv6Host(host);
            FLab.Link6("mon", link, net6 + "1/64", "fe80::1/64", host, "eth0", net6 + "2/64",
                       "fe80::2/64");
            FLab.Ip("mon", {"addr", "add", net4 + "1/24", "dev", link});
            FLab.Ip(host, {"addr", "add", net4 + "2/24", "dev", "eth0"});
        }
        FLab.DropEchoRequests("h2");
        FLab.DropIpv6EchoRequests("h2");
        // h3 routes, but nowhere: each request gets its "unreachable" at once, however often
        // it comes (the kernel's rate limit off).
        FLab.MakeRouter("h3");
        FLab.MakeIpv6Router("h3");
        FLab.Sysctl("h3", "net.ipv4.icmp_ratelimit", "0");
        FLab.Sysctl("h3", "net.ipv6.icmp.ratelimit", "0");
        FLab.AddRoute("h3", {"unreachable", "198.19.3.0/24"});
        FLab.Ip("h3", {"-6", "route", "add", "unreachable", "2001:2:0:33::/64"});
        FLab.AddRoute("mon", {"198.19.3.0/24", "via", "198.18.3.2"});
        FLab.Ip("mon", {"-6", "route", "add", "2001:2:0:33::/64", "via", "2001:2:0:3::2"});
    }
    std::string MonitorNamespace() const { return FLab.Namespace("mon"); }

private:
    TNetnsLab FLab{"wire"};
};

struct TWireCase {
    bool Window = false;    // the window, or the service
    bool Parallel = false;  // [sweep] mode
};

std::string CaseName(const TWireCase& ACase) {
    return std::string(ACase.Window ? "Window" : "Service") +
           (ACase.Parallel ? "Parallel" : "Sequential");
}

// For gtest's own listing of the cases.
[[maybe_unused]] void PrintTo(const TWireCase& ACase, std::ostream* AOut) {
    *AOut << CaseName(ACase);
}

// The history as a reader sees it while a monitor writes: none while the file is not there yet.
std::map<std::string, std::vector<THistoryPoint>> PointsOf(
    const std::string& APath, std::map<std::string, std::string>* ANames = nullptr) {
    std::map<std::string, std::vector<THistoryPoint>> points;
    try {
        THistoryStore store(APath, THistoryStore::TMode::Read);
        for (const THistoryHost& host : store.Hosts()) {
            points[host.Address] = store.Exchanges(host.Id, 0, INT64_MAX);
            if (ANames) (*ANames)[host.Address] = host.Name;
        }
    } catch (const EHistory&) {
        points.clear();
    }
    return points;
}

// Each row of the history is an exchange the wire shows, and each exchange on the wire a row:
// an answered one ends (the row's time) within 1 ms of its reply, began (the row's time less its
// round-trip time) within 1 ms of its request (three in four rows at the least, where a loaded
// machine left a reply unread for a while), and is Connect; one the router said unreachable
// ends with that message, within 1 ms as well, Error and without a time; a silent host's ends
// when its wait does, Error and without a time; a host no link leads to has rows and nothing
// on the wire. The history has rows of the listed hosts only.
class HistoryOnTheWire : public ::testing::TestWithParam<TWireCase> {};

TEST_P(HistoryOnTheWire, EachRowIsTheWiresExchange) {
    if (!IsRoot()) GTEST_SKIP() << "needs root for network namespaces and captures";
    const TWireCase wireCase = GetParam();
    // The sequential sweep waits 5 s for a silent host; the parallel one as long as it is told.
    const int64_t timeoutUs = wireCase.Parallel ? 300000 : 5000000;
    // The window's first parallel round is under way while the window builds and shows itself
    // on the thread that reads the replies: one round more.
    const std::size_t rounds = wireCase.Parallel ? (wireCase.Window ? 4 : 3) : 1;
    TWireLab lab;
    std::string config;
    for (const TWireHost& host : WireHosts) config += host.Name + ";" + host.Address + "\r\n";
    const std::string sweep =
        wireCase.Parallel ? "[sweep]\r\nmode = parallel\r\ninterval = 1\r\ntimeout = 300\r\n"
                          : "[sweep]\r\nmode = sequential\r\n";

    std::unique_ptr<TMonitorRun> window;
    std::unique_ptr<TChildProcess> service;
    TTempFolder serviceFolder("wire");
    std::string folder, logFolder;
    if (wireCase.Window) {
        window = std::make_unique<TMonitorRun>(lab.MonitorNamespace(), config);
        folder = window->Folder();
        logFolder = folder + "/log";
        WriteFile(folder + "/pingarnya.ini", "[start]\r\nnotice = no\r\n" + sweep);
    } else {
        folder = serviceFolder.Path();
        logFolder = folder + "/log";
        fs::create_directories(logFolder);
        WriteFile(folder + "/config.ini", config);
        WriteFile(folder + "/pingarnya.ini", sweep);
    }
    const std::string history = logFolder + "/" + HistoryFileName;
    // Bounded: far more than the runs send.
    TEchoCapture capture(lab.MonitorNamespace(), folder, {.Ipv6 = true, .MaxPackets = 2000});
    std::optional<unsigned long> main;
    int64_t shownUs = 0;  // when the window was seen up (the service has none to build)
    if (wireCase.Window) {
        window->Start();
        main = window->WaitWindow(TMonitorRun::TWindowKind::Main, 15s);
        ASSERT_TRUE(main) << ReadBytes(folder + "/program.err");
        shownUs = WallClockUs();
    } else {
        service = std::make_unique<TChildProcess>(TChildProcess::TOptions{
            .Argv = {BinFolder() + "/pingarnyad", "--config", folder, "--log", logFolder},
            .Namespace = lab.MonitorNamespace(),
            .Environment = {{"LC_ALL", "C.UTF-8"}},
            .Unset = {"DISPLAY", "WAYLAND_DISPLAY", "DBUS_SESSION_BUS_ADDRESS", "NOTIFY_SOCKET"},
            .StderrPath = folder + "/stderr"});
    }
    // Until every host has rows of as many rounds, read while the monitor writes.
    const auto deadline = std::chrono::steady_clock::now() + (wireCase.Parallel ? 20s : 45s);
    for (;;) {
        const auto points = PointsOf(history);
        const bool all =
            std::all_of(WireHosts.begin(), WireHosts.end(), [&](const TWireHost& AHost) {
                return points.count(AHost.Address) && points.at(AHost.Address).size() >= rounds;
            });
        if (all || std::chrono::steady_clock::now() > deadline) break;
        std::this_thread::sleep_for(200ms);
    }
    const int64_t stoppedUs = WallClockUs();
    if (wireCase.Window) {
        window->RequestClose(*main);
        ASSERT_EQ(window->Program().WaitExit(10s), 0);
    } else {
        service->Signal(SIGTERM);
        ASSERT_EQ(service->WaitExit(10s), 0) << ReadBytes(folder + "/stderr");
    }
    // tcpdump writes a packet a little after the kernel saw it.
    const auto exchanges = capture.WaitExchanges([](const auto&) { return false; }, 500ms);
    std::map<std::string, std::string> names;
    const auto points = PointsOf(history, &names);

    std::set<std::string> listed, kept;
    for (const TWireHost& host : WireHosts) listed.insert(host.Address);
    for (const auto& [address, rows] : points) kept.insert(address);
    EXPECT_EQ(kept, listed) << "rows of other hosts, or hosts without rows";
    int compared = 0;
    std::vector<int64_t> deviations;  // µs, of the row's end or start from the wire's, the larger
    for (const TWireHost& host : WireHosts) {
        SCOPED_TRACE(host.Address);
        if (!points.count(host.Address)) continue;
        EXPECT_EQ(names[host.Address], host.Name);
        const std::vector<THistoryPoint>& rows = points.at(host.Address);
        EXPECT_GE(rows.size(), rounds);
        std::vector<TEchoExchange> wire;
        for (const TEchoExchange& exchange : exchanges)
            if (exchange.Request.To == host.Address) wire.push_back(exchange);
        std::string seen;
        for (const TEchoExchange& exchange : wire)
            seen += " " + std::to_string(exchange.Request.Time) +
                    (exchange.Reply ? "/" + std::to_string(exchange.Reply->Time) : "") +
                    (exchange.Unreachable
                         ? "/unreachable@" + std::to_string(exchange.Unreachable->Time)
                         : "");
        std::string stored;
        for (const THistoryPoint& row : rows)
            stored += " " + std::to_string(row.TimeUs) +
                      (row.RttUs ? "/" + std::to_string(*row.RttUs) : "");
        SCOPED_TRACE("wire:" + seen + "\nrows:" + stored);
        for (const THistoryPoint& row : rows) {
            EXPECT_EQ(row.Connected, host.Kind == THostKind::Answering) << row.TimeUs;
            EXPECT_EQ(row.RttUs.has_value(), host.Kind == THostKind::Answering) << row.TimeUs;
        }
        switch (host.Kind) {
        case THostKind::Unreachable: EXPECT_TRUE(wire.empty()); break;
        case THostKind::Answering: {
            // One row an answered exchange, in the same order.
            ASSERT_EQ(rows.size(), wire.size());
            for (std::size_t k = 0; k < rows.size(); ++k) {
                ASSERT_TRUE(wire[k].Reply) << "no reply to the request at " << wire[k].Request.Time;
                // A reply that came while the window's thread was still building the window
                // waited for it: its time is the reading's, up to a few ms late.
                if (!rows[k].RttUs || wire[k].Request.Time < shownUs) continue;
                const int64_t deviation =
                    std::max(std::llabs(rows[k].TimeUs - wire[k].Reply->Time),
                             std::llabs(rows[k].TimeUs - *rows[k].RttUs - wire[k].Request.Time));
                // Never another exchange's: they are a second apart.
                EXPECT_LT(deviation, 250000) << "row " << k;
                deviations.push_back(deviation);
                ++compared;
            }
            break;
        }
        case THostKind::Refused: {
            // One row an "unreachable", ending with it; a request sent as the monitor stopped
            // may have none.
            ASSERT_LE(rows.size(), wire.size());
            ASSERT_GE(rows.size() + 1, wire.size());
            for (std::size_t k = 0; k < rows.size(); ++k) {
                ASSERT_TRUE(wire[k].Unreachable) << "no unreachable for row " << k;
                EXPECT_FALSE(wire[k].Reply);
                const int64_t deviation = std::llabs(rows[k].TimeUs - wire[k].Unreachable->Time);
                EXPECT_LT(deviation, 250000) << "row " << k;
                deviations.push_back(deviation);
            }
            break;
        }
        case THostKind::Silent: {
            // One row a wait that ended before the stop, when the wait ended.
            std::size_t waited = 0;
            for (const TEchoExchange& exchange : wire) {
                EXPECT_FALSE(exchange.Reply);
                if (exchange.Request.Time + timeoutUs < stoppedUs) ++waited;
            }
            ASSERT_GE(rows.size(), waited);
            ASSERT_LE(rows.size(), wire.size());
            for (std::size_t k = 0; k < rows.size(); ++k) {
                // The wait runs from the program's send, which the wire sees a little later,
                // some ms on a loaded machine.
                const int64_t waitUs = rows[k].TimeUs - wire[k].Request.Time;
                EXPECT_GE(waitUs, timeoutUs - 50000) << "row " << k;
                // Generous: a timer's lateness on a loaded machine, never the next request.
                EXPECT_LT(waitUs, timeoutUs + 500000) << "row " << k;
            }
            break;
        }
        }
    }
    EXPECT_GE(compared, static_cast<int>(2 * (rounds - 1)));
    // Within 1 ms, but for a reply the program read late on a loaded machine (its thread not
    // running when the reply came): three in four at the least, and the figures shown.
    std::sort(deviations.begin(), deviations.end());
    const auto within =
        std::count_if(deviations.begin(), deviations.end(), [](int64_t AUs) { return AUs < 1000; });
    EXPECT_GE(within * 4, static_cast<long>(deviations.size()) * 3)
        << within << " of " << deviations.size() << " within 1 ms";
    if (!deviations.empty()) {
        std::printf(
            "%s: %zu rows answered or refused, %ld within 1 ms of the wire; median %lld us, most %lld us\n",
            CaseName(wireCase).c_str(), deviations.size(), static_cast<long>(within),
            static_cast<long long>(deviations[deviations.size() / 2]),
            static_cast<long long>(deviations.back()));
    }
}

INSTANTIATE_TEST_SUITE_P(ProgramsAndModes, HistoryOnTheWire,
                         ::testing::Values(TWireCase{false, false}, TWireCase{false, true},
                                           TWireCase{true, false}, TWireCase{true, true}),
                         [](const ::testing::TestParamInfo<TWireCase>& AInfo) {
                             return CaseName(AInfo.param);
                         });

}  // namespace
}  // namespace pingarnya::e2e
