#pragma once

// A year of history as the writer leaves it, for the benchmarks that read it (bench_history)
// and those that run a monitor on it (the sweep's cost benchmarks): what a monitor that has
// run for a year finds when it starts.
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "history/HistoryStore.h"

namespace pingarnya::bench {

// AHosts (name, address) pinged in turn, one exchange a second in all, up to ANowUs: the last
// week in full, the 358 days before it in five-minute summaries of the exchanges each host had
// in them (one span in seven with one lost), then compacted as the writer compacts.
inline void FillHistoryYear(const std::string& APath,
                            const std::vector<std::pair<std::string, std::string>>& AHosts,
                            int64_t ANowUs) {
    constexpr int64_t Second = 1000000;
    constexpr int64_t Day = 86400 * Second;
    const int hosts = static_cast<int>(AHosts.size());
    const int64_t perBucket = HistoryBucketUs / Second / hosts;
    THistoryStore store(APath, THistoryStore::TMode::Write);
    for (int h = 0; h < hosts; ++h) {
        std::vector<THistoryBucket> buckets;
        for (int64_t start = BucketStartUs(ANowUs - 365 * Day); start < ANowUs - 7 * Day;
             start += HistoryBucketUs) {
            const int64_t base = 900 + h * 500 + (start / HistoryBucketUs) % 7 * 40;
            buckets.push_back({start,
                               {perBucket, (start / HistoryBucketUs) % 7 == 0 ? 1 : 0, base,
                                base + 40, base + 120, base + 480, base + 2100}});
        }
        store.AppendBuckets(AHosts[h].first, AHosts[h].second, buckets);
    }
    std::vector<THistoryRow> rows;
    for (int64_t at = ANowUs - 7 * Day, n = 0; at < ANowUs; at += Second, ++n) {
        const int h = static_cast<int>(n % hosts);
        std::optional<int64_t> rtt = 900 + h * 500 + n % 13 * 90;
        if (n % 101 == 0) rtt.reset();
        rows.push_back({at, AHosts[h].first, AHosts[h].second, rtt, rtt.has_value()});
        if (rows.size() == 86400) {
            store.Append(rows);
            rows.clear();
        }
    }
    store.Append(rows);
    store.Compact(ANowUs, 400);
}

}  // namespace pingarnya::bench
