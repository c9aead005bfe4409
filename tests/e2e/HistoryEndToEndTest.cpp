// The history as the real service keeps it, in a network namespace of the test's own: killed
// while it writes, the file opens and only the last second is lost.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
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

// Fifty loopback hosts of the namespace's own, each pinged every second by the parallel sweep:
// a commit of about fifty rows every second. The service is killed 20 times, each run 50 ms
// longer than the one before, from 1 s (its first commit) to 1.95 s, so that the kills fall
// all over its one-second cycle. After each kill the file is checked read-only, as the report
// would read it then, and its rows kept; the next start opens what the kill left. At the end
// every exchange on the wire is a row of the history read after its run, but for those that
// ended in the last second (and the scheduler's slack) before their run's kill.
TEST(HistoryKilledEndToEnd, EachKillLosesAtMostTheLastSecondAndLeavesAFileThatOpens) {
    if (!IsRoot()) GTEST_SKIP() << "needs root for a network namespace and its capture";
    constexpr int Hosts = 50;
    constexpr int Kills = 20;
    constexpr int64_t LostAtMostUs = 1500000;  // a second, and half a second of slack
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
    // Bounded: about twice what 50 hosts a second for the runs' 30 s send and get back.
    TEchoCapture capture(ns, folder.Path(), {.Interface = "lo", .MaxPackets = 8000});

    struct TRun {
        int64_t StartedUs = 0;
        int64_t KilledUs = 0;
        TRowTimes Rows;  // the whole history after the kill
    };
    std::vector<TRun> runs;
    for (int k = 0; k < Kills; ++k) {
        SCOPED_TRACE("run " + std::to_string(k));
        TRun run;
        run.StartedUs = WallClockUs();
        const std::string stderrPath = folder.Path() + "/stderr-" + std::to_string(k);
        {
            TChildProcess service(
                TChildProcess::TOptions{.Argv = {BinFolder() + "/pingarnyad", "--config",
                                                 folder.Path(), "--log", folder.Path() + "/log"},
                                        .Namespace = ns,
                                        .Environment = {{"LC_ALL", "C.UTF-8"}},
                                        .Unset = {"DISPLAY", "WAYLAND_DISPLAY",
                                                  "DBUS_SESSION_BUS_ADDRESS", "NOTIFY_SOCKET"},
                                        .StderrPath = stderrPath});
            std::this_thread::sleep_for(std::chrono::milliseconds(1000 + 50 * k));
            run.KilledUs = WallClockUs();
            service.Signal(SIGKILL);
            ASSERT_EQ(service.WaitExit(5s), -SIGKILL) << ReadBytes(stderrPath);
        }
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
        for (const TEchoExchange& exchange : exchanges) {
            if (!exchange.Reply || exchange.Request.Time < run.StartedUs ||
                exchange.Reply->Time > run.KilledUs)
                continue;
            ++answered;
            if (HasRowNear(run.Rows, exchange.Request.To, exchange.Reply->Time, 2000)) {
                ++kept;
                continue;
            }
            ++lost;
            const int64_t ageUs = run.KilledUs - exchange.Reply->Time;
            oldestLostUs = std::max(oldestLostUs, ageUs);
            EXPECT_LT(ageUs, LostAtMostUs)
                << exchange.Request.To << " answered " << ageUs << " us before the kill";
        }
    }
    // Most runs commit at least once before their kill.
    EXPECT_GT(kept, answered / 3) << kept << " of " << answered;
    std::printf(
        "%d exchanges answered on the wire in %d runs, %d kept, %d lost, the oldest lost "
        "%lld ms before its kill\n",
        answered, Kills, kept, lost, static_cast<long long>(oldestLostUs / 1000));
}

}  // namespace
}  // namespace pingarnya::e2e
