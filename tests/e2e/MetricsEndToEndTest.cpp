// The running monitor as a Prometheus target: the real Prometheus server (Debian's
// prometheus) scrapes its endpoint every second and node exporter's textfile collector
// (Debian's prometheus-node-exporter) reads its textfile folder, both inside the monitor's
// namespace; Prometheus' HTTP API (through promtool) must give the hosts' true statuses and
// follow a silent host that starts answering. And hostile clients of the endpoint never hold
// the window up, nor leave a thread or a descriptor behind.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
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

// A text exposition's shape: per metric name, its type and the label names of its samples.
struct TFamilyShape {
    std::string Type;
    std::set<std::set<std::string>> LabelSets;
    friend bool operator==(const TFamilyShape&, const TFamilyShape&) = default;
};

std::map<std::string, TFamilyShape> ShapeOf(const std::string& AText) {
    std::map<std::string, TFamilyShape> shape;
    std::istringstream lines(AText);
    std::string line;
    static const std::regex type(R"(^# TYPE (\S+) (\S+)$)");
    static const std::regex sample(R"(^([a-zA-Z_:][a-zA-Z0-9_:]*)(\{([^}]*)\})? \S+$)");
    static const std::regex label(R"(([a-zA-Z_][a-zA-Z0-9_]*)=\"(?:[^"\\]|\\.)*\")");
    while (std::getline(lines, line)) {
        std::smatch match;
        if (std::regex_match(line, match, type)) {
            shape[match[1]].Type = match[2];
        } else if (std::regex_match(line, match, sample)) {
            std::set<std::string> names;
            const std::string labels = match[3];
            for (std::sregex_iterator it(labels.begin(), labels.end(), label), end; it != end; ++it)
                names.insert((*it)[1]);
            shape[match[1]].LabelSets.insert(names);
        }
    }
    return shape;
}

