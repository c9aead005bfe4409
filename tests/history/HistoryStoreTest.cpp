#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <string>
#include <vector>

#include "TempFolder.h"
#include "history/HistoryStore.h"

namespace pingarnya {
namespace {

using TMode = THistoryStore::TMode;

constexpr int64_t Second = 1000000;
constexpr int64_t Minute = 60 * Second;
constexpr int64_t Day = 86400 * Second;
// 2026-03-01 12:02:00 UTC: two minutes into a five-minute span.
constexpr int64_t Now = int64_t{1772366520} * Second;

THistoryRow Row(int64_t ATimeUs, std::optional<int64_t> ARttUs,
                std::string AAddress = "198.18.0.2") {
    return {ATimeUs, "host", std::move(AAddress), ARttUs, ARttUs.has_value()};
}

TEST(HistorySummary, NearestRankPicksTimesThatSomeExchangeTook) {
    struct TCase {
        std::vector<std::optional<int64_t>> Rtts;
        THistorySummary Expected;
    };
    const TCase cases[] = {
        {{}, {0, 0, {}, {}, {}, {}, {}}},
        {{std::nullopt, std::nullopt}, {2, 2, {}, {}, {}, {}, {}}},
        {{7}, {1, 0, 7, 7, 7, 7, 7}},
        // Two times: the median is the lower one (rank 1 of 2), the 90th the upper.
        {{20, 10}, {2, 0, 10, 10, 10, 20, 20}},
        {{9, 1, 8, 2, 7, 3, 6, 4, 5, std::nullopt}, {10, 1, 1, 1, 5, 9, 9}},
        // Ten times: ranks 1, 5 and 9.
        {{10, 20, 30, 40, 50, 60, 70, 80, 90, 100}, {10, 0, 10, 10, 50, 90, 100}},
        // Eleven: ranks 2, 6 and 10.
        {{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}, {11, 0, 1, 2, 6, 10, 11}},
    };
    for (const TCase& c : cases) {
        const THistorySummary s = SummaryOf(c.Rtts);
        SCOPED_TRACE(::testing::Message() << c.Rtts.size() << " exchanges");
        EXPECT_EQ(s.Count, c.Expected.Count);
        EXPECT_EQ(s.Lost, c.Expected.Lost);
        EXPECT_EQ(s.MinUs, c.Expected.MinUs);
        EXPECT_EQ(s.P10Us, c.Expected.P10Us);
        EXPECT_EQ(s.MedianUs, c.Expected.MedianUs);
        EXPECT_EQ(s.P90Us, c.Expected.P90Us);
        EXPECT_EQ(s.MaxUs, c.Expected.MaxUs);
    }
}

// A long span's figures from its parts: single exchanges weigh one, a summary as many as its
// answered exchanges.
TEST(HistorySummary, CombinedPartsWeighByTheirAnsweredExchanges) {
    const THistorySummary bucket{10, 2, 10, 50, 100, 200, 300};
    const THistorySummary lostOnly{3, 3, {}, {}, {}, {}, {}};
    const THistorySummary s = CombinedSummary({SingleSummary(1), SingleSummary(2), SingleSummary(3),
                                               bucket, lostOnly, SingleSummary(std::nullopt)});
    EXPECT_EQ(s.Count, 17);
    EXPECT_EQ(s.Lost, 6);
    EXPECT_EQ(s.MinUs, 1);
    EXPECT_EQ(s.MaxUs, 300);
    // Eleven answers: rank 2 of the 10th percentiles, 6 of the medians, 10 of the 90th.
    EXPECT_EQ(s.P10Us, 2);
    EXPECT_EQ(s.MedianUs, 100);
    EXPECT_EQ(s.P90Us, 200);
    // Ten single exchanges are their own summary.
    std::vector<THistorySummary> singles;
    std::vector<std::optional<int64_t>> rtts;
    for (int k = 10; k >= 1; --k) {
        singles.push_back(SingleSummary(k * 10));
        rtts.push_back(k * 10);
    }
    const THistorySummary exact = SummaryOf(rtts);
    const THistorySummary joined = CombinedSummary(singles);
    EXPECT_EQ(joined.P10Us, exact.P10Us);
    EXPECT_EQ(joined.MedianUs, exact.MedianUs);
    EXPECT_EQ(joined.P90Us, exact.P90Us);
    EXPECT_FALSE(CombinedSummary({lostOnly}).MedianUs);
}

TEST(HistorySummary, SpansStartOnFiveMinutesOfTheEpochAlsoBeforeIt) {
    EXPECT_EQ(BucketStartUs(Now), Now - 2 * Minute);
    EXPECT_EQ(BucketStartUs(Now - 2 * Minute), Now - 2 * Minute);
    EXPECT_EQ(BucketStartUs(Now - 2 * Minute - 1), Now - 7 * Minute);
    EXPECT_EQ(BucketStartUs(-1), -5 * Minute);
}

class HistoryFile : public ::testing::Test {
protected:
    std::string Path() const { return Folder.Folder() + HistoryFileName; }
    testing::TTempFolder Folder{"history"};
};

// One exchange a case, around the edges the compaction draws with the clock at Now: the week
// kept in full ends at Now - 7 days, and only whole spans before the one holding that moment
// are summed up.
struct TEdgeCase {
    const char* Name;
    int64_t TimeUs;
    bool KeptInFull;
    int64_t SpanStartUs;  // when summed up
};

class HistoryCompaction : public HistoryFile, public ::testing::WithParamInterface<TEdgeCase> {};

constexpr int64_t WeekEdge = Now - 7 * Day;        // two minutes into its span
constexpr int64_t Cutoff = WeekEdge - 2 * Minute;  // that span's start

TEST_P(HistoryCompaction, SumsUpWholeSpansOlderThanAWeekAndKeepsTheRest) {
    const TEdgeCase& c = GetParam();
    THistoryStore store(Path(), TMode::Write);
    store.Append({Row(c.TimeUs, 1500)});
    EXPECT_FALSE(store.Compact(Now, 400));
    const int64_t host = store.Hosts().at(0).Id;
    const auto raw = store.Exchanges(host, 0, Now + Day);
    const auto buckets = store.Buckets(host, 0, Now + Day);
    if (c.KeptInFull) {
        ASSERT_EQ(raw.size(), 1u);
        EXPECT_EQ(raw[0].TimeUs, c.TimeUs);
        EXPECT_TRUE(buckets.empty());
    } else {
        EXPECT_TRUE(raw.empty());
        ASSERT_EQ(buckets.size(), 1u);
        EXPECT_EQ(buckets[0].StartUs, c.SpanStartUs);
        EXPECT_EQ(buckets[0].Summary.Count, 1);
        EXPECT_EQ(buckets[0].Summary.MedianUs, 1500);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Edges, HistoryCompaction,
    ::testing::Values(
        TEdgeCase{"Now", Now, true, 0}, TEdgeCase{"ExactlyAWeekOld", WeekEdge, true, 0},
        // Older than a week, but its span is not whole yet.
        TEdgeCase{"JustOverAWeekInAnOpenSpan", WeekEdge - 1, true, 0},
        TEdgeCase{"StartOfTheOpenSpan", Cutoff, true, 0},
        TEdgeCase{"LastMicrosecondOfTheSpanBefore", Cutoff - 1, false, Cutoff - 5 * Minute},
        TEdgeCase{"FirstMicrosecondOfTheSpanBefore", Cutoff - 5 * Minute, false,
                  Cutoff - 5 * Minute},
        TEdgeCase{"TwoSpansBefore", Cutoff - 5 * Minute - 1, false, Cutoff - 10 * Minute},
        TEdgeCase{"AYearOld", Now - 365 * Day, false, BucketStartUs(Now - 365 * Day)}),
    [](const ::testing::TestParamInfo<TEdgeCase>& AInfo) { return AInfo.param.Name; });

TEST_F(HistoryFile, SummariesHoldEachSpansExchangesPerHostAndExpireAfterTheDaysKept) {
    THistoryStore store(Path(), TMode::Write);
    const int64_t span = Cutoff - 5 * Minute;
    std::vector<THistoryRow> rows;
    // Nine times and a loss in one span for one host, one exchange for another host there.
    for (int k = 1; k <= 9; ++k) rows.push_back(Row(span + k * 10 * Second, k * 1000));
    rows.push_back(Row(span + 100 * Second, std::nullopt));
    rows.push_back(Row(span + 1, 42, "198.18.0.3"));
    // Kept 10 days: a span that ends exactly 10 days before Now goes, the one after it stays.
    const int64_t keptFrom = Now - 10 * Day;
    const int64_t lastGone = BucketStartUs(keptFrom) - 5 * Minute;
    rows.push_back(Row(lastGone + 2 * Minute, 1));
    rows.push_back(Row(lastGone + 5 * Minute + 2 * Minute, 2));
    store.Append(rows);
    while (store.Compact(Now, 10)) {
    }
    const auto hosts = store.Hosts();
    ASSERT_EQ(hosts.size(), 2u);
    const auto first = store.Buckets(hosts[0].Id, 0, Now);
    ASSERT_EQ(first.size(), 2u) << "the expired span is gone, the next one and the week's stay";
    EXPECT_EQ(first[0].StartUs, lastGone + 5 * Minute);
    const THistorySummary& s = first[1].Summary;
    EXPECT_EQ(first[1].StartUs, span);
    EXPECT_EQ(s.Count, 10);
    EXPECT_EQ(s.Lost, 1);
    EXPECT_EQ(s.MinUs, 1000);
    EXPECT_EQ(s.P10Us, 1000);
    EXPECT_EQ(s.MedianUs, 5000);
    EXPECT_EQ(s.P90Us, 9000);
    EXPECT_EQ(s.MaxUs, 9000);
    const auto second = store.Buckets(hosts[1].Id, 0, Now);
    ASSERT_EQ(second.size(), 1u);
    EXPECT_EQ(second[0].Summary.Count, 1);
    EXPECT_EQ(second[0].Summary.MedianUs, 42);
}

TEST_F(HistoryFile, CompactionOfALongBacklogGoesOneSpanOfHoursAtATime) {
    THistoryStore store(Path(), TMode::Write);
    std::vector<THistoryRow> rows;
    for (int64_t t = Cutoff - 2 * Day; t < Cutoff; t += 10 * Minute) rows.push_back(Row(t, 5));
    store.Append(rows);
    int rounds = 1;
    while (store.Compact(Now, 400, 12 * 3600 * Second)) ++rounds;
    EXPECT_EQ(rounds, 4);
    const int64_t host = store.Hosts().at(0).Id;
    EXPECT_TRUE(store.Exchanges(host, 0, Cutoff).empty());
    EXPECT_EQ(store.Buckets(host, 0, Now).size(), rows.size());
}

// A file this program cannot use is refused with a line that says why, for writing and for
// reading alike, and is left as it was.
struct TBadFileCase {
    const char* Name;
    void (*Make)(const std::string& APath);
    const char* Reason;
};

void Garbage(const std::string& APath) { testing::WriteBytes(APath, std::string(8192, '\x5a')); }

void WithVersion(const std::string& APath, int AVersion, const char* ASql = nullptr) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(APath.c_str(), &db), SQLITE_OK);
    if (ASql) {
        ASSERT_EQ(sqlite3_exec(db, ASql, nullptr, nullptr, nullptr), SQLITE_OK);
    }
    const std::string pragma = "PRAGMA user_version=" + std::to_string(AVersion);
    ASSERT_EQ(sqlite3_exec(db, pragma.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);
}

void Newer(const std::string& APath) { WithVersion(APath, HistorySchemaVersion + 1); }
void Foreign(const std::string& APath) { WithVersion(APath, 0, "CREATE TABLE t(x)"); }

// A real history, cut to its first page and a half.
void Truncated(const std::string& APath) {
    {
        THistoryStore store(APath, TMode::Write);
        std::vector<THistoryRow> rows;
        for (int k = 0; k < 5000; ++k) rows.push_back(Row(Now + k * Second, k));
        store.Append(rows);
    }
    std::filesystem::resize_file(APath, 4096 + 2048);
}

class HistoryBadFile : public HistoryFile, public ::testing::WithParamInterface<TBadFileCase> {};

TEST_P(HistoryBadFile, IsRefusedWithItsReason) {
    const TBadFileCase& c = GetParam();
    c.Make(Path());
    const std::string before = testing::ReadBytes(Path());
    for (TMode mode : {TMode::Write, TMode::Read}) {
        try {
            THistoryStore store(Path(), mode);
            ADD_FAILURE() << "opened";
        } catch (const EHistory& e) {
            EXPECT_NE(std::string(e.what()).find(Path()), std::string::npos) << e.what();
            EXPECT_NE(std::string(e.what()).find(c.Reason), std::string::npos) << e.what();
        }
    }
    EXPECT_EQ(testing::ReadBytes(Path()), before);
}

INSTANTIATE_TEST_SUITE_P(
    Files, HistoryBadFile,
    ::testing::Values(TBadFileCase{"Garbage", Garbage, "file is not a database"},
                      TBadFileCase{"Truncated", Truncated, "malformed"},
                      TBadFileCase{"Newer", Newer, "newer version of the program (layout 2"},
                      TBadFileCase{"SomethingElse", Foreign, "not a history file"}),
    [](const ::testing::TestParamInfo<TBadFileCase>& AInfo) { return AInfo.param.Name; });

// Read-only, a file without a layout (nothing committed yet: a monitor killed in its first
// moments, an empty file) is a history without exchanges, and is left as it was.
TEST_F(HistoryFile, EmptyOldLayoutIsBroughtUpToDateForWritingOnly) {
    WithVersion(Path(), 0);
    const std::string before = testing::ReadBytes(Path());
    {
        THistoryStore reader(Path(), TMode::Read);
        EXPECT_EQ(reader.FoundVersion(), 0);
        EXPECT_TRUE(reader.Hosts().empty());
        EXPECT_TRUE(reader.Exchanges(1, 0, INT64_MAX).empty());
        EXPECT_TRUE(reader.Buckets(1, 0, INT64_MAX).empty());
    }
    EXPECT_EQ(testing::ReadBytes(Path()), before);
    {
        THistoryStore store(Path(), TMode::Write);
        EXPECT_EQ(store.FoundVersion(), 0);
        store.Append({Row(Now, 1)});
    }
    THistoryStore reader(Path(), TMode::Read);
    EXPECT_EQ(reader.FoundVersion(), HistorySchemaVersion);
    EXPECT_EQ(reader.Hosts().size(), 1u);
}

TEST_F(HistoryFile, LockedByAnotherWriterFailsAfterItsWaitAndKeepsNothingHalf) {
    THistoryStore store(Path(), TMode::Write);
    store.Append({Row(Now, 1)});
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(Path().c_str(), &other), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(other, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
    try {
        store.Append({Row(Now + 1, 2)});
        ADD_FAILURE() << "written under another writer's lock";
    } catch (const EHistory& e) {
        EXPECT_NE(std::string(e.what()).find("locked"), std::string::npos) << e.what();
    }
    sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(other);
    store.Append({Row(Now + 2, 3)});
    const auto points = store.Exchanges(store.Hosts().at(0).Id, 0, Now + Day);
    ASSERT_EQ(points.size(), 2u);
    EXPECT_EQ(points[1].RttUs, 3);
}

TEST_F(HistoryFile, ReaderReadsWhileTheWriterWritesAndNeverWritesItself) {
    THistoryStore writer(Path(), TMode::Write);
    writer.Append({Row(Now, 1), Row(Now + Second, std::nullopt)});
    THistoryStore reader(Path(), TMode::Read);
    const int64_t host = reader.Hosts().at(0).Id;
    // A reader's open snapshot does not hold the writer up.
    writer.Append({Row(Now + 2 * Second, 3)});
    const auto points = reader.Exchanges(host, 0, Now + Day);
    ASSERT_EQ(points.size(), 3u);
    EXPECT_FALSE(points[1].RttUs);
    EXPECT_FALSE(points[1].Connected);
    EXPECT_THROW(reader.Append({Row(Now + 3 * Second, 4)}), EHistory);
}

}  // namespace
}  // namespace pingarnya
