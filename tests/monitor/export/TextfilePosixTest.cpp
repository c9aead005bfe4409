// The textfile folder is often writable by others (a group shared with the exporter): links
// planted there, where the writer puts its files, must not carry the write elsewhere.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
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

}  // namespace
}  // namespace pingarnya::test
