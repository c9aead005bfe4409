// The report's latency and loss from the history beside the log: the table's two columns,
// the page's section, the CSV per host and day, and a history it cannot read.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "MonitorLog.h"
#include "TempFolder.h"
#include "history/HistoryStore.h"
#include "platform/rtl/Regional.h"
#include "report/ReportCommand.h"

namespace pingarnya {
namespace {

using testing::TMonitorLog;
using testing::TTempFolder;

namespace fs = std::filesystem;

constexpr int64_t Second = 1000000;
constexpr int64_t NineTen = int64_t{1709629800} * Second;  // 2024-03-05 09:10:00 UTC

class ReportLatency : public ::testing::Test {
protected:
    void SetUp() override {
        TMonitorLog log(FFolder.Folder(), DefaultFormatSettings());
        log.At(2024, 3, 5, 9, 0, 0).Start();
        log.At(2024, 3, 5, 9, 0, 1).Change("127.0.0.1", true);
    }
    // Ten answers of 1 to 10 ms and two losses for the log's host; a host the log does not
    // know; an answer the day after the range.
    void WriteHistory() {
        THistoryStore store(History(), THistoryStore::TMode::Write);
        std::vector<THistoryRow> rows;
        for (int k = 1; k <= 10; ++k)
            rows.push_back({NineTen + k * Second, "lo", "127.0.0.1", k * 1000, true});
        rows.push_back({NineTen + 20 * Second, "lo", "127.0.0.1", std::nullopt, false});
        rows.push_back({NineTen + 21 * Second, "renamed", "127.0.0.1", std::nullopt, false});
        rows.push_back({NineTen, "other", "127.0.0.9", 500, true});
        rows.push_back({NineTen + 86400 * Second, "lo", "127.0.0.1", 99000, true});
        store.Append(rows);
    }
    int Run(std::vector<std::string> AArgs) {
        FOut.clear();
        FErr.clear();
        return RunReport(AArgs, Log(), DefaultFormatSettings(), 0, FOut, FErr);
    }
    std::string Log() const { return FFolder.Folder() + "log"; }
    std::string History() const { return Log() + "/" + HistoryFileName; }
    std::string Output(const char* AName) const { return FFolder.Folder() + AName; }
    std::vector<std::string> Day() const {
        return {Log(), "--from", "2024-03-05", "--to", "2024-03-05"};
    }

    TTempFolder FFolder{"report"};
    std::string FOut, FErr;
};

TEST_F(ReportLatency, TableGainsMedianAndLossOnlyWithAHistory) {
    ASSERT_EQ(Run(Day()), 0) << FErr;
    const std::string without = FOut;
    EXPECT_EQ(without.find("Median RTT"), std::string::npos);
    WriteHistory();
    ASSERT_EQ(Run(Day()), 0) << FErr;
    // Both names of the address count; ranks 5 and 9 of ten times.
    EXPECT_NE(FOut.find("Longest  Median RTT    Loss  Last status"), std::string::npos) << FOut;
    EXPECT_NE(FOut.find("    5.0 ms  16.7 %  Connect"), std::string::npos) << FOut;
    // Everything before the table is as it was.
    EXPECT_EQ(FOut.substr(0, FOut.find("Name")), without.substr(0, without.find("Name")));
}

TEST_F(ReportLatency, CsvHasOneRowPerHostAndDayWithExchanges) {
    WriteHistory();
    ASSERT_EQ(Run({Log(), "--from", "2024-03-05", "--to", "2024-03-06", "--latency-csv", "-"}), 0)
        << FErr;
    EXPECT_EQ(FOut,
              "address,name,day,exchanges,lost,loss_percent,median_ms,p90_ms\r\n"
              "127.0.0.1,,2024-03-05,12,2,16.7,5.0,9.0\r\n"
              "127.0.0.1,,2024-03-06,1,0,0.0,99.0,99.0\r\n");
}

TEST_F(ReportLatency, PageGainsTheSectionWithASmokeChartPerHost) {
    std::vector<std::string> args = Day();
    args.insert(args.end(), {"--html", "-"});
    ASSERT_EQ(Run(args), 0) << FErr;
    EXPECT_EQ(FOut.find("Latency and loss"), std::string::npos);
    WriteHistory();
    ASSERT_EQ(Run(args), 0) << FErr;
    const std::size_t section = FOut.find("<h2>Latency and loss</h2>");
    ASSERT_NE(section, std::string::npos);
    EXPECT_LT(FOut.find("<h2>Timeline</h2>"), section);
    EXPECT_NE(FOut.find("<g class=\"smoke\" data-address=\"127.0.0.1\">", section),
              std::string::npos);
    EXPECT_NE(FOut.find("median 5.0 ms, 90th percentile 9.0 ms, loss 16.7 %", section),
              std::string::npos);
    EXPECT_NE(FOut.find("<path d=\"M", section), std::string::npos) << "no median line";
}

// A monitor killed before its first commit, or a report run the moment a monitor makes the
// file, leaves a history.sqlite with nothing in it yet: a history without exchanges, not a
// history the report cannot read.
TEST_F(ReportLatency, HistoryWithNothingCommittedYetHasNoFigures) {
    testing::WriteBytes(History(), "");
    ASSERT_EQ(Run(Day()), 0) << FErr;
    EXPECT_NE(FOut.find("Longest  Median RTT  Loss  Last status"), std::string::npos) << FOut;
    EXPECT_NE(FOut.find("         -     -  Connect"), std::string::npos) << FOut;
    EXPECT_EQ(testing::ReadBytes(History()), "");
}

TEST_F(ReportLatency, HistoryItCannotReadOrDoesNotHaveIsOneLine) {
    std::vector<std::string> args = Day();
    args.insert(args.end(), {"--latency-csv", Output("latency.csv")});
    ASSERT_EQ(Run(args), 1);
    EXPECT_EQ(FErr, "pingarnya-report: --latency-csv: no history.sqlite in " + Log() + "\n");
    testing::WriteBytes(History(), std::string(4096, 'g'));
    ASSERT_EQ(Run(Day()), 1);
    EXPECT_EQ(FErr.rfind("pingarnya-report: ", 0), 0u) << FErr;
    EXPECT_NE(FErr.find(std::string(HistoryFileName) + ": "), std::string::npos) << FErr;
    EXPECT_NE(FErr.find("file is not a database"), std::string::npos) << FErr;
    EXPECT_FALSE(fs::exists(Output("latency.csv")));
    // The history is one of the files the report reads: never an output.
    ASSERT_EQ(Run({Log(), "--latency-csv", History()}), 2);
    EXPECT_EQ(testing::ReadBytes(History()), std::string(4096, 'g'));
}

}  // namespace
}  // namespace pingarnya
