// The metrics' costs that must not grow with what the monitor cannot choose (no root needed,
// loopback only):
//   - BM_ExchangeEnded/N: one exchange taken into the book of N hosts, every host probed, its
//     values changing width from one exchange to the next (as timings do). Bound: 10,000
//     hosts within 1.2 times 10.
//   - BM_Scrape/quiet and BM_Scrape/crowded: one scrape of /metrics (connect, GET, the whole
//     answer, close) on an endpoint of its own, alone and with 1,000 connections that never
//     send a byte and 20 clients connecting, holding the connection 10 ms without a byte and
//     connecting again, in a loop. Bound: the crowded
//     scrape under 100 ms (Prometheus' own timeout is 10 s); its ratio to the quiet one is
//     printed beside it.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "BenchRatios.h"
#include "monitor/export/MetricsExport.h"

namespace {

using namespace pingarnya;

constexpr int kIdle = 1000;
constexpr int kReconnecting = 20;
double gSlowestUs[2] = {};  // the slowest single scrape of all repetitions, quiet and crowded

void BM_ExchangeEnded(benchmark::State& AState) {
    const int hosts = static_cast<int>(AState.range(0));
    TMetricsBook book("1.2.3", 1766700000);
    std::vector<THostLine> list;
    for (int row = 1; row <= hosts; ++row)
        list.push_back({"host-" + std::to_string(row), "198.18.0." + std::to_string(row % 250)});
    book.SetHosts(list);
    TMetricsExchange exchange;
    exchange.Result = TExchangeResult::Reply;
    exchange.Connected = true;
    exchange.ReplyHopLimit = 64;
    for (int row = 1; row <= hosts; ++row) {
        exchange.Row = row;
        book.ExchangeEnded(exchange);
    }
    uint64_t i = 0;
    for (auto _ : AState) {
        exchange.Row = static_cast<int>(i % static_cast<uint64_t>(hosts)) + 1;
        // Widths that change each time: 120 µs, then 1.234567 s.
        exchange.Timings.TotalUs = i % 2 ? 1234567 : 120;
        exchange.Timings.RttUs = i % 2 ? 1234001 : 61;
        exchange.MonotonicUs = i * 1000000;
        book.ExchangeEnded(exchange);
        ++i;
    }
    benchmark::DoNotOptimize(book.Generation());
}
BENCHMARK(BM_ExchangeEnded)->Arg(10)->Arg(10000)->Unit(benchmark::kNanosecond)->Repetitions(7);

int Connect(int APort) {
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(APort));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(s, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(s);
        return -1;
    }
    return s;
}

// One scrape; false when it was not answered whole within 10 s.
bool Scrape(int APort) {
    const int s = Connect(APort);
    if (s < 0) return false;
    const char request[] = "GET /metrics HTTP/1.1\r\nHost: bench\r\n\r\n";
    if (::send(s, request, sizeof request - 1, MSG_NOSIGNAL) != sizeof request - 1) {
        ::close(s);
        return false;
    }
    char buffer[65536];
    bool ok = false;
    for (;;) {
        pollfd entry{s, POLLIN, 0};
        if (::poll(&entry, 1, 10000) != 1) break;
        const ssize_t n = ::recv(s, buffer, sizeof buffer, 0);
        if (n <= 0) {
            ok = n == 0;
            break;
        }
    }
    ::close(s);
    return ok;
}

void BM_Scrape(benchmark::State& AState) {
    const bool crowded = AState.range(0) != 0;
    std::vector<std::string> warnings;
    int port = 0;
    std::unique_ptr<TMetricsExport> metrics;
    for (port = 39500; port < 39540 && !metrics; ++port) {
        warnings.clear();
        metrics =
            std::make_unique<TMetricsExport>("", "127.0.0.1:" + std::to_string(port), 0, warnings);
        if (!warnings.empty()) metrics.reset();
    }
    --port;
    if (!metrics) {
        AState.SkipWithError("no free port");
        return;
    }
    std::vector<THostLine> list;
    for (int row = 1; row <= 10; ++row) list.push_back({"host", "198.18.0.1"});
    metrics->Shelf().SetHosts(list);
    std::vector<int> idle;
    std::atomic<bool> stop{false};
    std::vector<std::thread> clients;
    if (crowded) {
        for (int i = 0; i < kIdle; ++i) {
            const int s = Connect(port);
            if (s >= 0) idle.push_back(s);
        }
        for (int i = 0; i < kReconnecting; ++i) {
            clients.emplace_back([&] {
                // Each holds its connection a little, sends nothing, and connects again.
                for (int round = 0; round < 1000000 && !stop; ++round) {
                    const int s = Connect(port);
                    std::this_thread::sleep_for(std::chrono::milliseconds(10));
                    if (s >= 0) ::close(s);
                }
            });
        }
    }
    int failed = 0;
    double slowest = 0;
    for (auto _ : AState) {
        const auto start = std::chrono::steady_clock::now();
        if (!Scrape(port)) ++failed;
        slowest = std::max(slowest, std::chrono::duration<double, std::micro>(
                                        std::chrono::steady_clock::now() - start)
                                        .count());
    }
    AState.counters["slowest_us"] = slowest;
    gSlowestUs[crowded] = std::max(gSlowestUs[crowded], slowest);
    stop = true;
    for (std::thread& client : clients) client.join();
    for (const int s : idle) ::close(s);
    if (failed > 0) AState.SkipWithError("a scrape was not answered");
}
BENCHMARK(BM_Scrape)
    ->ArgName("crowded")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMicrosecond)
    ->Iterations(200)
    ->Repetitions(5);

}  // namespace

int main(int argc, char** argv) {
    // The crowd's descriptors on both ends, in this one process.
    rlimit limit{};
    ::getrlimit(RLIMIT_NOFILE, &limit);
    limit.rlim_cur = std::max<rlim_t>(limit.rlim_cur, std::min<rlim_t>(limit.rlim_max, 8192));
    ::setrlimit(RLIMIT_NOFILE, &limit);
    std::vector<char*> args(argv, argv + argc);
    std::string interleave = "--benchmark_enable_random_interleaving=true";
    args.insert(args.begin() + 1, interleave.data());
    int count = static_cast<int>(args.size());
    benchmark::Initialize(&count, args.data());
    pingarnya::bench::TRecordingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    bool ok = pingarnya::bench::PrintRatio(reporter, "BM_ExchangeEnded/10000",
                                           "BM_ExchangeEnded/10", 1.2);
    const std::string quiet = "BM_Scrape/crowded:0/iterations:200";
    const std::string crowdedName = "BM_Scrape/crowded:1/iterations:200";
    const auto crowded = reporter.Times.find(crowdedName);
    const auto alone = reporter.Times.find(quiet);
    if (crowded != reporter.Times.end() && alone != reporter.Times.end()) {
        // The reporter keeps times in the benchmark's unit, µs here; the bound is on the
        // slowest single scrape.
        const bool fast = gSlowestUs[1] < 100000;
        std::printf(
            "a scrape alone: %.0f us (slowest %.0f us); in the crowd: %.0f us (slowest %.0f us, "
            "bound 100 ms) %s\n",
            alone->second, gSlowestUs[0], crowded->second, gSlowestUs[1],
            fast ? "ok" : "OVER LIMIT");
        ok = ok && fast;
    }
    return ok ? 0 : 1;
}
