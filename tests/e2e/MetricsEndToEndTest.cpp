// The running monitor as a Prometheus target: the real Prometheus server (Debian's
// prometheus) scrapes its endpoint every second and node exporter's textfile collector
// (Debian's prometheus-node-exporter) reads its textfile folder, both inside the monitor's
// namespace; Prometheus' HTTP API (through promtool) must give the hosts' true statuses and
// follow a silent host that starts answering. And hostile clients of the endpoint never hold
// the window up, nor leave a thread or a descriptor behind.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>
#include <thread>

#include "MonitorRun.h"
#include "SweepNetwork.h"

namespace pingarnya::e2e {
namespace {

namespace fs = std::filesystem;

constexpr int kAnswering = 1;
constexpr int kSilent = 2;

void Write(const std::string& APath, const std::string& AText) {
    std::ofstream(APath, std::ios::binary) << AText;
}

bool Installed(const char* AProgram) {
    return RunCommand({"sh", "-c", std::string("command -v ") + AProgram}).ExitCode == 0;
}

// The value of the one series AQuery selects, as Prometheus answers it now; nullopt when it
// selects none (yet).
std::optional<double> Query(const std::string& ANamespace, const std::string& AQuery) {
    const TCommandResult result = RunCommand(
        {"promtool", "query", "instant", "http://127.0.0.1:9090", AQuery}, 10000, ANamespace);
    std::smatch match;
    static const std::regex value(R"( => ([-+0-9.eE]+|NaN) @\[)");
    if (result.ExitCode != 0 || !std::regex_search(result.Output, match, value))
        return std::nullopt;
    return std::stod(match[1]);
}

// Waits up to ATimeout for AQuery to give AValue; the last value seen otherwise.
std::optional<double> AwaitValue(const std::string& ANamespace, const std::string& AQuery,
                                 double AValue, std::chrono::seconds ATimeout) {
    const auto until = std::chrono::steady_clock::now() + ATimeout;
    std::optional<double> seen;
    for (;;) {
        seen = Query(ANamespace, AQuery);
        if ((seen && *seen == AValue) || std::chrono::steady_clock::now() > until) return seen;
        std::this_thread::sleep_for(500ms);
    }
}

std::string Series(const char* AMetric, const char* AJob, const char* AName) {
    return std::string(AMetric) + "{job=\"" + AJob + "\",name=\"" + AName + "\"}";
}

TEST(MetricsEndToEnd, PrometheusAndNodeExporterSeeTheMonitorsTrueStatuses) {
    if (!IsRoot()) GTEST_SKIP() << "needs root for network namespaces and raw sockets";
    if (!Installed("prometheus") || !Installed("prometheus-node-exporter") ||
        !Installed("promtool"))
        GTEST_SKIP() << "prometheus and prometheus-node-exporter not installed (scripts/setup)";

    TSweepNetwork network(2);
    network.SetAnswering(kSilent, false);
    const std::string ns = network.MonitorNamespace();
    TMonitorRun run(ns, "Почта;" + TSweepNetwork::HostAddress(kAnswering) + "\r\nСклад;" +
                            TSweepNetwork::HostAddress(kSilent) + "\r\n");
    const std::string textfile = run.Folder() + "/textfile";
    fs::create_directory(textfile);
    Write(run.Folder() + "/pingarnya.ini",
          "[metrics]\nlisten = 127.0.0.1:9427\ntextfile = " + textfile + "\n");

    TTempFolder folder("prometheus");
    Write(folder.Path() + "/prometheus.yml",
          "global:\n"
          "  scrape_interval: 1s\n"
          "  scrape_timeout: 1s\n"
          "scrape_configs:\n"
          "  - job_name: pingarnya\n"
          "    static_configs:\n"
          "      - targets: ['127.0.0.1:9427']\n"
          "  - job_name: node\n"
          "    static_configs:\n"
          "      - targets: ['127.0.0.1:9100']\n");
    TChildProcess prometheus(
        {.Argv = {"prometheus", "--config.file=" + folder.Path() + "/prometheus.yml",
                  "--storage.tsdb.path=" + folder.Path() + "/data",
                  "--web.listen-address=127.0.0.1:9090"},
         .Namespace = ns,
         .StderrPath = folder.Path() + "/prometheus.log"});
    TChildProcess nodeExporter(
        {.Argv = {"prometheus-node-exporter", "--web.listen-address=127.0.0.1:9100",
                  "--collector.disable-defaults", "--collector.textfile",
                  "--collector.textfile.directory=" + textfile},
         .Namespace = ns,
         .StderrPath = folder.Path() + "/node-exporter.log"});

    std::string failure;
    auto window = run.OpenWindow(failure);
    ASSERT_TRUE(window) << failure;
    EXPECT_TRUE(fs::exists(textfile + "/pingarnya.prom") ||
                AwaitValue(ns, "up{job=\"node\"}", 1, 20s) == std::optional<double>(1));

    for (const char* job : {"pingarnya", "node"}) {
        SCOPED_TRACE(job);
        EXPECT_EQ(AwaitValue(ns, Series("probe_success", job, "Почта"), 1, 30s),
                  std::optional<double>(1))
            << ReadBytes(folder.Path() + "/prometheus.log");
        EXPECT_EQ(AwaitValue(ns, Series("probe_success", job, "Склад"), 0, 30s),
                  std::optional<double>(0));
        // The first status is a change, as the log has it.
        EXPECT_EQ(AwaitValue(ns, Series("pingarnya_status_changes_total", job, "Почта"), 1, 10s),
                  std::optional<double>(1));
        EXPECT_EQ(AwaitValue(ns, Series("pingarnya_status_changes_total", job, "Склад"), 1, 10s),
                  std::optional<double>(1));
    }
    EXPECT_EQ(Query(ns, "probe_icmp_reply_hop_limit{job=\"pingarnya\",name=\"Почта\"}"),
              std::optional<double>(64));

    network.SetAnswering(kSilent, true);
    for (const char* job : {"pingarnya", "node"}) {
        SCOPED_TRACE(job);
        EXPECT_EQ(AwaitValue(ns, Series("probe_success", job, "Склад"), 1, 30s),
                  std::optional<double>(1));
        EXPECT_EQ(AwaitValue(ns, Series("pingarnya_status_changes_total", job, "Склад"), 2, 10s),
                  std::optional<double>(2));
        EXPECT_EQ(Query(ns, Series("pingarnya_status_changes_total", job, "Почта")),
                  std::optional<double>(1));
    }

    run.RequestClose(*window);
    EXPECT_EQ(run.Program().WaitExit(10s), std::optional<int>(0));
}

int CountEntries(const std::string& AFolder) {
    int count = 0;
    std::error_code error;
    for (fs::directory_iterator it(AFolder, error), end; !error && it != end; it.increment(error))
        ++count;
    return count;
}

// A connection from host 1's namespace to the endpoint on the monitor's side of its link.
int Connect(TSweepNetwork& ANetwork, bool ABlocking = true) {
    const int s =
        ANetwork.OpenSocket(kAnswering, AF_INET, SOCK_STREAM | (ABlocking ? 0 : SOCK_NONBLOCK), 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(9427);
    inet_pton(AF_INET, TSweepNetwork::MonitorAddress(kAnswering).c_str(), &address.sin_addr);
    connect(s, reinterpret_cast<sockaddr*>(&address), sizeof address);
    return s;
}

void Send(int ASocket, const std::string& ABytes) {
    size_t sent = 0;
    while (sent < ABytes.size()) {
        const ssize_t n = send(ASocket, ABytes.data() + sent, ABytes.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) return;
        sent += static_cast<size_t>(n);
    }
}

TEST(MetricsEndToEnd, HostileClientsNeverHoldTheWindowUpNorLeaveAnythingBehind) {
    if (!IsRoot()) GTEST_SKIP() << "needs root for network namespaces and raw sockets";
    TSweepNetwork network(1);
    TMonitorRun run(network.MonitorNamespace(),
                    "answers;" + TSweepNetwork::HostAddress(kAnswering) + "\r\n");
    // An address written explicitly: the endpoint on the lab link, for clients in the host's
    // namespace.
    Write(run.Folder() + "/pingarnya.ini",
          "[metrics]\nlisten = " + TSweepNetwork::MonitorAddress(kAnswering) + ":9427\n");
    std::string failure;
    auto window = run.OpenWindow(failure);
    ASSERT_TRUE(window) << failure;
    std::this_thread::sleep_for(1s);
    const std::string proc = "/proc/" + std::to_string(run.Pid());
    const int threads = CountEntries(proc + "/task");
    const int descriptors = CountEntries(proc + "/fd");

    std::atomic<bool> stop{false};
    std::vector<std::thread> clients;
    // Slow clients: a byte at a time, and heads left half sent.
    clients.emplace_back([&] {
        while (!stop) {
            const int s = Connect(network);
            for (char c : std::string("GET /metrics HTTP/1.1\r\nX-Slow: aaaaaaaaaaaaaaaaaaaa"))
                if (!stop) {
                    Send(s, std::string(1, c));
                    std::this_thread::sleep_for(100ms);
                }
            close(s);
        }
    });
    // Huge heads, binary and too many headers, over and over, each answered or cut off.
    clients.emplace_back([&] {
        std::string many = "GET /metrics HTTP/1.1\r\n";
        for (int i = 0; i < 200; ++i) many += "X-" + std::to_string(i) + ": y\r\n";
        const std::string requests[] = {
            "GET /metrics HTTP/1.1\r\nX-Big: " + std::string(1 << 20, 'a') + "\r\n\r\n",
            std::string(65536, '\xff'),
            many + "\r\n",
            "POST /metrics HTTP/1.1\r\nContent-Length: 1000000\r\n\r\n" + std::string(100000, 'x'),
            "GET /metrics HTTP/1.1\r\n\r\n",
        };
        for (int round = 0; round < 200 && !stop; ++round) {
            const int s = Connect(network);
            Send(s, requests[round % std::size(requests)]);
            char buffer[65536];
            while (recv(s, buffer, sizeof buffer, 0) > 0) {
            }
            close(s);
        }
    });
    // 10,000 connections, 500 at a time, dropped unanswered.
    clients.emplace_back([&] {
        for (int done = 0; done < 10000 && !stop; done += 500) {
            std::vector<int> sockets;
            for (int i = 0; i < 500; ++i) sockets.push_back(Connect(network, false));
            std::this_thread::sleep_for(50ms);
            for (const int s : sockets) close(s);
        }
    });
    const auto answers = run.Probe(*window, 12s, 10ms);
    stop = true;
    for (std::thread& client : clients) client.join();

    ASSERT_GT(answers.size(), 2u);
    int64_t longest = 0;
    for (size_t i = 0; i + 1 < answers.size(); ++i)
        longest = std::max(longest, answers[i + 1] - answers[i]);
    RecordProperty("longest_gap_us", std::to_string(longest));
    std::printf("the window's longest gap under hostile clients: %.1f ms\n",
                double(longest) / 1000);
    EXPECT_LT(longest, 300 * 1000) << "the window's longest gap, us";

    // Once the clients have gone, within the head's time bound: as many threads and
    // descriptors as before.
    int threadsAfter = 0;
    int descriptorsAfter = 0;
    for (int i = 0; i < 50; ++i) {
        threadsAfter = CountEntries(proc + "/task");
        descriptorsAfter = CountEntries(proc + "/fd");
        if (threadsAfter == threads && descriptorsAfter == descriptors) break;
        std::this_thread::sleep_for(100ms);
    }
    EXPECT_EQ(threadsAfter, threads);
    EXPECT_EQ(descriptorsAfter, descriptors);

    run.RequestClose(*window);
    EXPECT_EQ(run.Program().WaitExit(10s), std::optional<int>(0));
}

}  // namespace
}  // namespace pingarnya::e2e
