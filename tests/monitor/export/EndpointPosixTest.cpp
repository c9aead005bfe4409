// The HTTP endpoint on loopback: what it serves, the settings it takes, and how it stays
// within its bounds against hostile clients, leaving no thread or descriptor behind.

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <random>
#include <thread>
#include <vector>

#include "HttpProbe.h"
#include "monitor/export/MetricsExport.h"

namespace pingarnya::test {
namespace {

using namespace std::chrono;

class Endpoint : public ::testing::Test {
protected:
    void SetUp() override {
        FThreads = ThreadCount();
        FDescriptors = DescriptorCount();
        Port = FreeLoopbackPort();
        Export = std::make_unique<TMetricsExport>("", std::to_string(Port), 1766700000.0, Warnings);
        Export->Shelf().SetHosts({{"Почта", "198.18.0.1"}});
        TMetricsExchange exchange;
        exchange.Row = 1;
        exchange.Connected = true;
        exchange.StatusChanged = true;
        exchange.Result = TExchangeResult::Reply;
        exchange.ReplyHopLimit = 64;
        Export->ExchangeEnded(exchange);
    }
    void TearDown() override {
        Export.reset();
        // Nothing left behind: every worker joined, every connection closed.
        EXPECT_EQ(ThreadCount(), FThreads);
        EXPECT_EQ(DescriptorCount(), FDescriptors);
    }

