#pragma once

#include <cstdint>
#include <optional>
#include <vector>

namespace pingarnya {

// How long every exchange is kept as it was, and the span each older host's exchanges are
// summed up in, as SmokePing keeps its rounds: the last week in full, then one row a host per
// five minutes.
constexpr int64_t HistoryRawKeptUs = int64_t{7} * 24 * 3600 * 1000000;
constexpr int64_t HistoryBucketUs = int64_t{5} * 60 * 1000000;

// The summary of a host's exchanges over a span: how many, how many lost (no round-trip
// time), and of the round-trip times that came (µs) the least, the greatest, the median and
// the 10th and 90th percentiles, by nearest rank (the value at rank ceil(p/100 * n) of the n
// sorted times, so every figure is a time some exchange took). Without any time, all five
// are empty.
struct THistorySummary {
    int64_t Count = 0;
    int64_t Lost = 0;
    std::optional<int64_t> MinUs;
    std::optional<int64_t> P10Us;
    std::optional<int64_t> MedianUs;
    std::optional<int64_t> P90Us;
    std::optional<int64_t> MaxUs;
};

// ARtts: one entry per exchange, empty for a lost one. Sorts a copy.
THistorySummary SummaryOf(const std::vector<std::optional<int64_t>>& ARtts);

// Summaries of parts of a span (five-minute summaries, single exchanges) joined: counts and
// losses added, the least and the greatest kept, and each percentile the nearest-rank one of
// the parts' same percentiles, each part weighing as many times as it has. Exact for parts of
// one exchange each; for five-minute summaries the usual approximation of a long span's
// percentiles.
THistorySummary CombinedSummary(const std::vector<THistorySummary>& AParts);
// The summary of one exchange.
THistorySummary SingleSummary(const std::optional<int64_t>& ARttUs);

// The value at nearest rank APercent (1..100) of the sorted, non-empty ASorted.
int64_t NearestRank(const std::vector<int64_t>& ASorted, int APercent);

// The start of the five-minute span that holds ATimeUs (µs since the Unix epoch, UTC).
int64_t BucketStartUs(int64_t ATimeUs);

}  // namespace pingarnya
