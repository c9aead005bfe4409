// The textfile folder is often writable by others (a group shared with the exporter): links
// planted there, where the writer puts its files, must not carry the write elsewhere.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "TempFolder.h"
#include "monitor/export/MetricsExport.h"

namespace pingarnya::test {
namespace {

namespace fs = std::filesystem;
using pingarnya::testing::ReadBytes;
using pingarnya::testing::TTempFolder;

TEST(MetricsTextfileLinks, PlantedLinksAreNeitherFollowedNorLeft) {
    TTempFolder folder("textfile-links");
    const fs::path shared = folder.Path() / "shared";
    fs::create_directory(shared);
    const fs::path victim = folder.Path() / "victim";
    const fs::path elsewhere = folder.Path() / "elsewhere";
    { std::ofstream(victim) << "untouched"; }
    // At the name a writer would pick for its temporary file, and at the file itself.
    fs::create_symlink(victim, shared / ".pingarnya.prom.tmp");
    fs::create_symlink(victim, shared / "pingarnya.prom.tmp");
    fs::create_symlink(elsewhere, shared / MetricsTextfileName);

    TMetricsShelf shelf(TMetricsBook("1.2.3", 0));
    shelf.SetHosts({{"a", "198.18.0.1"}});
    {
        TMetricsTextfile writer(shelf, shared.string(), {}, 100);
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(3);
        while (fs::is_symlink(shared / MetricsTextfileName) &&
               std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_EQ(ReadBytes(victim), "untouched");
    EXPECT_FALSE(fs::exists(elsewhere));
    // The link at the file's name was replaced by the file, not written through.
    ASSERT_TRUE(fs::is_regular_file(fs::symlink_status(shared / MetricsTextfileName)));
    EXPECT_EQ(ReadBytes(shared / MetricsTextfileName), *shelf.Text(TMetricsFormat::Text004).Text);
    int entries = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(shared)) ++entries;
    EXPECT_EQ(entries, 3);  // the file and the two planted links, no temporary file
}

// Every wake of every thread of this process so far (Linux's count of voluntary context
// switches, which a sleeping thread adds one to each time it wakes).
long WakesOfThisProcess() {
    long wakes = 0;
    for (const auto& task : fs::directory_iterator("/proc/self/task")) {
        std::ifstream status(task.path() / "status");
        std::string line;
        while (std::getline(status, line))
            if (line.rfind("voluntary_ctxt_switches:", 0) == 0)
                wakes += std::stol(line.substr(sizeof "voluntary_ctxt_switches:" - 1));
    }
    return wakes;
}

// With nothing to write, the writer's thread sleeps until there is: it does not wake to look.
TEST(MetricsTextfileIdle, WriterSleepsWhileNothingChanges) {
    TTempFolder folder("textfile-idle");
    TMetricsShelf shelf(TMetricsBook("1.2.3", 0));
    shelf.SetHosts({{"a", "198.18.0.1"}});
    TMetricsTextfile writer(shelf, folder.Path().string(), {}, 100);
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (writer.Writes() == 0 && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_EQ(writer.Writes(), 1u);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const long before = WakesOfThisProcess();
    std::this_thread::sleep_for(std::chrono::seconds(2));
    // This thread's own sleep wakes it once; a writer that looked four times a second would
    // add eight.
    EXPECT_LE(WakesOfThisProcess() - before, 2);
    EXPECT_EQ(writer.Writes(), 1u);
}

}  // namespace
}  // namespace pingarnya::test
