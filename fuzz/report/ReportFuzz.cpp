// Feeds arbitrary host lists, day files and file names through the report's whole path: the
// builder, the terminal table, the CSV and the page. Besides never crashing, the report must
// keep its own promises: no control character in the table, every outage inside the range,
// no total above the range, availability between 0 and 100 %. And the day files read line by
// line through the general parser alone give the same table, CSV and page.
//
// Input: the host list up to the first 0xFF byte, then day files, each as one byte of name
// length, the name, two bytes of log day (counted from 2026-01-01), and the file's bytes up to
// the next 0xFF.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "logformat/HostLine.h"
#include "logformat/LogFileLines.h"
#include "logformat/LogLine.h"
#include "report/Report.h"
#include "report/ReportOutput.h"

namespace {

using namespace pingarnya;

struct TDayFile {
    std::string Name;
    std::int64_t Day;
    std::string_view Bytes;
};

void Check(bool ACondition) {
    if (!ACondition) std::abort();
}

void CheckNoControls(const std::string& AText) {
    for (std::size_t i = 0; i < AText.size(); ++i) {
        const auto c = static_cast<unsigned char>(AText[i]);
        Check(c >= 0x20 || c == '\n');
        Check(c != 0x7F);
        // C1 controls in UTF-8.
        if (c == 0xC2 && i + 1 < AText.size()) {
            const auto next = static_cast<unsigned char>(AText[i + 1]);
            Check(next < 0x80 || next > 0x9F);
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* AData, size_t ASize) {
    const std::string_view input(reinterpret_cast<const char*>(AData), ASize);
    std::size_t end = input.find('\xff');
    const std::string_view list = input.substr(0, end);
    std::vector<TDayFile> files;
    std::int64_t first = 20454;  // 2026-01-01
    while (end != std::string_view::npos && end + 4 <= input.size()) {
        std::size_t pos = end + 1;
        const std::size_t nameLength = static_cast<unsigned char>(input[pos++]) % 16;
        if (pos + nameLength + 2 > input.size()) break;
        TDayFile file;
        file.Name = std::string(input.substr(pos, nameLength));
        pos += nameLength;
        file.Day = first + (static_cast<unsigned char>(input[pos]) * 256 +
                            static_cast<unsigned char>(input[pos + 1])) %
                               400;
        pos += 2;
        end = input.find('\xff', pos);
        file.Bytes = input.substr(pos, end == std::string_view::npos ? end : end - pos);
        files.push_back(file);
    }
    if (files.empty()) return 0;
    std::stable_sort(files.begin(), files.end(),
                     [](const TDayFile& A, const TDayFile& B) { return A.Day < B.Day; });

    static const TLogLineParser parser(DefaultFormatSettings());
    const TWallSeconds rangeBegin = LogDayBegin(files.front().Day);
    const TWallSeconds rangeEnd = LogDayBegin(files.back().Day + 1);
    TReportBuilder builder(rangeBegin, rangeEnd, true);
    TLogFileLines lines;
    lines.Assign(list);
    std::string_view line;
    while (lines.Next(line)) {
        const THostLine host = SplitHostLine(line);
        builder.AddListedHost(host.Address, host.Name);
    }
    for (const TDayFile& file : files) {
        lines.Assign(file.Bytes);
        AddLogFile(builder, parser, lines, file.Name, file.Day);
    }
    // Half the inputs are reported an hour before their range ends, as while the monitor
    // runs (its latest run may last up to then, a new monitor's range begins at its start);
    // the others without a time of their own.
    const TRealSeconds now = input.size() % 2 == 0 ? rangeEnd - 3600 : 0;
    const TReport report = builder.Finish(now, true);

    static const TLogLineParser generalParser(DefaultFormatSettings());
    TReportBuilder general(rangeBegin, rangeEnd, true);
    lines.Assign(list);
    while (lines.Next(line)) {
        const THostLine host = SplitHostLine(line);
        general.AddListedHost(host.Address, host.Name);
    }
    for (const TDayFile& file : files) {
        lines.Assign(file.Bytes);
        const TLogDay day(file.Day);
        std::size_t count = 0;
        while (lines.Next(line)) {
            ++count;
            TLogLine parsed;
            bool taken = generalParser.Parse(line, day, parsed);
            if (taken) {
                parsed.Moment = general.RealMoment(parsed.Moment, file.Day);
                taken = general.Add(parsed);
            }
            if (!taken) general.AddUnparsed(file.Name, count);
        }
        general.CountFile(count);
    }
    const TReport generalReport = general.Finish(now, true);
    Check(report.UnparsedCount == generalReport.UnparsedCount);
    Check(ReportTable(report, "log") == ReportTable(generalReport, "log"));
    Check(OutageCsv(report) == OutageCsv(generalReport));
    Check(ReportHtml(report, "log") == ReportHtml(generalReport, "log"));

    const TWallSeconds range = report.RangeEnd - report.RangeBegin;
    Check(report.Monitored >= 0 && report.Monitored <= range);
    for (const THostReport& host : report.Hosts) {
        Check(host.Up >= 0 && host.Up <= host.Known && host.Known <= range);
        Check(host.TotalOutage() <= range);
        // No outage reaches into time nobody watched.
        Check(host.TotalOutage() <= report.Monitored);
        for (const TOutage& outage : host.Outages) {
            Check(outage.Begin >= report.RangeBegin && outage.End <= report.RangeEnd);
            Check(outage.Begin <= outage.End);
        }
    }
    for (const TDayAvailability& day : report.Days) Check(day.Up >= 0 && day.Up <= day.Known);

    CheckNoControls(ReportTable(report, "log"));
    const std::string csv = OutageCsv(report);
    const std::string page = ReportHtml(report, "log");
    Check(page.find("<script") == std::string::npos);
    return 0;
}
