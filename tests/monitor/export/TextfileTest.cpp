// The textfile export: pingarnya.prom written whole into the folder, after a change, at most
// once in its gap, as node_exporter's and windows_exporter's textfile collectors read it.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "TempFolder.h"
#include "monitor/export/MetricsExport.h"

namespace pingarnya::test {
namespace {

using namespace std::chrono;
using pingarnya::testing::ReadBytes;
using pingarnya::testing::TTempFolder;

TMetricsExchange Answered(int ARow) {
    TMetricsExchange exchange;
    exchange.Row = ARow;
    exchange.Connected = true;
    exchange.Result = TExchangeResult::Reply;
    return exchange;
}

// Waits up to AMs for APredicate.
template <class F>
bool Within(int AMs, F APredicate) {
    const auto until = steady_clock::now() + milliseconds(AMs);
    while (!APredicate()) {
        if (steady_clock::now() > until) return false;
        std::this_thread::sleep_for(milliseconds(20));
    }
    return true;
}

TEST(MetricsTextfile, WritesTheTextFormatAfterEachChangeAtMostOnceInItsGap) {
    TTempFolder folder("textfile");
    TMetricsShelf shelf(TMetricsBook("1.2.3", 0));
    shelf.SetHosts({{"a", "198.18.0.1"}});
    const auto path = folder.Path() / MetricsTextfileName;
    TMetricsTextfile writer(shelf, folder.Path().string(), {}, 1000);
    ASSERT_TRUE(Within(2000, [&] { return std::filesystem::exists(path); }));
    EXPECT_EQ(ReadBytes(path), *shelf.Text(TMetricsFormat::Text004).Text);
    const auto firstWrite = std::filesystem::last_write_time(path);

    // Three changes in quick succession: one write for all of them, a gap after the first.
    const auto changed = steady_clock::now();
    for (int i = 0; i < 3; ++i) shelf.ExchangeEnded(Answered(1));
    ASSERT_TRUE(Within(
        3000, [&] { return ReadBytes(path).find("result=\"reply\"} 3\n") != std::string::npos; }));
    EXPECT_GT(std::filesystem::last_write_time(path), firstWrite);
    EXPECT_LT(steady_clock::now() - changed, milliseconds(1600));

    // Nothing changed: nothing written.
    const auto lastWrite = std::filesystem::last_write_time(path);
    std::this_thread::sleep_for(milliseconds(1500));
    EXPECT_EQ(std::filesystem::last_write_time(path), lastWrite);
    // Only the file itself is left in the folder: the temporary one was renamed over it.
    int entries = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(folder.Path()))
        ++entries;
    EXPECT_EQ(entries, 1);
}

TEST(MetricsTextfile, FolderThatCannotBeWrittenIsReportedOnceAndTriedAgain) {
    TTempFolder folder("textfile");
    const auto missing = folder.Path() / "missing";
    TMetricsShelf shelf(TMetricsBook("1.2.3", 0));
    shelf.SetHosts({{"a", "198.18.0.1"}});
    std::atomic<int> failures{0};
    {
        TMetricsTextfile writer(
            shelf, missing.string(),
            [&](const std::string& AMessage) {
                EXPECT_NE(AMessage.find("pingarnya.prom"), std::string::npos);
                ++failures;
            },
            100);
        ASSERT_TRUE(Within(2000, [&] { return failures == 1; }));
        shelf.ExchangeEnded(Answered(1));
        std::this_thread::sleep_for(milliseconds(500));
        EXPECT_EQ(failures, 1);  // still failing: not reported again
        std::filesystem::create_directory(missing);
        shelf.ExchangeEnded(Answered(1));
        ASSERT_TRUE(
            Within(2000, [&] { return std::filesystem::exists(missing / MetricsTextfileName); }));
    }
    EXPECT_EQ(failures, 1);
}

TEST(MetricsTextfile, OffWhenNoFolderIsSet) {
    std::vector<std::string> warnings;
    TMetricsExport none("", "", 0, warnings);
    EXPECT_FALSE(none.Active());
    EXPECT_TRUE(warnings.empty());
}

}  // namespace
}  // namespace pingarnya::test
