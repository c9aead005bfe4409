// Metrics: what writing the metrics for 1,000 hosts costs at the default rate (one exchange
// a second or less), against the CPU the running monitor spends on one exchange.
//   - baseline: the built monitor sweeping a list of 1,000 rows (all naming one answering lab
//     host, so every exchange is a full one) without pingarnya.ini, for 20 s: its CPU per
//     exchange, from /proc/PID/task/*/schedstat.
//   - the writer's work per exchange, in process, on the thread's CPU clock over 2,000
//     rounds: one host's exchange taken into the book of 1,000 hosts and the whole text format
//     written, as if a scrape followed every exchange.
//   - putting the text in place as pingarnya.prom (temporary file, rename): its cost per
//     writing, and per exchange with the textfile's gap for 1,000 hosts (50 s).
//   - the same monitor run with [metrics] textfile and listen set, for contrast.
// Bound: the writer's work per exchange under 5 % of the baseline. Every packet stays between
// the namespaces the benchmark builds.
#include <time.h>

#include <filesystem>

#include "BenchRun.h"
#include "ProgramVersion.h"
#include "monitor/export/MetricsExport.h"

namespace {

using namespace pingarnya;
using namespace pingarnya::bench;

constexpr int kHosts = 1000;

int64_t ThreadCpuNow() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return int64_t(now.tv_sec) * 1000000000 + now.tv_nsec;
}

std::string HostList() {
    std::string config;
    for (int row = 1; row <= kHosts; ++row) {
        char name[32];
        std::snprintf(name, sizeof name, "host-%04d", row);
        config += std::string(name) + ";" + TSweepNetwork::HostAddress(1) + "\r\n";
    }
    return config;
}

// The monitor's CPU per exchange (us) over ASpan, with AIni as its pingarnya.ini (none when
// empty); 0 when the run failed.
double MonitorCpuPerExchange(const char* AName, const std::string& AIni,
                             std::chrono::seconds ASpan) {
    TBenchRun bench;
    if (!bench.Open(AName, 1, 0, {}, HostList(), [&](TMonitorRun& ARun) {
            if (AIni.empty()) return;
            std::filesystem::create_directory(ARun.Folder() + "/textfile");
            std::ofstream(ARun.Folder() + "/pingarnya.ini")
                << "[metrics]\ntextfile = " << ARun.Folder() << "/textfile\n"
                << AIni;
        }))
        return 0;
    std::this_thread::sleep_for(1s);
    const int64_t from = WallClockUs();
    const int64_t cpuStart = CpuNs(bench.Run->Pid());
    std::this_thread::sleep_for(ASpan);
    const int64_t cpu = CpuNs(bench.Run->Pid()) - cpuStart;
    const int64_t to = WallClockUs();
    const auto exchanges = bench.Capture->Packets();
    bench.Close();
    size_t count = 0;
    for (const auto& exchange : PairExchanges(exchanges))
        if (exchange.Reply && exchange.Request.Time >= from && exchange.Request.Time <= to) ++count;
    if (count == 0) return 0;
    return double(cpu) / 1000 / double(count);
}

// The writer's work for one exchange with kHosts hosts, and the cost of putting its text in
// place, in us of this thread's CPU.
struct TWork {
    double WriterUs = 0;
    double PutInPlaceUs = 0;
    double TextKb = 0;
};

TWork MetricsWork() {
    TTempFolder folder("metrics-bench");
    TMetricsBook book(ProgramVersion, 1766700000);
    std::vector<THostLine> hosts;
    for (int row = 1; row <= kHosts; ++row)
        hosts.push_back({"host-" + std::to_string(row), TSweepNetwork::HostAddress(1)});
    book.SetHosts(hosts);
    TMetricsExchange exchange;
    exchange.Result = TExchangeResult::Reply;
    exchange.Connected = true;
    exchange.ReplyHopLimit = 64;
    exchange.Timings = {.ResolveUs = 3, .SetupUs = 25, .RttUs = 61, .TotalUs = 120};
    for (int row = 1; row <= kHosts; ++row) {  // every host probed once: the full text
        exchange.Row = row;
        book.ExchangeEnded(exchange);
    }
    TWork work;
    constexpr int rounds = 2000;
    int64_t writer = 0;
    int64_t putInPlace = 0;
    const std::string path = folder.Path() + "/pingarnya.prom";
    const std::string temporary = folder.Path() + "/.pingarnya.prom.tmp";
    std::string text;  // kept from round to round, as the exporters keep theirs
    for (int i = 0; i < rounds; ++i) {
        const int64_t start = ThreadCpuNow();
        exchange.Row = 1 + i % kHosts;
        exchange.StatusChanged = i % 7 == 0;
        exchange.WallSeconds = 1766700000.0 + i;
        exchange.MonotonicUs = uint64_t(i) * 1000000;
        book.ExchangeEnded(exchange);
        book.WriteInto(TMetricsFormat::Text004, text);
        const int64_t written = ThreadCpuNow();
        writer += written - start;
        work.TextKb = double(text.size()) / 1024;
    }
    // The file as the writer puts it in place: a while after the last time, when nothing of
    // it is in the caches any longer.
    constexpr int writings = 6;
    for (int i = 0; i < writings; ++i) {
        std::this_thread::sleep_for(700ms);
        const int64_t start = ThreadCpuNow();
        std::ofstream(temporary, std::ios::binary).write(text.data(), std::streamsize(text.size()));
        std::filesystem::rename(temporary, path);
        putInPlace += ThreadCpuNow() - start;
    }
    work.WriterUs = double(writer) / 1000 / rounds;
    work.PutInPlaceUs = double(putInPlace) / 1000 / writings;
    return work;
}

}  // namespace

int main() {
    const char* name = "metrics cost";
    if (!CanRun(name)) return kSkipped;
    const TWork work = MetricsWork();
    const double baseline = MonitorCpuPerExchange(name, "", 20s);
    const double withMetrics = MonitorCpuPerExchange(name, "listen = 127.0.0.1:9427\n", 20s);
    if (baseline <= 0 || withMetrics <= 0) {
        std::printf("%s: a monitor run counted no exchanges\n", name);
        return 1;
    }
    // The textfile's gap for this list, in exchanges of a little over a second each.
    const double gapExchanges = kHosts * TextfileGapPerHostMs / 1000.0 / 1.1;
    const double ratio = work.WriterUs / baseline;
    std::printf(
        "%s: baseline, the monitor without metrics sweeping %d rows: %.1f us CPU per "
        "exchange\n",
        name, kHosts, baseline);
    std::printf(
        "%s: the writer, one exchange taken and %d hosts written (%.0f KiB of text "
        "format): %.1f us CPU = %.2f %% of the baseline (bound 5 %%): %s\n",
        name, kHosts, work.TextKb, work.WriterUs, ratio * 100, ratio < 0.05 ? "met" : "NOT MET");
    std::printf(
        "%s: putting it in place as pingarnya.prom: %.1f us CPU a writing; written every "
        "%d s for this list, %.1f us = %.2f %% per exchange\n",
        name, work.PutInPlaceUs, kHosts * TextfileGapPerHostMs / 1000,
        work.PutInPlaceUs / gapExchanges, work.PutInPlaceUs / gapExchanges / baseline * 100);
    std::printf(
        "%s: the monitor with textfile and listen set: %.1f us CPU per exchange (%+.1f %% "
        "over the baseline, run to run noise included)\n",
        name, withMetrics, (withMetrics / baseline - 1) * 100);
    return ratio < 0.05 ? 0 : 1;
}
