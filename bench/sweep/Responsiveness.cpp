// Responsiveness: while the echo client waits 5000 ms for a host that drops every request,
// the longest gap between two window events the program processed. The events are
// _NET_WM_PING messages sent every 10 ms from outside; Qt answers each one only when its
// thread dispatches it. Bound: 260 ms (the anti-freeze's 250 ms slice and the dispatch).
#include <algorithm>

#include "BenchRun.h"

int main() {
    using namespace pingarnya::bench;
    const char* name = "sweep responsiveness";
    if (!CanRun(name)) return kSkipped;
    TBenchRun bench;
    if (!bench.Open(name, 1, 1, [](TSweepNetwork& ANetwork) { ANetwork.SetAnswering(1, false); })) return 1;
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
        bool inWait = std::any_of(exchanges.begin(), exchanges.end(), [&](const TEchoExchange& AExchange) {
            return answers[i + 1] > AExchange.Request.Time && answers[i] < AExchange.Request.Time + 5000 * 1000;
        });
        if (!inWait) pauseMax = std::max(pauseMax, double(answers[i + 1] - answers[i]) / 1000);
    }
    bool within = waitsSeen >= 2 && waitMax <= 260;
    std::printf("%s: %zu answers to _NET_WM_PING every 10 ms over %zu full waits; longest gap in a wait %.1f ms "
                "(median of the %zu slice gaps %.1f ms), in a pause %.1f ms; bound 260 ms: %s\n",
                name, answers.size(), waitsSeen, waitMax, sliceGaps.size(), Figures(sliceGaps).Median, pauseMax,
                within ? "met" : "NOT MET");
    return within ? 0 : 1;
}
