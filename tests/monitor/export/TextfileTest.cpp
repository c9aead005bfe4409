// The textfile export: pingarnya.prom written whole into the folder, after a change, at most
// once in its gap, as node_exporter's and windows_exporter's textfile collectors read it.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>

#include "TempFolder.h"
#include "monitor/export/MetricsExport.h"
#include "platform/rtl/ProgramFolder.h"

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

// A clock the test moves: the writer's gaps without waiting them out.
class TFakeClock {
public:
    TMonotonicMs Now() {
        return [this] { return FNowMs.load(); };
    }
    void Advance(TMetricsTextfile& AWriter, uint64_t AMs) {
        FNowMs += AMs;
        AWriter.Changed();  // the writer looks at the clock again
    }

private:
    std::atomic<uint64_t> FNowMs{1000000};
};

TEST(MetricsTextfile, WritesTheTextFormatAfterEachChangeAtMostOnceInItsGap) {
    TTempFolder folder("textfile");
    TMetricsShelf shelf(TMetricsBook("1.2.3", 0));
    shelf.SetHosts({{"a", "198.18.0.1"}});
    const auto path = folder.Path() / MetricsTextfileName;
    TFakeClock clock;
    TMetricsTextfile writer(shelf, folder.Path().string(), {}, 1000, clock.Now());
    ASSERT_TRUE(Within(5000, [&] { return writer.Writes() == 1; }));
    EXPECT_EQ(ReadBytes(path), *shelf.Text(TMetricsFormat::Text004).Text);

    // Three changes within the gap: nothing written until it is over, then one write for all.
    for (int i = 0; i < 3; ++i) shelf.ExchangeEnded(Answered(1));
    clock.Advance(writer, 999);
    std::this_thread::sleep_for(milliseconds(100));
    EXPECT_EQ(writer.Writes(), 1u);
    clock.Advance(writer, 1);
    ASSERT_TRUE(Within(5000, [&] { return writer.Writes() == 2; }));
    EXPECT_NE(ReadBytes(path).find("result=\"reply\"} 3\n"), std::string::npos);

    // Nothing changed: nothing written, however long.
    clock.Advance(writer, 60000);
    std::this_thread::sleep_for(milliseconds(100));
    EXPECT_EQ(writer.Writes(), 2u);
    // A change after a long quiet: written at once.
    shelf.ExchangeEnded(Answered(1));
    ASSERT_TRUE(Within(5000, [&] { return writer.Writes() == 3; }));
    // Only the file itself is left in the folder: the temporary one was renamed over it.
    int entries = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(folder.Path()))
        ++entries;
    EXPECT_EQ(entries, 1);
}

// A long list's gap grows with it; the first file shows the list, never an empty one, even
// when the writer starts before the list is there, as the window starts it.
TEST(MetricsTextfile, FirstFileShowsTheHostListAndALongListWaitsItsLongerGap) {
    TTempFolder folder("textfile");
    TMetricsShelf shelf(TMetricsBook("1.2.3", 0));
    const auto path = folder.Path() / MetricsTextfileName;
    TFakeClock clock;
    TMetricsTextfile writer(shelf, folder.Path().string(), {}, 1000, clock.Now());
    std::this_thread::sleep_for(milliseconds(100));
    EXPECT_EQ(writer.Writes(), 0u);  // no list yet: nothing to write
    std::vector<THostLine> hosts;
    for (int i = 1; i <= 100; ++i) hosts.push_back({"h" + std::to_string(i), "198.18.0.1"});
    shelf.SetHosts(hosts);
    ASSERT_TRUE(Within(5000, [&] { return writer.Writes() == 1; }));
    EXPECT_NE(ReadBytes(path).find("\npingarnya_hosts 100\n"), std::string::npos);

    shelf.ExchangeEnded(Answered(1));
    clock.Advance(writer, 100 * TextfileGapPerHostMs - 1);
    std::this_thread::sleep_for(milliseconds(100));
    EXPECT_EQ(writer.Writes(), 1u);
    clock.Advance(writer, 1);
    ASSERT_TRUE(Within(5000, [&] { return writer.Writes() == 2; }));
}

// A relative folder is beside the program, as config.ini is, wherever it was started from.
TEST(MetricsTextfile, RelativeFolderIsInTheProgramsFolder) {
    TTempFolder folder("textfile");
    const TScopedProgramFolder programFolder(folder.Folder());
    std::filesystem::create_directories(folder.Path() / "prom" / "here");
    std::vector<std::string> warnings;
    {
        TMetricsExport metrics("prom/here", "", 0, warnings);
        metrics.Shelf().SetHosts({{"a", "198.18.0.1"}});
        ASSERT_TRUE(Within(5000, [&] {
            return std::filesystem::exists(folder.Path() / "prom" / "here" / MetricsTextfileName);
        }));
    }
    EXPECT_TRUE(warnings.empty());
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::current_path() / "prom"));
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
