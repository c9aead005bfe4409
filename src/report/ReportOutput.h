#pragma once

#include <string>

#include "report/Report.h"

namespace pingarnya {

// The terminal report: the range, the monitored and unknown time, one row per host and the
// lines not understood. UTF-8, with no control character in it (VisibleText), names and
// addresses cut to a cell's width with "…".
std::string ReportTable(const TReport& AReport, const std::string& ALogFolder);

// One row per outage, by start: address, name, start, end (empty while open), seconds. ISO
// 8601 local times, RFC 4180 (CR LF, fields quoted where they must be), UTF-8. Names and
// addresses whole, control characters made visible, and a cell a spreadsheet would take for a
// formula (a leading "=", "+", "-" or "@") preceded by "'".
std::string OutageCsv(const TReport& AReport);

// A self-contained page: timeline bands per host, a per-day availability strip, the table
// and the outage list. Inline SVG and CSS only; nothing is fetched and nothing runs.
std::string ReportHtml(const TReport& AReport, const std::string& ALogFolder);

// How a name or an address from the files is shown: valid UTF-8 as it is, other bytes read as
// Windows-1251, an empty address as "(empty)".
std::string ShownText(const std::string& ABytes);
// Control characters made visible: C0 and DEL as "\x1b", C1 and the direction marks
// (U+202A to U+202E, U+2066 to U+2069) as "\u009b". A terminal shown these runs them.
std::string VisibleText(const std::string& AUtf8);
// A round-trip time as the table shows it, "12.3 ms" ("-" for none); a loss, "0.5 %" ("-"
// without any exchange).
std::string RttText(const std::optional<int64_t>& AUs);
std::string LossText(const THistorySummary& ASummary);
// "&", "<", ">", quotes escaped; control characters shown as U+FFFD.
std::string HtmlEscaped(const std::string& AUtf8);

}  // namespace pingarnya
