// Pacing: over 30 exchanges with an answering host, the gap between each reply and the next
// request's send, from packet stamps. Bounds: median 1000-1010 ms, none over 1020 ms.
#include "BenchRun.h"

int main() {
    using namespace pingarnya::bench;
    const char* name = "sweep pacing";
    if (!CanRun(name)) return kSkipped;
    constexpr size_t kExchanges = 30;
    TBenchRun bench;
    if (!bench.Open(name, 1, 1)) return 1;
    // One exchange more, for the send that follows the 30th reply.
    auto exchanges = bench.WaitExchanges(kExchanges + 1, 60s);
    bench.Close();
    std::vector<double> gaps;
    size_t unanswered = 0;
    for (size_t i = 0; i + 1 < exchanges.size() && gaps.size() < kExchanges; ++i) {
        if (!exchanges[i].Reply) {
            ++unanswered;
            continue;
        }
        gaps.push_back(double(exchanges[i + 1].Request.Time - exchanges[i].Reply->Time) / 1000);
    }
    auto figures = Figures(gaps);
    bool within = gaps.size() == kExchanges && unanswered == 0 && figures.Median >= 1000 &&
                  figures.Median <= 1010 && figures.Max <= 1020;
    std::printf(
        "%s: %zu gaps reply -> next request, median %.2f ms, max %.2f ms, %zu unanswered; bounds median "
        "1000-1010 ms, max 1020 ms: %s\n",
        name, gaps.size(), figures.Median, figures.Max, unanswered, within ? "met" : "NOT MET");
    return within ? 0 : 1;
}
