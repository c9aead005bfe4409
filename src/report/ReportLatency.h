#pragma once

#include <optional>
#include <string>

#include "report/Report.h"

namespace pingarnya {

// The stretches of the page's latency chart over the range.
constexpr int LatencyChartBins = 300;

// The round-trip times and loss of AReport's hosts over its range, from the history file in
// ALogFolder, opened read-only (a monitor may be writing it): none without the file. A host
// is the history's by its address, whatever names it had. Raises EReportError for a file that
// is there and cannot be read.
std::optional<TReportLatency> ReadReportLatency(const TReport& AReport,
                                                const std::string& ALogFolder,
                                                int ABins = LatencyChartBins);

// The latency per host and log day: address, name, day, exchanges, lost, loss_percent,
// median_ms, p90_ms; RFC 4180 as the outage CSV. Days without an exchange are left out.
std::string LatencyCsv(const TReport& AReport);

}  // namespace pingarnya