    int Port = 0;
    std::vector<std::string> Warnings;
    std::unique_ptr<TMetricsExport> Export;

private:
    int FThreads = 0;
    int FDescriptors = 0;
};

TEST_F(Endpoint, ServesMetricsOnBothLoopbacksInTheFormatAskedFor) {
    EXPECT_TRUE(Warnings.empty());
    for (const char* host : {"127.0.0.1", "::1"}) {
        SCOPED_TRACE(host);
        const std::string text = Ask(Port, "GET /metrics HTTP/1.1\r\nHost: x\r\n\r\n", host);
        // rfind from position 0 can match only at the start, so this asks whether the answer
        // begins with the status line.
        EXPECT_EQ(text.rfind("HTTP/1.1 200 OK\r\n", 0), 0u) << text;
        EXPECT_NE(text.find("Content-Type: text/plain; version=0.0.4; charset=utf-8\r\n"),
                  std::string::npos);
        // The blank line ends the headers, so this also pins the first bytes of the body.
        EXPECT_NE(text.find("\r\n\r\n# HELP probe_success "), std::string::npos);
        EXPECT_NE(text.find("probe_success{name=\"Почта\",address=\"198.18.0.1\"} 1\n"),
                  std::string::npos);
        // OpenMetrics carries no q and so weighs 1, above the 0.5 of text/plain; the endpoint must
        // choose it by that preference.
        const std::string om =
            Ask(Port,
                "GET /metrics HTTP/1.1\r\nHost: x\r\nAccept: "
                "application/openmetrics-text;version=1.0.0,text/plain;q=0.5\r\n\r\n",
                host);
        EXPECT_NE(om.find("Content-Type: application/openmetrics-text; version=1.0.0; "
                          "charset=utf-8\r\n"),
                  std::string::npos)
            << om;
        // The end marker is six characters long with its newline; OpenMetrics requires it last, so
        // that a cut-off text can be told from a whole one.
        EXPECT_EQ(om.substr(om.size() - 6), "# EOF\n");
    }
}

// Each hostile or odd request gets its answer, within its bounds.
TEST_F(Endpoint, AnswersEveryRequestWithinItsBounds) {
    std::mt19937 random(7);
    std::string binary(4096, '\0');
    for (char& c : binary) c = static_cast<char>(random());
    std::string manyHeaders = "GET /metrics HTTP/1.1\r\nHost: x\r\n";
    for (int i = 0; i < 100; ++i) manyHeaders += "X-" + std::to_string(i) + ": y\r\n";
    // Exactly as many headers as allowed, and one more.
    auto headers = [](int ACount) {
        std::string head = "GET /metrics HTTP/1.1\r\n";
        for (int i = 0; i < ACount; ++i) head += "X-" + std::to_string(i) + ": y\r\n";
        return head + "\r\n";
    };
    const TEndpointLimits limits;
    const int allowed = static_cast<int>(limits.HeaderCount);
    // A request line and a header line exactly at the line bound (their line ends included).
    const std::string atLineBound =
        "GET /" + std::string(limits.LineBytes - 17, 'a') + " HTTP/1.1\r\n\r\n";
    const std::string headerAtLineBound =
        "GET / HTTP/1.1\r\nX-Long: " + std::string(limits.LineBytes - 10, 'a') + "\r\n\r\n";
    const std::string headerOverLineBound =
        "GET / HTTP/1.1\r\nX-Long: " + std::string(limits.LineBytes - 9, 'a') + "\r\n\r\n";
    const struct {
        const char* Name;
        std::string Request;
        const char* Status;  // the answer's first line begins so; "" for no answer at all
    } cases[] = {
        {"root", "GET / HTTP/1.1\r\nHost: x\r\n\r\n", "HTTP/1.1 200"},
        {"head", "HEAD /metrics HTTP/1.1\r\nHost: x\r\n\r\n", "HTTP/1.1 200"},
        {"http 1.0", "GET /metrics HTTP/1.0\r\n\r\n", "HTTP/1.1 200"},
        {"unknown path", "GET /nothing HTTP/1.1\r\nHost: x\r\n\r\n", "HTTP/1.1 404"},
        {"post", "POST /metrics HTTP/1.1\r\nHost: x\r\nContent-Length: 5\r\n\r\nhello",
         "HTTP/1.1 405"},
        {"put", "PUT /metrics HTTP/1.1\r\nHost: x\r\nContent-Length: 0\r\n\r\n", "HTTP/1.1 405"},
        {"delete", "DELETE / HTTP/1.1\r\nHost: x\r\n\r\n", "HTTP/1.1 405"},
        {"options", "OPTIONS * HTTP/1.1\r\nHost: x\r\n\r\n", "HTTP/1.1 405"},
        {"unknown method", "BREW /metrics HTTP/1.1\r\nHost: x\r\n\r\n", "HTTP/1.1 400"},
        {"get with a body", "GET /metrics HTTP/1.1\r\nHost: x\r\nContent-Length: 100000\r\n\r\n",
         "HTTP/1.1 200"},
        {"huge header",
         "GET /metrics HTTP/1.1\r\nHost: x\r\nX-Big: " + std::string(20000, 'a') + "\r\n\r\n",
         "HTTP/1.1 431"},
        {"many headers", manyHeaders + "\r\n", "HTTP/1.1 431"},
        {"headers at the count", headers(allowed), "HTTP/1.1 200"},
        {"headers over the count", headers(allowed + 1), "HTTP/1.1 431"},
        {"request line at its bound", atLineBound, "HTTP/1.1 404"},
        {"header line at its bound", headerAtLineBound, "HTTP/1.1 200"},
        {"header line over its bound", headerOverLineBound, "HTTP/1.1 431"},
        {"header line over its bound, unfinished", headerOverLineBound.substr(0, 9000),
         "HTTP/1.1 431"},
        {"long uri", "GET /" + std::string(9000, 'a') + " HTTP/1.1\r\n\r\n", "HTTP/1.1 414"},
        {"longer uri", "GET /" + std::string(100000, 'a') + " HTTP/1.1\r\n\r\n", "HTTP/1.1 414"},
        {"binary", binary + "\r\n\r\n", "HTTP/1.1 400"},
        {"garbage line", "\x01\x02\x03 \xff\xfe\r\n\r\n", "HTTP/1.1 400"},
        {"nothing", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        const auto start = steady_clock::now();
        const std::string answer = Ask(Port, c.Request);
        EXPECT_LT(steady_clock::now() - start, seconds(4));
        EXPECT_EQ(answer.substr(0, std::string(c.Status).size()), c.Status)
            << answer.substr(0, 200);
        if (std::string(c.Name) == "post") {
            EXPECT_NE(answer.find("Allow: GET, HEAD\r\n"), std::string::npos);
        }
        if (std::string(c.Name) == "head") {
            EXPECT_EQ(answer.find("# HELP"), std::string::npos);
            EXPECT_NE(answer.find("Accept-Ranges: none\r\n"), std::string::npos);
        }
    }
}

// Ranges are never answered: a short request with many overlapping ones would otherwise ask
// for an answer a thousand times its size. Prometheus never sends one.
TEST_F(Endpoint, RangeIsIgnoredAndTheWholeTextAnswered) {
    const std::string whole = BodyOf(Ask(Port, "GET /metrics HTTP/1.1\r\n\r\n"));
    ASSERT_FALSE(whole.empty());
    std::string overlapping = "Range: bytes=0-";
    while (overlapping.size() < 8000) overlapping += ",0-";
    for (const std::string& range :
         {overlapping, std::string("Range: bytes=10-20"), std::string("range: bytes=-5"),
          std::string("Range: nonsense")}) {
        SCOPED_TRACE(range.substr(0, 40));
        const std::string answer = Ask(Port, "GET /metrics HTTP/1.1\r\n" + range + "\r\n\r\n");
        EXPECT_EQ(answer.rfind("HTTP/1.1 200", 0), 0u) << answer.substr(0, 200);
        EXPECT_EQ(answer.find("Content-Range"), std::string::npos);
        EXPECT_EQ(BodyOf(answer), whole);
    }
}

// blackbox_exporter's way of being scraped: one target per scrape, its probe_* series
// without the host's labels, which the scrape job's relabelling gives.
TEST_F(Endpoint, ProbeAnswersOneHostsSeriesAsBlackboxExporterDoes) {
    const std::string answer =
        Ask(Port, "GET /probe?target=198.18.0.1&module=icmp HTTP/1.1\r\n\r\n");
    EXPECT_EQ(answer.rfind("HTTP/1.1 200", 0), 0u) << answer;
    EXPECT_NE(answer.find("Content-Type: text/plain; version=0.0.4; charset=utf-8\r\n"),
              std::string::npos);
    const std::string body = BodyOf(answer);
    EXPECT_NE(body.find("# TYPE probe_success gauge\nprobe_success 1\n"), std::string::npos)
        << body;
    EXPECT_NE(body.find("probe_icmp_duration_seconds{phase=\"rtt\"} "), std::string::npos);
    EXPECT_NE(body.find("probe_icmp_reply_hop_limit 64\n"), std::string::npos);
    EXPECT_NE(body.find("probe_ip_protocol 4\n"), std::string::npos);
    EXPECT_EQ(body.find("name="), std::string::npos);
    EXPECT_EQ(body.find("pingarnya_"), std::string::npos);

    const struct {
        const char* Target;
        const char* Status;
        const char* Body;
    } refused[] = {
        {"/probe?target=198.18.0.9", "HTTP/1.1 404",
         "no host with the address \"198.18.0.9\" in the host list\n"},
        {"/probe?target=", "HTTP/1.1 404", "no host with the address \"\" in the host list\n"},
        {"/probe", "HTTP/1.1 400", "no target: ask /probe?target=ADDRESS\n"},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.Target);
        const std::string text = Ask(Port, std::string("GET ") + c.Target + " HTTP/1.1\r\n\r\n");
        EXPECT_EQ(text.rfind(c.Status, 0), 0u) << text;
        EXPECT_EQ(BodyOf(text), c.Body);
    }
}

// A client that sends its head a byte at a time, or stops halfway, holds its connection no
// longer than the head's time bound.
TEST_F(Endpoint, SlowClientsAreCutOffAtTheHeadsTimeBound) {
    // The fixture passes no limits to its export, so the default ones are measured against.
    const TEndpointLimits limits;
    const int silent = ConnectTo("127.0.0.1", Port);
    SendAll(silent, "GET /metrics HTTP/1.1\r\n");
    const int dripping = ConnectTo("127.0.0.1", Port);
    std::atomic<bool> done{false};
    // The head is 1031 bytes at 50 ms each, over 51 seconds in all, and never gets its blank line.
    // Bytes keep arriving, so a bound that started afresh with each one would not cut this client
    // off.
    std::thread drip([&] {
        const std::string head = "GET /metrics HTTP/1.1\r\nX-Slow: " + std::string(1000, 'a');
        for (size_t i = 0; i < head.size() && !done; ++i) {
            SendAll(dripping, head.substr(i, 1));
            std::this_thread::sleep_for(milliseconds(50));
        }
    });
    const auto start = steady_clock::now();
    // Both reads wait a second longer than the check below allows, so a connection left open fails
    // that check instead of passing as closed. One clock covers both, as the two bounds run side
    // by side.
    ReadUntilClosed(silent, limits.HeadMs + 2000);
    ReadUntilClosed(dripping, limits.HeadMs + 2000);
    EXPECT_LT(steady_clock::now() - start, milliseconds(limits.HeadMs + 1000));
    // Set and joined before the sockets are closed: the thread uses the descriptor and the locals
    // by reference, and a closed descriptor's number may be given out again.
    done = true;
    drip.join();
    ::close(silent);
    ::close(dripping);
    // And the endpoint serves on.
    EXPECT_EQ(Ask(Port, "GET /metrics HTTP/1.1\r\n\r\n").rfind("HTTP/1.1 200", 0), 0u);
}

// Ten thousand connections, a few hundred open at a time and dropped unanswered: they wait in
// the bounded queue or in the system's, and once they are gone the endpoint serves as before.
TEST_F(Endpoint, TenThousandConnectionsLeaveItServing) {
    constexpr int total = 10000;
    constexpr int batch = 500;
    for (int done = 0; done < total; done += batch) {
        std::vector<int> sockets;
        for (int i = 0; i < batch; ++i) {
            const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
            sockaddr_in address{};
            address.sin_family = AF_INET;
            address.sin_port = htons(static_cast<uint16_t>(Port));
            address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            ::connect(s, reinterpret_cast<sockaddr*>(&address), sizeof address);
            sockets.push_back(s);
        }
        for (const int s : sockets) ::close(s);
    }
    // Each attempt bounded, so that a jammed endpoint is tried again until the time is up
    // rather than held on to by one attempt.
    const auto until = steady_clock::now() + seconds(20);
    std::string answer;
    while (answer.rfind("HTTP/1.1 200", 0) != 0 && steady_clock::now() < until) {
        const int s = ConnectTo("127.0.0.1", Port, 1000);
        if (s < 0) {
            std::this_thread::sleep_for(milliseconds(50));
            continue;
        }
        SendAll(s, "GET /metrics HTTP/1.1\r\n\r\n");
        answer = ReadUntilClosed(s, 2000);
        ::close(s);
    }
    EXPECT_EQ(answer.rfind("HTTP/1.1 200", 0), 0u);
}

// A thousand connections that never send a byte, and twenty clients connecting and hanging up
// over and over: every scrape is answered at once, long before any of them would be cut off
// by its head's time bound, and the endpoint holds no more than its one thread and its bound
// of connections. (How fast: bench/monitor/EndpointBench.cpp.)
TEST(EndpointCrowd, IdleAndReconnectingClientsNeverHoldUpAScrape) {
    constexpr int idle = 1000;
    constexpr int reconnecting = 20;
    TEndpointLimits limits;
    limits.HeadMs = 60000;  // longer than the test: only the endpoint's turns can answer
    rlimit original{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &original), 0);
    const rlim_t needed = idle + reconnecting + limits.Connections + 256;
    if (original.rlim_max < needed)
        GTEST_SKIP() << "needs " << needed << " descriptors, the hard limit is "
                     << original.rlim_max;
    rlimit raised = original;
    raised.rlim_cur = std::max(original.rlim_cur, needed);
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &raised), 0);

    const int threads = ThreadCount();
    const int descriptors = DescriptorCount();
    {
        const int port = FreeLoopbackPort();
        std::vector<std::string> warnings;
        TMetricsExport metrics("", "127.0.0.1:" + std::to_string(port), 0, warnings, {}, limits);
        ASSERT_TRUE(warnings.empty());
        metrics.Shelf().SetHosts({{"a", "198.18.0.1"}});
        std::vector<int> silent;
        for (int i = 0; i < idle; ++i) {
            const int s = ConnectTo("127.0.0.1", port);
            ASSERT_GE(s, 0) << i;
            silent.push_back(s);
        }
        std::atomic<bool> stop{false};
        std::vector<std::thread> clients;
        for (int i = 0; i < reconnecting; ++i) {
            clients.emplace_back([&] {
                // Each holds its connection a little, sends nothing, and connects again.
                for (int round = 0; round < 100000 && !stop; ++round) {
                    const int s = ConnectTo("127.0.0.1", port, 1000);
                    std::this_thread::sleep_for(milliseconds(10));
                    if (s >= 0) ::close(s);
                }
            });
        }
        for (int scrape = 0; scrape < 20; ++scrape) {
            const std::string answer = Ask(port, "GET /metrics HTTP/1.1\r\n\r\n");
            EXPECT_EQ(answer.rfind("HTTP/1.1 200", 0), 0u) << scrape << ": " << answer;
            EXPECT_NE(answer.find("pingarnya_hosts 1\n"), std::string::npos);
        }
        // One thread of the endpoint's beside the test's clients; its descriptors: the
        // connections it holds (at most its bound), its listening socket and its waker's two.
        EXPECT_EQ(ThreadCount(), threads + 1 + reconnecting);
        EXPECT_LE(DescriptorCount(),
                  descriptors + idle + reconnecting + static_cast<int>(limits.Connections) + 3);
        stop = true;
        for (std::thread& client : clients) client.join();
        for (const int s : silent) ::close(s);
    }
    EXPECT_EQ(ThreadCount(), threads);
    EXPECT_EQ(DescriptorCount(), descriptors);
    ::setrlimit(RLIMIT_NOFILE, &original);
}

TEST(EndpointStart, PortInUseIsOneWarningAndTheRestRunsOn) {
    const int port = FreeLoopbackPort();
    std::vector<std::string> warnings;
    TMetricsExport first("", "127.0.0.1:" + std::to_string(port), 0, warnings);
    ASSERT_TRUE(warnings.empty());
    EXPECT_TRUE(first.Active());
    // The first export is still alive and holds the port, so this one must fail to bind, yet
    // construct normally and only report itself inactive.
    TMetricsExport second("", "127.0.0.1:" + std::to_string(port), 0, warnings);
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_EQ(warnings[0], "Cannot listen on 127.0.0.1:" + std::to_string(port) +
                               " (the port is in use, or the address is not this machine's)");
    EXPECT_FALSE(second.Active());
    // Emptied so that the next count covers the bad setting alone.
    warnings.clear();
    TMetricsExport bad("", "anywhere", 0, warnings);
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_EQ(warnings[0],
              "[metrics] listen = anywhere: expected an address and a port, as 127.0.0.1:9427, "
              "[::1]:9427 or 9427");
}

}  // namespace
}  // namespace pingarnya::test
