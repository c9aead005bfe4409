// Responsiveness: while the echo client waits 5000 ms for a host that drops every request,
// the longest gap between two window events the program processed. The events are
// _NET_WM_PING messages sent every 10 ms from outside; Qt answers each one only when its
// thread dispatches it. Inside a wait the gaps are the anti-freeze's slices, so the figure
// bounded is each gap's overrun beyond the 250 ms slice (the dispatch and whatever else ran
// on the thread): at most 15 ms.
#include <algorithm>

#include "BenchRun.h"

namespace {

constexpr double kSliceMs = 250;        // the anti-freeze's slice of a socket wait
constexpr double kOverrunBoundMs = 15;  // the longest gap may run this far beyond it

}  // namespace

int main() {
    using namespace pingarnya::bench;
    const char* name = "sweep responsiveness";
    if (!CanRun(name)) return kSkipped;
    TBenchRun bench;
    if (!bench.Open(name, 1, 1, [](TSweepNetwork& ANetwork) { ANetwork.SetAnswering(1, false); }))
        return 1;
    // Two full waits of 6 s turns after the first one (which ran before the window came up).
    auto answers = bench.Run->Probe(bench.Window, 13s, 10ms);
    auto exchanges = PairExchanges(bench.Capture->Packets());
    bench.Close();
    double waitMax = 0;
    double pauseMax = 0;
    std::vector<double> sliceGaps;  // ms, the gaps longer than 100 ms: one per idle slice
    size_t waitsSeen = 0;
    for (const auto& exchange : exchanges) {
        int64_t from = exchange.Request.Time;
        int64_t to = from + 5000 * 1000;
        if (answers.empty() || from < answers.front() || to > answers.back()) continue;
        ++waitsSeen;
        for (size_t i = 0; i + 1 < answers.size(); ++i) {
            if (answers[i + 1] <= from || answers[i] >= to) continue;
            double gap = double(answers[i + 1] - answers[i]) / 1000;
            waitMax = std::max(waitMax, gap);
            if (gap > 100) sliceGaps.push_back(gap);
        }
    }
    // For contrast: the same figure while the sweep pauses between exchanges.
    for (size_t i = 0; i + 1 < answers.size(); ++i) {
        bool inWait =
            std::any_of(exchanges.begin(), exchanges.end(), [&](const TEchoExchange& AExchange) {
                return answers[i + 1] > AExchange.Request.Time &&
                       answers[i] < AExchange.Request.Time + 5000 * 1000;
            });
        if (!inWait) pauseMax = std::max(pauseMax, double(answers[i + 1] - answers[i]) / 1000);
    }
    const double overrun = waitMax - kSliceMs;
    const double medianOverrun = sliceGaps.empty() ? 0 : Figures(sliceGaps).Median - kSliceMs;
    bool within = waitsSeen >= 2 && overrun <= kOverrunBoundMs;
    std::printf(
        "%s: %zu answers to _NET_WM_PING every 10 ms over %zu full waits; longest gap in a wait %.1f ms, "
        "%.1f ms beyond the %.0f ms slice (median of the %zu slice gaps %.1f ms beyond it), in a pause "
        "%.1f ms; bound %.0f ms beyond the slice: %s\n",
        name, answers.size(), waitsSeen, waitMax, overrun, kSliceMs, sliceGaps.size(),
        medianOverrun, pauseMax, kOverrunBoundMs, within ? "met" : "NOT MET");
    return within ? 0 : 1;
}
