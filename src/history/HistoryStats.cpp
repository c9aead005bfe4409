/*
 * Reduces round-trip times to counts, extremes and nearest-rank percentiles, and finds the
 * five-minute span a time falls in. Raw times are sorted once and then read by rank; finished
 * summaries no longer hold their times, so joining them ranks the parts' own percentiles by
 * weight. A lost exchange adds to Count and Lost but gives no time, so Count - Lost is both the
 * number of times behind a summary and its weight in a join. No state is kept between calls.
 */
#include "history/HistoryStats.h"

#include <algorithm>

namespace pingarnya {

int64_t NearestRank(const std::vector<int64_t>& ASorted, int APercent) {
    const auto n = static_cast<int64_t>(ASorted.size());
    // ceil(p * n / 100), at least 1: integer arithmetic, so 50 % of 10 is rank 5 exactly.
    int64_t rank = (APercent * n + 99) / 100;
    // ASorted must not be empty: with n = 0 the bounds would cross and there would be no element
    // to return.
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
    // With every exchange lost the five figures stay empty, and NearestRank is not called on an
    // empty list.
    if (times.empty()) return summary;
    std::sort(times.begin(), times.end());
    summary.MinUs = times.front();
    summary.MaxUs = times.back();
    summary.P10Us = NearestRank(times, 10);
    summary.MedianUs = NearestRank(times, 50);
    summary.P90Us = NearestRank(times, 90);
    return summary;
}

THistorySummary SingleSummary(const std::optional<int64_t>& ARttUs) {
    THistorySummary summary;
    summary.Count = 1;
    summary.Lost = ARttUs ? 0 : 1;
    summary.MinUs = summary.P10Us = summary.MedianUs = summary.P90Us = summary.MaxUs = ARttUs;
    return summary;
}

namespace {

// The weighted nearest-rank value of the parts' figures AFigure. Figure and weight are packed
// into one number, the figure above: a year's summaries sort as plain integers.
std::optional<int64_t> WeightedRank(const std::vector<THistorySummary>& AParts,
                                    std::optional<int64_t> THistorySummary::*AFigure,
                                    int APercent) {
    constexpr int WeightBits = 24;
    constexpr uint64_t WeightMask = (uint64_t{1} << WeightBits) - 1;
    std::vector<uint64_t> values;
    values.reserve(AParts.size());
    int64_t total = 0;
    for (const THistorySummary& part : AParts) {
        // Capped at 2^24 - 1 so that the weight cannot spill into the figure's bits.
        const int64_t weight = std::min<int64_t>(part.Count - part.Lost, WeightMask);
        if (weight <= 0 || !(part.*AFigure)) continue;
        // The figure has the upper 40 bits; clamping it keeps the shift from dropping high bits.
        const auto figure = static_cast<uint64_t>(
            std::clamp<int64_t>(*(part.*AFigure), 0, (int64_t{1} << (64 - WeightBits)) - 1));
        values.push_back(figure << WeightBits | static_cast<uint64_t>(weight));
        total += weight;
    }
    if (values.empty()) return std::nullopt;
    std::sort(values.begin(), values.end());
    // Medians 10 (weight 3) and 20 (weight 5) give total 8 and rank 4; the running weight is 3
    // after the first and 8 after the second, so the result is 20.
    const int64_t rank = std::clamp<int64_t>((APercent * total + 99) / 100, 1, total);
    int64_t seen = 0;
    for (const uint64_t value : values) {
        seen += static_cast<int64_t>(value & WeightMask);
        if (seen >= rank) return static_cast<int64_t>(value >> WeightBits);
    }
    return static_cast<int64_t>(values.back() >> WeightBits);
}

}  // namespace

THistorySummary CombinedSummary(const std::vector<THistorySummary>& AParts) {
    THistorySummary summary;
    for (const THistorySummary& part : AParts) {
        summary.Count += part.Count;
        summary.Lost += part.Lost;
        // A part without times leaves the extremes as they are.
        if (part.MinUs && (!summary.MinUs || *part.MinUs < *summary.MinUs))
            summary.MinUs = part.MinUs;
        if (part.MaxUs && (!summary.MaxUs || *part.MaxUs > *summary.MaxUs))
            summary.MaxUs = part.MaxUs;
    }
    summary.P10Us = WeightedRank(AParts, &THistorySummary::P10Us, 10);
    summary.MedianUs = WeightedRank(AParts, &THistorySummary::MedianUs, 50);
    summary.P90Us = WeightedRank(AParts, &THistorySummary::P90Us, 90);
    return summary;
}

int64_t BucketStartUs(int64_t ATimeUs) {
    // Floor division: a time before the epoch (a clock set wrong) still falls in its span.
    int64_t start = ATimeUs / HistoryBucketUs * HistoryBucketUs;
    // Division truncates toward zero: -1 gives start 0, which is later than the time, so it moves
    // back to -300000000. Exact multiples stay.
    if (start > ATimeUs) start -= HistoryBucketUs;
    return start;
}

}  // namespace pingarnya
