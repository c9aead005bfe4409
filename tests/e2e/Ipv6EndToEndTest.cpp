// The built program, end to end, sweeping a mixed IPv4 and IPv6 list inside the IPv6 lab
// (tests/netns/Topologies.h): its log's change lines hold each address as the list writes it,
// with the status the answers gave. The pane's lines are checked in process with the real
// window (tests/sweep/SweepLabNetnsTest.cpp).
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "MonitorRun.h"
#include "NetnsLab.h"
#include "Topologies.h"

namespace pingarnya::e2e {
namespace {

TEST(Ipv6EndToEnd, MixedListLogsEachAddressAsWritten) {
    if (!IsRoot()) GTEST_SKIP() << "needs root for network namespaces and raw sockets";
    TNetnsLab lab("e2e6");
    BuildIpv6Lab(lab);
    lab.Ip("client", {"addr", "add", "198.18.0.1/24", "dev", "v0"});
    lab.Ip("router", {"addr", "add", "198.18.0.254/24", "dev", "v0"});
    const std::vector<std::pair<std::string, std::string>> hosts = {
        {"198.18.0.254", "Connect"},    {"2001:2::2", "Connect"},
        {"[2001:2:0:1::2]", "Connect"}, {"2001:0002:0:1:0:0:0:2", "Connect"},
        {"fe80::2%v0", "Connect"},      {"2001:2:0:99::9", "Error"},
    };
    std::string config;
    for (const auto& [address, status] : hosts) config += "host;" + address + "\r\n";
    TMonitorRun run(lab.Namespace("client"), config);
    // The endpoint too: each row's probe_ip_protocol is its own exchange's version.
    std::ofstream(run.Folder() + "/pingarnya.ini") << "[metrics]\nlisten = 127.0.0.1:9427\n";
    std::string failure;
    auto window = run.OpenWindow(failure);
    ASSERT_TRUE(window) << failure;

    // Every row's first status is a change line; the first sweep takes about a second a host.
    auto changeLines = [&] {
        std::vector<std::string> changes;
        for (const auto& name : run.LogFiles()) {
            bool broken = false;
            for (const std::string& line : SplitCrlf(run.LogBytes(name), broken))
                if (line.size() > 8 && (line.ends_with(" Connect") || line.ends_with(" Error")))
                    changes.push_back(line);
        }
        return changes;
    };
    for (auto until = std::chrono::steady_clock::now() + 30s;
         changeLines().size() < hosts.size() && std::chrono::steady_clock::now() < until;)
        std::this_thread::sleep_for(100ms);
    const TCommandResult metrics = RunCommand({"curl", "-sS", "http://127.0.0.1:9427/metrics"},
                                              10000, lab.Namespace("client"));
    run.RequestClose(*window);
    EXPECT_EQ(run.Program().WaitExit(10s), std::optional<int>(0));

    const std::vector<std::string> changes = changeLines();
    ASSERT_EQ(changes.size(), hosts.size());
    for (size_t i = 0; i < hosts.size(); ++i) {
        const std::string tail = " " + hosts[i].first + " " + hosts[i].second;
        EXPECT_TRUE(changes[i].ends_with(tail)) << changes[i] << " should end with " << tail;
    }
    ASSERT_EQ(metrics.ExitCode, 0) << metrics.Output;
    for (size_t i = 0; i < hosts.size(); ++i) {
        const std::string sample = "probe_ip_protocol{name=\"host\",address=\"" + hosts[i].first +
                                   "\"} " + (i == 0 ? "4" : "6") + "\n";
        EXPECT_NE(metrics.Output.find(sample), std::string::npos) << sample << metrics.Output;
    }
}

}  // namespace
}  // namespace pingarnya::e2e