// The monitor scraped as blackbox_exporter is (/probe?target=…&module=icmp, instance
// relabelled to the target), beside Debian's blackbox exporter probing the same lab host with
// its icmp module: the same names, types and label sets, but for the two series the monitor
// does not have (docs/metrics.md says why); and a Prometheus job written for blackbox_exporter
// reads the monitor's the same way.
TEST(MetricsEndToEnd, ProbeAnswersAsBlackboxExporterDoes) {
    if (!IsRoot()) GTEST_SKIP() << "needs root for network namespaces and raw sockets";
    if (!Installed("prometheus-blackbox-exporter") || !Installed("prometheus") ||
        !Installed("promtool") || !Installed("curl"))
        GTEST_SKIP() << "prometheus-blackbox-exporter, prometheus or curl not installed "
                        "(scripts/setup)";
    TSweepNetwork network(1);
    const std::string ns = network.MonitorNamespace();
    const std::string target = TSweepNetwork::HostAddress(kAnswering);
    TMonitorRun run(ns, "Почта;" + target + "\r\n");
    Write(run.Folder() + "/pingarnya.ini", "[metrics]\nlisten = 127.0.0.1:9427\n");

    TTempFolder folder("blackbox");
    Write(folder.Path() + "/blackbox.yml",
          "modules:\n  icmp:\n    prober: icmp\n    timeout: 5s\n    icmp:\n"
          "      preferred_ip_protocol: ip4\n");
    // One job per exporter, each as blackbox_exporter's documentation writes it.
    std::string jobs;
    for (const auto& [job, exporter] :
         {std::pair<const char*, const char*>{"blackbox", "127.0.0.1:9115"},
          std::pair<const char*, const char*>{"pingarnya_probe", "127.0.0.1:9427"}})
        jobs += std::string("  - job_name: ") + job +
                "\n    metrics_path: /probe\n    params:\n      module: [icmp]\n"
                "    static_configs:\n      - targets: ['" +
                target +
                "']\n    relabel_configs:\n"
                "      - source_labels: [__address__]\n        target_label: __param_target\n"
                "      - source_labels: [__param_target]\n        target_label: instance\n"
                "      - target_label: __address__\n        replacement: " +
                exporter + "\n";
    Write(folder.Path() + "/prometheus.yml",
          "global:\n  scrape_interval: 1s\n  scrape_timeout: 1s\nscrape_configs:\n" + jobs);
    TChildProcess blackbox({.Argv = {"prometheus-blackbox-exporter",
                                     "--config.file=" + folder.Path() + "/blackbox.yml",
                                     "--web.listen-address=127.0.0.1:9115"},
                            .Namespace = ns,
                            .StderrPath = folder.Path() + "/blackbox.log"});
    TChildProcess prometheus(
        {.Argv = {"prometheus", "--config.file=" + folder.Path() + "/prometheus.yml",
                  "--storage.tsdb.path=" + folder.Path() + "/data",
                  "--web.listen-address=127.0.0.1:9090"},
         .Namespace = ns,
         .StderrPath = folder.Path() + "/prometheus.log"});
    std::string failure;
    auto window = run.OpenWindow(failure);
    ASSERT_TRUE(window) << failure;

    // Both probes of the same host, once each has an answer.
    auto probe = [&](const char* AExporter) {
        const std::string url =
            std::string("http://") + AExporter + "/probe?target=" + target + "&module=icmp";
        std::string text;
        for (auto until = std::chrono::steady_clock::now() + 30s;
             std::chrono::steady_clock::now() < until; std::this_thread::sleep_for(500ms)) {
            const TCommandResult result = RunCommand({"curl", "-sS", "-f", url}, 10000, ns);
            text = result.Output;
            if (result.ExitCode == 0 && text.find("\nprobe_success 1\n") != std::string::npos)
                break;
        }
        return text;
    };
    const std::string theirs = probe("127.0.0.1:9115");
    const std::string ours = probe("127.0.0.1:9427");
    ASSERT_NE(theirs.find("\nprobe_success 1\n"), std::string::npos)
        << theirs << ReadBytes(folder.Path() + "/blackbox.log");
    ASSERT_NE(ours.find("\nprobe_success 1\n"), std::string::npos) << ours;
    std::map<std::string, TFamilyShape> expected = ShapeOf(theirs);
    // What blackbox_exporter has and the monitor does not (docs/metrics.md).
    for (const char* absent : {"probe_dns_lookup_time_seconds", "probe_ip_addr_hash"})
        EXPECT_EQ(expected.erase(absent), 1u) << absent << " is no longer blackbox's:\n" << theirs;
    const std::map<std::string, TFamilyShape> found = ShapeOf(ours);
    EXPECT_EQ(found.size(), expected.size()) << "ours:\n" << ours << "\ntheirs:\n" << theirs;
    for (const auto& [name, shape] : expected) {
        SCOPED_TRACE(name);
        const auto it = found.find(name);
        ASSERT_NE(it, found.end()) << ours;
        EXPECT_EQ(it->second.Type, shape.Type);
        EXPECT_EQ(it->second.LabelSets, shape.LabelSets);
    }

    // The same job, scraping either, gives the host's series under instance = the target.
    for (const char* job : {"blackbox", "pingarnya_probe"}) {
        SCOPED_TRACE(job);
        const std::string series =
            std::string("probe_success{job=\"") + job + "\",instance=\"" + target + "\"}";
        EXPECT_EQ(AwaitValue(ns, series, 1, 30s), std::optional<double>(1))
            << ReadBytes(folder.Path() + "/prometheus.log");
        EXPECT_EQ(Query(ns, std::string("probe_ip_protocol{job=\"") + job + "\"}"),
                  std::optional<double>(4));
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
    // The crowd's and the batches' descriptors, in this one process.
    rlimit limit{};
    getrlimit(RLIMIT_NOFILE, &limit);
    if (limit.rlim_max < 4096) GTEST_SKIP() << "needs 4,096 descriptors, the hard limit is lower";
    const rlimit original = limit;
    limit.rlim_cur = std::max<rlim_t>(limit.rlim_cur, 4096);
    setrlimit(RLIMIT_NOFILE, &limit);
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
    // A crowd: 1,000 connections that never send a byte, 20 that connect, wait and connect
    // again, and a scraper among them that must be answered every time.
    std::atomic<int> scrapes{0};
    std::atomic<int> answered{0};
    clients.emplace_back([&] {
        std::vector<int> idle;
        for (int i = 0; i < 1000 && !stop; ++i) idle.push_back(Connect(network, false));
        std::vector<std::thread> reconnecting;
        for (int i = 0; i < 20; ++i)
            reconnecting.emplace_back([&] {
                for (int round = 0; round < 10000 && !stop; ++round) {
                    const int s = Connect(network, false);
                    std::this_thread::sleep_for(10ms);
                    close(s);
                }
            });
        for (int round = 0; round < 100 && !stop; ++round) {
            const int s = Connect(network);
            Send(s, "GET /metrics HTTP/1.1\r\n\r\n");
            timeval wait{5, 0};
            setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
            char head[12];
            ++scrapes;
            if (recv(s, head, sizeof head, MSG_WAITALL) == sizeof head &&
                std::string(head, sizeof head) == "HTTP/1.1 200")
                ++answered;
            close(s);
            std::this_thread::sleep_for(100ms);
        }
        for (std::thread& thread : reconnecting) thread.join();
        for (const int s : idle) close(s);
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

    EXPECT_GT(scrapes, 0);
    EXPECT_EQ(answered, scrapes) << "scrapes answered amid the crowd";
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
    setrlimit(RLIMIT_NOFILE, &original);
}

}  // namespace
}  // namespace pingarnya::e2e
