// Log days of 23 and 25 hours: a change of daylight saving time in the regional time zone,
// counted in real time by the terminal table, the CSV and the page.
#include <gtest/gtest.h>
#include <time.h>

#include <cstdlib>
#include <string>

#include "MonitorLog.h"
#include "TempFolder.h"
#include "report/Report.h"
#include "report/ReportCommand.h"

namespace pingarnya {
namespace {

using testing::ReadBytes;
using testing::TMonitorLog;
using testing::TTempFolder;

// Puts the time zone AZone in force (TZ) for its lifetime.
class TScopedZone {
public:
    explicit TScopedZone(const char* AZone) {
        if (const char* old = std::getenv("TZ")) FOld = old, FHadOld = true;
        ::setenv("TZ", AZone, 1);
        ::tzset();
    }
    ~TScopedZone() {
        if (FHadOld) ::setenv("TZ", FOld.c_str(), 1);
        else ::unsetenv("TZ");
        ::tzset();
    }
    TScopedZone(const TScopedZone&) = delete;
    TScopedZone& operator=(const TScopedZone&) = delete;

private:
    std::string FOld;
    bool FHadOld = false;
};

TEST(DaylightSaving, LogDaysOf23And25HoursGiveTrueTotals) {
    const struct {
        const char* Zone;
        int Year, Month, Day;  // the log date; the change is in the night after it
        int Hours;             // the log day's length
        const char* Range;     // the day's length as the table shows it
        const char* Outage;    // 01:30 to 04:30 on the wall clock, in real time
        long long OutageSeconds;
        long long MonitoredSeconds;  // 09:00 to 07:00 on the wall clock
    } cases[] = {
        {"Europe/Berlin", 2026, 3, 28, 23, "(23:00:00)", "02:00:00", 7200, 21 * 3600},
        {"Europe/Berlin", 2026, 10, 24, 25, "(1d 01:00:00)", "04:00:00", 14400, 23 * 3600},
        {"Europe/Moscow", 2010, 3, 27, 23, "(23:00:00)", "02:00:00", 7200, 21 * 3600},
        {"Europe/Moscow", 2010, 10, 30, 25, "(1d 01:00:00)", "04:00:00", 14400, 23 * 3600},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.Zone) + " " + std::to_string(c.Month));
        const TScopedZone zone(c.Zone);
        TTempFolder folder("dst");
        const TFormatSettings settings = testing::DottedDateSettings();
        {
            TMonitorLog log(folder.Folder(), settings);
            log.At(c.Year, c.Month, c.Day, 9, 0, 0).Start();
            log.At(c.Year, c.Month, c.Day, 9, 0, 1).Change("10.0.0.1", true);
            log.At(c.Year, c.Month, c.Day + 1, 1, 30, 0).Change("10.0.0.1", false);
            log.At(c.Year, c.Month, c.Day + 1, 4, 30, 0).Change("10.0.0.1", true);
            log.At(c.Year, c.Month, c.Day + 1, 7, 0, 0).Close();
        }
        const TSystemZone system;
        const std::string page = folder.Folder() + "page.html";
        const std::string csv = folder.Folder() + "outages.csv";
        std::string out, err;
        ASSERT_EQ(RunReport({folder.Folder() + "log", "--html", page, "--csv", csv}, "", settings,
                            0, out, err, system),
                  0)
            << err;
        EXPECT_NE(out.find(c.Range), std::string::npos) << out;
        EXPECT_NE(out.find("Monitored:  " + DurationText(c.MonitoredSeconds) +
                           "    Unknown: " + DurationText(c.Hours * 3600 - c.MonitoredSeconds)),
                  std::string::npos)
            << out;
        EXPECT_NE(out.find(std::string("  ") + c.Outage + "  " + c.Outage), std::string::npos)
            << out;
        char row[128];
        std::snprintf(row, sizeof row,
                      "10.0.0.1,,%04d-%02d-%02dT01:30:00,%04d-%02d-%02dT04:30:00,%lld", c.Year,
                      c.Month, c.Day + 1, c.Year, c.Month, c.Day + 1, c.OutageSeconds);
        EXPECT_NE(ReadBytes(csv).find(row), std::string::npos) << ReadBytes(csv);
        const std::string html = ReadBytes(page);
        EXPECT_NE(html.find(std::string("<td class=\"num\">") + c.Outage + "</td>"),
                  std::string::npos);
        EXPECT_NE(html.find("Error " +
                            ReadableText(ToWallSeconds({c.Year, c.Month, c.Day + 1, 1, 30, 0, 0})) +
                            " \xE2\x80\x93 "),
                  std::string::npos);
    }
}

// The hour that autumn repeats: a host down in its first pass and up again in its second is
// down for the real time between, though the wall clock went back.
TEST(DaylightSaving, RepeatedHourIsReadInTheOrderWritten) {
    const TScopedZone zone("Europe/Berlin");
    TTempFolder folder("dst");
    const TFormatSettings settings = testing::DottedDateSettings();
    {
        TMonitorLog log(folder.Folder(), settings);
        log.At(2026, 10, 24, 9, 0, 0).Start();
        log.At(2026, 10, 24, 9, 0, 1).Change("10.0.0.1", true);
        log.At(2026, 10, 25, 2, 15, 0).Change("10.0.0.1", false);  // summer time
        log.At(2026, 10, 25, 2, 10, 0).Change("10.0.0.1", true);   // winter time, 55 min later
        log.At(2026, 10, 25, 7, 0, 0).Close();
    }
    const TSystemZone system;
    TReportRequest request;
    request.LogFolder = folder.Folder() + "log";
    request.Zone = &system;
    const TReport report = BuildReport(request, settings);
    EXPECT_EQ(report.UnparsedCount, 0u);
    ASSERT_EQ(report.Hosts.size(), 1u);
    ASSERT_EQ(report.Hosts[0].Outages.size(), 1u);
    EXPECT_EQ(report.Hosts[0].TotalOutage(), 55 * 60);
    EXPECT_EQ(report.RangeEnd - report.RangeBegin, 25 * 3600);
    EXPECT_EQ(report.Days.size(), 1u);
    EXPECT_EQ(report.Days[0].Known, report.Hosts[0].Known);
}

}  // namespace
}  // namespace pingarnya
