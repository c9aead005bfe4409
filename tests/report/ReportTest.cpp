#include <gtest/gtest.h>
#include <filesystem>
#include <functional>

#include "MonitorLog.h"
#include "TempFolder.h"
#include "report/Report.h"
#include "report/ReportOutput.h"

namespace pingarnya {
namespace {

using testing::TMonitorLog;
using testing::TTempFolder;

TWallSeconds Moment(int AYear, int AMonth, int ADay, int AHour, int AMinute, int ASecond) {
    return ToWallSeconds({AYear, AMonth, ADay, AHour, AMinute, ASecond, 0});
}

TFormatSettings German() { return testing::DottedDateSettings(); }

TReport ReportOf(const TTempFolder& AFolder, bool ASegments = true) {
    TReportRequest request;
    request.LogFolder = AFolder.Folder() + "log";
    request.KeepSegments = ASegments;
    return BuildReport(request, German());
}

const THostReport& Host(const TReport& AReport, const std::string& AAddress) {
    for (const THostReport& host : AReport.Hosts) {
        if (host.Address == AAddress) return host;
    }
    throw std::runtime_error("no host " + AAddress);
}

}  // namespace

TEST(ReportIntervals, RunWithCloseLine) {
    TTempFolder folder("report");
    {
        TMonitorLog log(folder.Folder(), German());
        log.At(2024, 3, 5, 9, 0, 0).Start();
        log.At(2024, 3, 5, 9, 0, 5).Change("10.0.0.1", true);
        log.At(2024, 3, 5, 10, 0, 0).Change("10.0.0.1", false);
        log.At(2024, 3, 5, 10, 30, 0).Change("10.0.0.1", true);
        log.At(2024, 3, 5, 12, 0, 0).Close();
    }
    const TReport report = ReportOf(folder);
    EXPECT_EQ(report.RangeBegin, Moment(2024, 3, 5, 8, 0, 0));
    EXPECT_EQ(report.RangeEnd, Moment(2024, 3, 6, 8, 0, 0));
    EXPECT_EQ(report.Monitored, 3 * 3600);
    EXPECT_EQ(report.Unknown(), 21 * 3600);
    ASSERT_EQ(report.Hosts.size(), 1u);
    const THostReport& host = report.Hosts[0];
    EXPECT_EQ(host.Known, 3 * 3600 - 5);
    EXPECT_EQ(host.Up, 3 * 3600 - 5 - 1800);
    ASSERT_EQ(host.Outages.size(), 1u);
    EXPECT_EQ(host.Outages[0].Begin, Moment(2024, 3, 5, 10, 0, 0));
    EXPECT_EQ(host.Outages[0].End, Moment(2024, 3, 5, 10, 30, 0));
    EXPECT_FALSE(host.Outages[0].Open());
    EXPECT_EQ(host.LastStatus, THostState::Up);
    EXPECT_EQ(host.LastSince, Moment(2024, 3, 5, 10, 30, 0));
    EXPECT_TRUE(report.Unparsed.empty());
}

// A run that ended without a close line (a crash, a pulled plug) ends at its last line; the
// time until the next start is unknown, and an "Error" on both sides of it is two outages,
// each cut where its run's watch ends.
TEST(ReportIntervals, RunWithoutCloseLineEndsAtItsLastLine) {
    TTempFolder folder("report");
    {
        TMonitorLog log(folder.Folder(), German());
        log.At(2024, 3, 5, 9, 0, 0).Start();
        log.At(2024, 3, 5, 9, 0, 5).Change("10.0.0.1", true);
        log.At(2024, 3, 5, 9, 0, 6).Change("10.0.0.2", true);
        log.At(2024, 3, 5, 11, 0, 0).Change("10.0.0.1", false);
        log.At(2024, 3, 5, 14, 0, 0).Start();
        log.At(2024, 3, 5, 14, 0, 5).Change("10.0.0.1", false);
        log.At(2024, 3, 5, 14, 0, 6).Change("10.0.0.2", true);
        log.At(2024, 3, 5, 15, 0, 0).Change("10.0.0.1", true);
        log.At(2024, 3, 5, 16, 0, 0).Close();
    }
    const TReport report = ReportOf(folder);
    EXPECT_EQ(report.Monitored, 2 * 3600 + 2 * 3600);
    const THostReport& first = Host(report, "10.0.0.1");
    EXPECT_EQ(first.Known, (2 * 3600 - 5) + (2 * 3600 - 5));
    EXPECT_EQ(first.Up, (2 * 3600 - 5) + 3600);
    ASSERT_EQ(first.Outages.size(), 2u);
    EXPECT_EQ(first.Outages[0].Begin, Moment(2024, 3, 5, 11, 0, 0));
    EXPECT_EQ(first.Outages[0].End, Moment(2024, 3, 5, 11, 0, 0));
    EXPECT_EQ(first.Outages[0].Ending, TOutageEnd::RunEnded);
    EXPECT_EQ(first.Outages[1].Begin, Moment(2024, 3, 5, 14, 0, 5));
    EXPECT_EQ(first.Outages[1].End, Moment(2024, 3, 5, 15, 0, 0));
    EXPECT_EQ(first.Outages[1].Ending, TOutageEnd::Connect);
    const THostReport& second = Host(report, "10.0.0.2");
    EXPECT_EQ(second.Known, (2 * 3600 - 6) + (2 * 3600 - 6));
    EXPECT_EQ(second.Up, second.Known);
    EXPECT_TRUE(second.Outages.empty());
    // Its status held over the gap: the same since as before it.
    EXPECT_EQ(second.LastSince, Moment(2024, 3, 5, 9, 0, 6));
    // The band: known, unknown over the gap, known again.
    ASSERT_EQ(second.Segments.size(), 2u);
    EXPECT_EQ(second.Segments[0].End, Moment(2024, 3, 5, 11, 0, 0));
    EXPECT_EQ(second.Segments[1].Begin, Moment(2024, 3, 5, 14, 0, 6));
}

// A run over 08:00 goes on in the next day's file; its stretches and the per-day shares are
// cut at the log day's edge, and an outage still open at the end of the logs stays open.
TEST(ReportIntervals, IntervalsRunAcrossLogDayFiles) {
    TTempFolder folder("report");
    {
        TMonitorLog log(folder.Folder(), German());
        log.At(2024, 3, 6, 7, 0, 0).Start();  // into l_240305.log
        log.At(2024, 3, 6, 7, 0, 0).Change("10.0.0.1", true);
        log.At(2024, 3, 6, 7, 59, 59).Change("10.0.0.1", false);
        log.At(2024, 3, 6, 8, 0, 0)
            .Change("10.0.0.2", true);  // into l_240306.log, a creation line first
        log.At(2024, 3, 6, 9, 0, 0).Close();
    }
    ASSERT_TRUE(std::filesystem::exists(folder.Path() / "log" / "l_240305.log"));
    ASSERT_TRUE(std::filesystem::exists(folder.Path() / "log" / "l_240306.log"));
    const TReport report = ReportOf(folder);
    EXPECT_EQ(report.FilesRead, 2u);
    EXPECT_EQ(report.RangeBegin, Moment(2024, 3, 5, 8, 0, 0));
    EXPECT_EQ(report.RangeEnd, Moment(2024, 3, 7, 8, 0, 0));
    EXPECT_EQ(report.Monitored, 2 * 3600);
    const THostReport& first = Host(report, "10.0.0.1");
    EXPECT_EQ(first.Known, 2 * 3600);
    EXPECT_EQ(first.Up, 3599);
    ASSERT_EQ(first.Outages.size(), 1u);
    EXPECT_EQ(first.Outages[0].Begin, Moment(2024, 3, 6, 7, 59, 59));
    EXPECT_EQ(first.Outages[0].Seconds(), 3601);  // ended by the close line, not by a Connect
    ASSERT_EQ(report.Days.size(), 2u);
    EXPECT_EQ(report.Days[0].Known, 3600);  // 07:00..08:00 of host 1
    EXPECT_EQ(report.Days[0].Up, 3599);
    EXPECT_EQ(report.Days[1].Known, 3600 + 3600);  // 08:00..09:00 of both hosts
    EXPECT_EQ(report.Days[1].Up, 3600);
    // The range picks the files by their log date.
    TReportRequest request;
    request.LogFolder = folder.Folder() + "log";
    std::int64_t day = 0;
    CivilDays(2024, 3, 6, day);
    request.FromDay = day;
    const TReport second = BuildReport(request, German());
    EXPECT_EQ(second.FilesRead, 1u);
    EXPECT_EQ(second.RangeBegin, Moment(2024, 3, 6, 8, 0, 0));
    // Lines before the first start in the range belong to a run begun earlier.
    EXPECT_EQ(second.Monitored, 3600);
    EXPECT_EQ(Host(second, "10.0.0.2").Known, 3600);
}

// Names come from config.ini beside the log folder; an address no longer in it is still
// reported, and a listed host with no line has no known time.
TEST(ReportIntervals, NamesFromTheHostListAndAddressesNoLongerInIt) {
    TTempFolder folder("report");
    testing::WriteBytes(folder.Path() / "config.ini",
                        "router;10.0.0.1\r\n\xf1\xe5\xf0\xe2\xe5\xf0;10.0.0.3\r\n");
    {
        TMonitorLog log(folder.Folder(), German());
        log.At(2024, 3, 5, 9, 0, 0).Start();
        log.At(2024, 3, 5, 9, 0, 1).Change("10.0.0.9", false);
        log.At(2024, 3, 5, 9, 0, 2).Change("10.0.0.1", true);
    }
    const TReport report = ReportOf(folder);
    ASSERT_EQ(report.Hosts.size(), 3u);
    EXPECT_EQ(report.Hosts[0].Name, "router");
    EXPECT_EQ(report.Hosts[1].Name, "\xf1\xe5\xf0\xe2\xe5\xf0");
    EXPECT_EQ(report.Hosts[1].Known, 0);
    EXPECT_EQ(report.Hosts[2].Address, "10.0.0.9");
    EXPECT_EQ(report.Hosts[2].Name, "");
    // No close line, no later line: the run ends at its last line, the outage is open.
    ASSERT_EQ(report.Hosts[2].Outages.size(), 1u);
    EXPECT_TRUE(report.Hosts[2].Outages[0].Open());
    EXPECT_EQ(report.Hosts[2].Outages[0].Seconds(), 1);
}

// IPv6 hosts: each address as the list writes it is one host, named from the list; two
// spellings of one address stay two rows, as the monitor logs each row by its own text.
TEST(ReportIntervals, Ipv6AddressesInChangeLinesAreHosts) {
    TTempFolder folder("report6");
    testing::WriteBytes(folder.Path() / "config.ini",
                        "far;2001:2:0:1::2\r\nlink;fe80::2%v0\r\nmixed;198.18.0.2\r\n");
    {
        TMonitorLog log(folder.Folder(), German());
        log.At(2024, 3, 5, 9, 0, 0).Start();
        log.At(2024, 3, 5, 9, 0, 1).Change("2001:2:0:1::2", true);
        log.At(2024, 3, 5, 9, 0, 2).Change("fe80::2%v0", true);
        log.At(2024, 3, 5, 9, 0, 3).Change("198.18.0.2", true);
        log.At(2024, 3, 5, 9, 10, 1).Change("2001:2:0:1::2", false);
        log.At(2024, 3, 5, 9, 12, 1).Change("2001:2:0:1::2", true);
        log.At(2024, 3, 5, 9, 20, 0).Close();
    }
    const TReport report = ReportOf(folder);
    ASSERT_EQ(report.Hosts.size(), 3u);
    const THostReport& far = Host(report, "2001:2:0:1::2");
    EXPECT_EQ(far.Name, "far");
    ASSERT_EQ(far.Outages.size(), 1u);
    EXPECT_FALSE(far.Outages[0].Open());
    EXPECT_EQ(far.Outages[0].Seconds(), 120);
    EXPECT_EQ(Host(report, "fe80::2%v0").Name, "link");
    EXPECT_TRUE(Host(report, "fe80::2%v0").Outages.empty());
    EXPECT_EQ(Host(report, "198.18.0.2").Name, "mixed");
}

TEST(ReportIntervals, LinesNotUnderstoodAreCountedByFileAndLine) {
    TTempFolder folder("report");
    {
        TMonitorLog log(folder.Folder(), German());
        log.At(2024, 3, 5, 9, 0, 0).Start();
        log.At(2024, 3, 5, 9, 0, 1).Change("10.0.0.1", true);
    }
    const auto path = folder.Path() / "log" / "l_240305.log";
    testing::WriteBytes(path, testing::ReadBytes(path) +
                                  "half a line\r\n\r\n05.03.2024 9:30:00 10.0.0.1 Error\r\n");
    const TReport report = ReportOf(folder);
    EXPECT_EQ(report.UnparsedCount, 2u);
    ASSERT_EQ(report.Unparsed.size(), 2u);
    EXPECT_EQ(report.Unparsed[0].File, "l_240305.log");
    EXPECT_EQ(report.Unparsed[0].Line, 4u);  // after the creation, start and change lines
    EXPECT_EQ(report.Unparsed[1].Line, 5u);
    EXPECT_EQ(report.LinesRead, 6u);
    EXPECT_EQ(Host(report, "10.0.0.1").Outages.size(), 1u);
}

// A log day that is not over yet ends now: what comes later is neither monitored nor unknown.
TEST(ReportIntervals, TheRangeEndsNowWhileTheLastLogDayRuns) {
    TTempFolder folder("report");
    {
        TMonitorLog log(folder.Folder(), German());
        log.At(2024, 3, 5, 9, 0, 0).Start();
        log.At(2024, 3, 5, 9, 0, 0).Change("10.0.0.1", true);
        log.At(2024, 3, 5, 12, 0, 0).Close();
    }
    TReportRequest request;
    request.LogFolder = folder.Folder() + "log";
    request.Now = Moment(2024, 3, 5, 13, 0, 0);
    const TReport report = BuildReport(request, German());
    EXPECT_EQ(report.RangeEnd, request.Now);
    EXPECT_EQ(report.Monitored, 3 * 3600);
    // A monitor first started today: the range begins at its start, not at 08:00.
    EXPECT_EQ(report.RangeBegin, Moment(2024, 3, 5, 9, 0, 0));
    EXPECT_EQ(report.Unknown(), 3600);
}

// While the monitor runs its log holds only changes: an outage open in the latest run lasts up
// to the report's time when that lies in its last line's log day or the next; a run left
// without a close line longer ago, or followed by another start, ends at its last line; no
// outage reaches into the time nobody watched. Each row's clock is fixed; the page's outage
// list shows each ending as its last column says.
TEST(ReportIntervals, OpenOutageEndsWhereTheWatchEnds) {
    struct TExpectedOutage {
        TWallSeconds Begin, End;
        TOutageEnd Ending;
        const char* PageEnd;  // the page's end cell
    };
    struct TCase {
        const char* Name;
        std::function<void(TMonitorLog&)> Write;
        TWallSeconds Now;
        TWallSeconds Monitored;
        std::vector<TExpectedOutage> Outages;  // of 10.0.0.1
    };
    const auto downAt0958 = [](TMonitorLog& ALog) {
        ALog.At(2024, 3, 5, 9, 0, 0).Start();
        ALog.At(2024, 3, 5, 9, 0, 1).Change("10.0.0.1", true);
        ALog.At(2024, 3, 5, 9, 58, 30).Change("10.0.0.1", false);
    };
    const TWallSeconds down = Moment(2024, 3, 5, 9, 58, 30);
    const std::vector<TCase> cases = {
        {"down 90 s ago, the monitor still runs",
         downAt0958,
         Moment(2024, 3, 5, 10, 0, 0),
         3600,
         {{down, Moment(2024, 3, 5, 10, 0, 0), TOutageEnd::StillDown, "still down"}}},
        {"still runs, the report made in the next log day",
         downAt0958,
         Moment(2024, 3, 6, 9, 0, 0),
         24 * 3600,
         {{down, Moment(2024, 3, 6, 9, 0, 0), TOutageEnd::StillDown, "still down"}}},
        {"left without a close line two days ago",
         downAt0958,
         Moment(2024, 3, 7, 12, 0, 0),
         58 * 60 + 30,
         {{down, down, TOutageEnd::RunEnded, "unknown after 2024-03-05 09:58:30"}}},
        {"killed after 4 s, started again 8 min later",
         [](TMonitorLog& ALog) {
             ALog.At(2024, 3, 5, 9, 0, 0).Start();
             ALog.At(2024, 3, 5, 9, 0, 2).Change("10.0.0.1", false);
             ALog.At(2024, 3, 5, 9, 0, 4).Change("10.0.0.2", true);
             ALog.At(2024, 3, 5, 9, 8, 4).Start();
             ALog.At(2024, 3, 5, 9, 8, 5).Change("10.0.0.1", true);
             ALog.At(2024, 3, 5, 9, 10, 0).Close();
         },
         Moment(2024, 3, 5, 12, 0, 0),
         4 + 116,
         {{Moment(2024, 3, 5, 9, 0, 2), Moment(2024, 3, 5, 9, 0, 4), TOutageEnd::RunEnded,
           "unknown after 2024-03-05 09:00:04"}}},
        {"closed while down, down again in the next run",
         [](TMonitorLog& ALog) {
             ALog.At(2024, 3, 5, 9, 0, 0).Start();
             ALog.At(2024, 3, 5, 9, 0, 10).Change("10.0.0.1", false);
             ALog.At(2024, 3, 5, 9, 30, 0).Close();
             ALog.At(2024, 3, 5, 10, 0, 0).Start();
             ALog.At(2024, 3, 5, 10, 0, 5).Change("10.0.0.1", false);
             ALog.At(2024, 3, 5, 10, 10, 0).Change("10.0.0.1", true);
         },
         Moment(2024, 3, 5, 11, 0, 0),
         30 * 60 + 3600,
         {{Moment(2024, 3, 5, 9, 0, 10), Moment(2024, 3, 5, 9, 30, 0), TOutageEnd::RunEnded,
           "unknown after 2024-03-05 09:30:00"},
          {Moment(2024, 3, 5, 10, 0, 5), Moment(2024, 3, 5, 10, 10, 0), TOutageEnd::Connect,
           "2024-03-05 10:10:00"}}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TTempFolder folder("report-open");
        {
            TMonitorLog log(folder.Folder(), German());
            c.Write(log);
        }
        TReportRequest request;
        request.LogFolder = folder.Folder() + "log";
        request.KeepSegments = true;
        request.Now = c.Now;
        const TReport report = BuildReport(request, German());
        EXPECT_EQ(report.Monitored, c.Monitored);
        const THostReport& host = Host(report, "10.0.0.1");
        ASSERT_EQ(host.Outages.size(), c.Outages.size());
        const std::string page = ReportHtml(report, request.LogFolder);
        for (std::size_t i = 0; i < c.Outages.size(); ++i) {
            EXPECT_EQ(host.Outages[i].Begin, c.Outages[i].Begin) << i;
            EXPECT_EQ(host.Outages[i].End, c.Outages[i].End) << i;
            EXPECT_EQ(host.Outages[i].Ending, c.Outages[i].Ending) << i;
            EXPECT_NE(page.find("</td><td>" + std::string(c.Outages[i].PageEnd) +
                                "</td><td class=\"num\">" +
                                DurationText(c.Outages[i].End - c.Outages[i].Begin) + "</td>"),
                      std::string::npos)
                << i;
        }
        EXPECT_LE(host.TotalOutage(), report.Monitored);
        EXPECT_LE(host.Known, report.Monitored);
    }
}

// The range of a report without --from begins where monitoring first began when that is
// less than a week before the report's time, so that a new monitor's first hours fill the
// page; an older log, or a range asked for, begins at its first log day's 08:00.
TEST(ReportIntervals, ANewMonitorsRangeBeginsAtItsStart) {
    struct TCase {
        const char* Name;
        TWallSeconds Now;
        bool From;
        TWallSeconds Begin;
    };
    const TWallSeconds start = Moment(2024, 3, 6, 7, 0, 0);  // log day 5 March, from 08:00
    const std::vector<TCase> cases = {
        {"started an hour ago", Moment(2024, 3, 6, 8, 0, 0), false, start},
        {"started six days ago", Moment(2024, 3, 12, 7, 30, 0), false, start},
        {"started eight days ago", Moment(2024, 3, 14, 7, 0, 0), false,
         Moment(2024, 3, 5, 8, 0, 0)},
        {"the range given with --from", Moment(2024, 3, 6, 8, 0, 0), true,
         Moment(2024, 3, 5, 8, 0, 0)},
    };
    TTempFolder folder("report-new");
    {
        TMonitorLog log(folder.Folder(), German());
        log.At(2024, 3, 6, 7, 0, 0).Start();
        log.At(2024, 3, 6, 7, 0, 1).Change("10.0.0.1", true);
        log.At(2024, 3, 6, 7, 50, 0).Close();
    }
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TReportRequest request;
        request.LogFolder = folder.Folder() + "log";
        request.Now = c.Now;
        std::int64_t day = 0;
        CivilDays(2024, 3, 5, day);
        if (c.From) request.FromDay = day;
        const TReport report = BuildReport(request, German());
        EXPECT_EQ(report.RangeBegin, c.Begin);
        ASSERT_FALSE(report.Days.empty());
        EXPECT_EQ(report.Days.front().Begin, c.Begin);
        EXPECT_EQ(report.Monitored, 50 * 60);
        EXPECT_EQ(Host(report, "10.0.0.1").Known, 50 * 60 - 1);
    }
}

TEST(ReportIntervals, BadInputIsRefusedWithItsReason) {
    TTempFolder folder("report");
    TReportRequest request;
    request.LogFolder = folder.Folder() + "log";
    try {
        BuildReport(request, German());
        FAIL();
    } catch (const EReportError& error) {
        EXPECT_NE(error.Message().find("No log folder"), std::string::npos) << error.Message();
    }
    std::filesystem::create_directories(folder.Path() / "log");
    testing::WriteBytes(folder.Path() / "log" / "l_24030.log", "not a log's name");
    try {
        BuildReport(request, German());
        FAIL();
    } catch (const EReportError& error) {
        EXPECT_NE(error.Message().find("No log files"), std::string::npos) << error.Message();
    }
}

}  // namespace pingarnya
