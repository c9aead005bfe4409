/*
 * Checks what a THistoryWriter leaves on disk, by reading rows back through THistoryStore or by
 * comparing the file's bytes. Flush must make added rows visible to a reader while the writer
 * still lives, and the end of the writer's scope must commit what is still queued.
 */
#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "CollectedLines.h"
#include "TempFolder.h"
#include "history/HistoryWriter.h"

namespace pingarnya {
namespace {

using TFaults = testing::TCollectedLines;

constexpr int64_t Now = int64_t{1772366520} * 1000000;

THistoryRow Row(int64_t ATimeUs, std::optional<int64_t> ARttUs) {
    return {ATimeUs, "host", "::1", ARttUs, ARttUs.has_value()};
}

TEST(HistoryWriter, CommitsWhatItIsHandedAndWhatIsQueuedAtItsEnd) {
    testing::TTempFolder folder("history");
    const std::string path = folder.Folder() + HistoryFileName;
    TFaults faults;
    {
        // The fixed clock equals the first row's time, so the rows are not old to the writer
        // whatever day the test runs.
        THistoryWriter writer(path, {}, faults.Sink(), [] { return Now; });
        writer.Add(Row(Now, 1200));
        writer.Add(Row(Now + 1, std::nullopt));
        writer.Flush();
        THistoryStore reader(path, THistoryStore::TMode::Read);
        EXPECT_EQ(reader.Exchanges(reader.Hosts().at(0).Id, 0, Now + 10).size(), 2u);
        // Not flushed: only the end of the writer's scope can bring this third row into the file.
        writer.Add(Row(Now + 2, 1300));
    }
    THistoryStore reader(path, THistoryStore::TMode::Read);
    const auto points = reader.Exchanges(reader.Hosts().at(0).Id, 0, Now + 10);
    ASSERT_EQ(points.size(), 3u);
    EXPECT_EQ(points[0].RttUs, 1200);
    EXPECT_FALSE(points[1].RttUs);
    EXPECT_EQ(points[2].RttUs, 1300);
    EXPECT_TRUE(faults.Taken().empty());
}

TEST(HistoryWriter, AFileItCannotUseIsToldOnceAndTheRestIsDropped) {
    testing::TTempFolder folder("history");
    const std::string path = folder.Folder() + HistoryFileName;
    const std::string garbage(4096, 'g');
    testing::WriteBytes(path, garbage);
    TFaults faults;
    {
        THistoryWriter writer(path, {}, faults.Sink());
        // Each row is flushed by itself, which gives the fault three occasions to be told; one
        // line is expected.
        for (int k = 0; k < 3; ++k) {
            writer.Add(Row(Now + k, 1));
            writer.Flush();
        }
    }
    const auto lines = faults.Taken();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find(path), std::string::npos) << lines[0];
    EXPECT_EQ(testing::ReadBytes(path), garbage);
}

}  // namespace
}  // namespace pingarnya
