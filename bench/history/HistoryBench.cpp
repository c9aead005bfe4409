// A year of history for 20 hosts pinged as the monitor pings them (one exchange a second in
// all, so each host every 20 s): the file's size against its 100 MB bound, the report's
// reading of it against a plain scan of the same rows, within its 1 s bound, and the writer's
// compaction every five minutes against the transactions of the exchanges between two.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "BenchRatios.h"
#include "HistoryYear.h"
#include "history/HistoryStore.h"
#include "history/HistoryWriter.h"
#include "report/Report.h"
#include "report/ReportLatency.h"
#include "report/ReportOutput.h"

namespace pingarnya {
namespace {

namespace fs = std::filesystem;

constexpr int Hosts = 20;
constexpr int64_t Second = 1000000;
constexpr int64_t Day = 86400 * Second;
constexpr int64_t Now = int64_t{1767225600} * Second;  // 2026-01-01 00:00:00 UTC

std::string Address(int AHost) { return "198.18." + std::to_string(AHost + 1) + ".2"; }

// The folder of the year's file, removed at the end of the run.
struct TYear {
    fs::path Folder;
    std::string Path;
    uintmax_t Bytes = 0;
    TYear() {
        Folder =
            fs::temp_directory_path() / ("pingarnya-bench-history-" + std::to_string(::getpid()));
        fs::remove_all(Folder);
        fs::create_directories(Folder);
        Path = (Folder / HistoryFileName).string();
    }
    ~TYear() {
        std::error_code ignored;
        fs::remove_all(Folder, ignored);
    }
    void Fill() {
        std::vector<std::pair<std::string, std::string>> hosts;
        for (int h = 0; h < Hosts; ++h) hosts.emplace_back("host " + std::to_string(h), Address(h));
        bench::FillHistoryYear(Path, hosts, Now);
    }
};

TYear& Year() {
    static TYear year;
    return year;
}

TReport YearReport() {
    TReport report;
    report.RangeBegin = (Now - 365 * Day) / Second;
    report.RangeEnd = Now / Second;
    for (int h = 0; h < Hosts; ++h) {
        THostReport host;
        host.Address = Address(h);
        host.Name = "host " + std::to_string(h);
        report.Hosts.push_back(host);
    }
    for (int64_t d = 0; d < 365; ++d) {
        const TRealSeconds begin = report.RangeBegin + d * 86400;
        report.Days.push_back({begin / 86400, begin, begin + 86400, 0, 0});
    }
    return report;
}

void BM_FillYear(benchmark::State& AState) {
    for (auto _ : AState) {
        fs::remove(Year().Path);
        Year().Fill();
    }
    Year().Bytes = fs::file_size(Year().Path);
    AState.counters["MB"] = static_cast<double>(Year().Bytes) / 1e6;
}

// The baseline: every row of the year read back as the store gives it, nothing made of it.
void BM_ScanYear(benchmark::State& AState) {
    for (auto _ : AState) {
        THistoryStore store(Year().Path, THistoryStore::TMode::Read);
        size_t rows = 0;
        for (const THistoryHost& host : store.Hosts()) {
            rows += store.Buckets(host.Id, 0, Now).size();
            rows += store.Exchanges(host.Id, 0, Now).size();
        }
        benchmark::DoNotOptimize(rows);
    }
}

// The report's reading of the year for its table, CSV and page, and the page itself.
void BM_ReportYear(benchmark::State& AState) {
    const std::string folder = Year().Folder.string();
    for (auto _ : AState) {
        TReport report = YearReport();
        report.Latency = ReadReportLatency(report, folder);
        benchmark::DoNotOptimize(ReportHtml(report, folder).size());
        benchmark::DoNotOptimize(LatencyCsv(report).size());
    }
}

// The writer's transaction for one exchange, on the year's file: what a sweep that hands a
// row a second makes it do each second.
void BM_AppendYear(benchmark::State& AState) {
    THistoryStore store(Year().Path, THistoryStore::TMode::Write);
    int64_t at = Now;
    for (auto _ : AState) {
        at += Second;
        const int h = static_cast<int>(at / Second % Hosts);
        store.Append({{at, "host " + std::to_string(h), Address(h), 1000, true}});
    }
}

// The writer's compaction every five minutes, on the year's file, each turn with five more
// minutes of every host to sum up: at most as much as the 300 exchanges' transactions
// between two turns.
void BM_CompactYear(benchmark::State& AState) {
    THistoryStore store(Year().Path, THistoryStore::TMode::Write);
    int64_t at = Now;
    for (auto _ : AState) {
        at += HistoryBucketUs;
        benchmark::DoNotOptimize(store.Compact(at, 400));
    }
}

BENCHMARK(BM_FillYear)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_ScanYear)->Unit(benchmark::kMillisecond)->Repetitions(3);
BENCHMARK(BM_ReportYear)->Unit(benchmark::kMillisecond)->Repetitions(3);
// After the reading: they add to the year.
BENCHMARK(BM_AppendYear)->Unit(benchmark::kMicrosecond)->Repetitions(3);
BENCHMARK(BM_CompactYear)->Unit(benchmark::kMicrosecond)->Iterations(20)->Repetitions(3);

}  // namespace
}  // namespace pingarnya

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    pingarnya::bench::TRecordingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    bool ok = true;
    const double mb = static_cast<double>(pingarnya::Year().Bytes) / 1e6;
    std::printf("history.sqlite for a year of %d hosts: %.1f MB (limit 100 MB) %s\n",
                pingarnya::Hosts, mb, mb <= 100 ? "ok" : "OVER LIMIT");
    ok = mb <= 100 && ok;
    const auto report = reporter.Times.find("BM_ReportYear");
    if (report != reporter.Times.end()) {
        std::printf("report of the year with history: %.0f ms (limit 1000 ms) %s\n", report->second,
                    report->second <= 1000 ? "ok" : "OVER LIMIT");
        ok = report->second <= 1000 && ok;
    }
    ok = pingarnya::bench::PrintRatio(reporter, "BM_ReportYear", "BM_ScanYear", 3.0) && ok;
    ok = pingarnya::bench::PrintRatio(reporter, "BM_CompactYear/iterations:20", "BM_AppendYear",
                                      300.0) &&
         ok;
    return ok ? 0 : 1;
}
