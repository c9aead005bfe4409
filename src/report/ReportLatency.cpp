/*
 * Joins the stored round-trip history to a finished report and writes it as CSV. ReadReportLatency
 * gathers each report host's exchanges and bucket summaries as timed parts, sorts them, and
 * combines them over the whole range, over each log day and over equal stretches for the chart.
 * Its results follow the order of the report's Hosts and Days, and LatencyCsv relies on that when
 * it pairs them by index.
 */
#include "report/ReportLatency.h"

#include <algorithm>
#include <filesystem>
#include <utility>

#include "history/HistoryStore.h"
#include "platform/rtl/Text.h"
#include "report/ReportOutput.h"
#include "report/WallTime.h"

namespace pingarnya {

namespace {

// The history counts in microseconds and the report in whole seconds; times are multiplied by this
// for the query and divided by it on the way back.
constexpr int64_t UsPerSecond = 1000000;

// A part of a host's history: one exchange, or a five-minute summary at its span's start.
struct TPart {
    TRealSeconds At;
    THistorySummary Summary;
};

// AParts sorted by time: the parts with ABegin <= At < AEnd joined.
THistorySummary CombinedOver(const std::vector<TPart>& AParts, TRealSeconds ABegin,
                             TRealSeconds AEnd) {
    // Both searches look for the first part not before a moment, which makes the end exclusive: a
    // part at exactly 08:00 counts in the day that begins then, not in the one that ends. An empty
    // or reversed span gives no parts.
    const auto byTime = [](const TPart& APart, TRealSeconds AAt) { return APart.At < AAt; };
    const auto first = std::lower_bound(AParts.begin(), AParts.end(), ABegin, byTime);
    const auto last = std::lower_bound(first, AParts.end(), AEnd, byTime);
    std::vector<THistorySummary> inside;
    inside.reserve(static_cast<std::size_t>(last - first));
    for (auto part = first; part != last; ++part) inside.push_back(part->Summary);
    return CombinedSummary(inside);
}

// Rounds to the nearest tenth in whole numbers: 1250 us gives 1300 / 100 = 13, shown as "1.3". A
// missing value leaves the cell empty, which keeps it apart from "0.0".
std::string Milliseconds(const std::optional<int64_t>& AUs) {
    if (!AUs) return "";
    const int64_t tenths = (*AUs + 50) / 100;  // 0.1 ms
    return std::to_string(tenths / 10) + "." + std::to_string(tenths % 10);
}

std::string CsvCell(const std::string& AText) {
    std::string text = AText;
    // As the outage CSV: a spreadsheet must not take a name for a formula.
    if (!text.empty() && (text[0] == '=' || text[0] == '+' || text[0] == '-' || text[0] == '@'))
        text = "'" + text;
    // The apostrophe was added before this step so that it ends up inside the quotes: =a,b becomes
    // "'=a,b".
    if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
    std::string quoted = "\"";
    for (char c : text) {
        // A quote inside a quoted cell is doubled, so a"b is written as "a""b".
        if (c == '"') quoted += '"';
        quoted += c;
    }
    return quoted + "\"";
}

}  // namespace

// Gives nullopt when the folder has no history file, which is no error. A history that fails while
// it is read raises EReportError instead.
std::optional<TReportLatency> ReadReportLatency(const TReport& AReport,
                                                const std::string& ALogFolder, int ABins) {
    const std::string path = (std::filesystem::path(ALogFolder) / HistoryFileName).string();
    std::error_code ignored;
    if (!std::filesystem::is_regular_file(path, ignored)) return std::nullopt;
    // One list for each report host, by the same index; a host the history does not know keeps an
    // empty list and still gets its entry in the result.
    std::vector<std::vector<TPart>> parts(AReport.Hosts.size());
    try {
        THistoryStore store(path, THistoryStore::TMode::Read);
        const int64_t fromUs = AReport.RangeBegin * UsPerSecond;
        const int64_t toUs = AReport.RangeEnd * UsPerSecond;
        const std::vector<THistoryHost> hosts = store.Hosts();
        for (std::size_t h = 0; h < AReport.Hosts.size(); ++h) {
            // The report holds the address as the log's bytes, so it is converted before it is
            // compared with the history's text.
            const std::string address = DisplayUtf8(AReport.Hosts[h].Address);
            for (const THistoryHost& host : hosts) {
                // The loop goes on after a match, so several history entries with one address all
                // add to the same host.
                if (host.Address != address) continue;
                for (const THistoryPoint& point : store.Exchanges(host.Id, fromUs, toUs))
                    parts[h].push_back({point.TimeUs / UsPerSecond, SingleSummary(point.RttUs)});
                for (const THistoryBucket& bucket : store.Buckets(host.Id, fromUs, toUs))
                    parts[h].push_back({bucket.StartUs / UsPerSecond, bucket.Summary});
            }
        }
    } catch (const EHistory& failure) {
        // Turned into the exception RunReport catches, so that a bad history ends in a message and
        // exit code 1.
        throw EReportError(failure.Message());
    }
    TReportLatency latency;
    // At least 1, because the stretch of a part is found by dividing by it and the range may be
    // empty.
    const TRealSeconds span = std::max<TRealSeconds>(1, AReport.RangeEnd - AReport.RangeBegin);
    for (std::vector<TPart>& host : parts) {
        // A year's days and stretches each found by a search, not a pass over the year.
        std::stable_sort(host.begin(), host.end(),
                         [](const TPart& A, const TPart& B) { return A.At < B.At; });
        THostLatency result;
        result.Range = CombinedOver(host, AReport.RangeBegin, AReport.RangeEnd);
        for (const TDayAvailability& day : AReport.Days)
            result.Days.push_back(CombinedOver(host, day.Begin, day.End));
        // Each part into its stretch in one pass.
        std::vector<std::vector<THistorySummary>> bins(static_cast<std::size_t>(ABins));
        for (const TPart& part : host) {
            // Multiplies before dividing to keep the fraction: with 96 stretches over 86400 s, a
            // part 1000 s in gives 96000 / 86400 = 1, the second stretch.
            const auto bin =
                static_cast<std::size_t>((part.At - AReport.RangeBegin) * ABins / span);
            // The first test is needed because division truncates towards zero: a part just before
            // the range would otherwise land in stretch 0. The second drops parts at or past the
            // end.
            if (part.At >= AReport.RangeBegin && bin < bins.size())
                bins[bin].push_back(part.Summary);
        }
        for (int b = 0; b < ABins; ++b) {
            // Empty stretches are left out, so Bins can be shorter than ABins and its entries must
            // be placed by their Begin and End, not by index.
            if (bins[static_cast<std::size_t>(b)].empty()) continue;
            // A stretch's End comes from the same formula as the next one's Begin, so neighbours
            // meet even when the span does not divide evenly: 10 s in 3 parts gives 0, 3, 6 and
            // 10.
            result.Bins.push_back({AReport.RangeBegin + span * b / ABins,
                                   AReport.RangeBegin + span * (b + 1) / ABins,
                                   CombinedSummary(bins[static_cast<std::size_t>(b)])});
        }
        latency.Hosts.push_back(std::move(result));
    }
    return latency;
}

// Writes one row for each host and log day that has exchanges, and the heading alone when the
// report has no history.
std::string LatencyCsv(const TReport& AReport) {
    std::string out = "address,name,day,exchanges,lost,loss_percent,median_ms,p90_ms\r\n";
    if (!AReport.Latency) return out;
    for (std::size_t h = 0; h < AReport.Hosts.size(); ++h) {
        const THostReport& host = AReport.Hosts[h];
        const std::string address = CsvCell(VisibleText(ShownText(host.Address)));
        const std::string name = CsvCell(VisibleText(ShownText(host.Name)));
        const THostLatency& latency = AReport.Latency->Hosts[h];
        for (std::size_t d = 0; d < AReport.Days.size() && d < latency.Days.size(); ++d) {
            const THistorySummary& day = latency.Days[d];
            // Leaves out days without exchanges, which also keeps the division below from dividing
            // by zero.
            if (day.Count == 0) continue;
            // Tenths of a percent, with half the count added to round to the nearest: 2 lost of 3
            // gives 2001 / 3 = 667, written as 66.7.
            const int64_t permille = (day.Lost * 1000 + day.Count / 2) / day.Count;
            out += address + "," + name + "," + IsoDateText(AReport.Days[d].Day) + "," +
                   std::to_string(day.Count) + "," + std::to_string(day.Lost) + "," +
                   std::to_string(permille / 10) + "." + std::to_string(permille % 10) + "," +
                   Milliseconds(day.MedianUs) + "," + Milliseconds(day.P90Us) + "\r\n";
        }
    }
    return out;
}

}  // namespace pingarnya
