#include "history/HistoryStats.h"

#include <algorithm>

namespace pingarnya {

int64_t NearestRank(const std::vector<int64_t>& ASorted, int APercent) {
    const auto n = static_cast<int64_t>(ASorted.size());
    // ceil(p * n / 100), at least 1: integer arithmetic, so 50 % of 10 is rank 5 exactly.
    int64_t rank = (APercent * n + 99) / 100;
    rank = std::clamp<int64_t>(rank, 1, n);
    return ASorted[static_cast<size_t>(rank - 1)];
}

THistorySummary SummaryOf(const std::vector<std::optional<int64_t>>& ARtts) {
    THistorySummary summary;
    std::vector<int64_t> times;
    times.reserve(ARtts.size());
    for (const std::optional<int64_t>& rtt : ARtts) {
        if (rtt) times.push_back(*rtt);
    }
    summary.Count = static_cast<int64_t>(ARtts.size());
    summary.Lost = summary.Count - static_cast<int64_t>(times.size());
    if (times.empty()) return summary;
    std::sort(times.begin(), times.end());
    summary.MinUs = times.front();
    summary.MaxUs = times.back();
    summary.P10Us = NearestRank(times, 10);
    summary.MedianUs = NearestRank(times, 50);
    summary.P90Us = NearestRank(times, 90);
    return summary;
}

int64_t BucketStartUs(int64_t ATimeUs) {
    // Floor division: a time before the epoch (a clock set wrong) still falls in its span.
    int64_t start = ATimeUs / HistoryBucketUs * HistoryBucketUs;
    if (start > ATimeUs) start -= HistoryBucketUs;
    return start;
}

}  // namespace pingarnya
