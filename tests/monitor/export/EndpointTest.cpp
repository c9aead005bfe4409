// The endpoint's start and stop on every platform: a port taken by another listener is one
// warning, and stopping ends every thread at once, with or without a client.

#include <gtest/gtest.h>

#include <chrono>

#include <httplib.h>

#include "TempFolder.h"
#include "monitor/export/MetricsExport.h"

namespace pingarnya::test {
namespace {

using namespace std::chrono;

// An endpoint on the first free one of a few ports of the dynamic range (other tests, and
// other programs on the machine, may hold one); null when none was free.
std::unique_ptr<TMetricsExport> OnFreePort(const std::string& ATextfile, int& APort) {
    for (APort = 39427; APort < 39467; ++APort) {
        std::vector<std::string> warnings;
        auto metrics = std::make_unique<TMetricsExport>(
            ATextfile, "127.0.0.1:" + std::to_string(APort), 0, warnings);
        if (warnings.empty()) return metrics;
    }
    return nullptr;
}

TEST(EndpointLifetime, PortTakenIsOneWarningAndStoppingIsPrompt) {
    std::vector<std::string> warnings;
    const auto start = steady_clock::now();
    {
        int port = 0;
        const auto first = OnFreePort("", port);
        ASSERT_TRUE(first && first->Active());
        TMetricsExport second("", "127.0.0.1:" + std::to_string(port), 0, warnings);
        EXPECT_EQ(warnings.size(), 1u);
        EXPECT_FALSE(second.Active());
    }
    EXPECT_LT(steady_clock::now() - start, seconds(2));
}

// Served, then stopped: the workers that served end with the endpoint, as do the writer's.
TEST(EndpointLifetime, StoppingAfterServingIsPrompt) {
    pingarnya::testing::TTempFolder folder("endpoint");
    int port = 0;
    auto metrics = OnFreePort(folder.Path().string(), port);
    ASSERT_TRUE(metrics);
    metrics->Shelf().SetHosts({{"a", "198.18.0.1"}});
    httplib::Client client("127.0.0.1", port);
    for (int i = 0; i < 3; ++i) {
        const auto answer = client.Get("/metrics");
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->status, 200);
        EXPECT_NE(answer->body.find("pingarnya_hosts 1\n"), std::string::npos);
    }
    const auto start = steady_clock::now();
    metrics.reset();
    EXPECT_LT(steady_clock::now() - start, seconds(2));
}

}  // namespace
}  // namespace pingarnya::test
