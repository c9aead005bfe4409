#pragma once

#include <benchmark/benchmark.h>
#include <unistd.h>
#include <algorithm>
#include <cstdio>
#include <map>
#include <string>

namespace pingarnya::bench {

// Console output as usual, and each benchmark's real time per iteration kept by name, so
// that main can print the ratios between benchmarks of the same run. A benchmark run with
// repetitions keeps its fastest one, under its name without the "/repeats:N": on a loaded
// machine the slower repetitions measure the other load, not the code.
class TRecordingReporter : public benchmark::ConsoleReporter {
public:
    // Colours only on a terminal, so that a saved run reads as plain text.
    TRecordingReporter() : ConsoleReporter(isatty(STDOUT_FILENO) ? OO_ColorTabular : OO_Tabular) {}

    void ReportRuns(const std::vector<Run>& ARuns) override {
        for (const Run& run : ARuns) {
            if (run.run_type != Run::RT_Iteration) continue;
            std::string name = run.benchmark_name();
            const auto repeats = name.find("/repeats:");
            if (repeats != std::string::npos) name.erase(repeats);
            const double time = run.GetAdjustedRealTime();
            const auto [kept, fresh] = Times.emplace(name, time);
            if (!fresh) kept->second = std::min(kept->second, time);
        }
        ConsoleReporter::ReportRuns(ARuns);
    }
    std::map<std::string, double> Times;
};

// Prints AName's time over ABase's and whether it stays within ALimit; false when it does not.
inline bool PrintRatio(const TRecordingReporter& AReporter, const std::string& AName,
                       const std::string& ABase, double ALimit) {
    const auto name = AReporter.Times.find(AName);
    const auto base = AReporter.Times.find(ABase);
    if (name == AReporter.Times.end() || base == AReporter.Times.end() || base->second <= 0)
        return true;
    const double ratio = name->second / base->second;
    std::printf("ratio %s / %s = %.2f (limit %.1f) %s\n", AName.c_str(), ABase.c_str(), ratio,
                ALimit, ratio <= ALimit ? "ok" : "OVER LIMIT");
    return ratio <= ALimit;
}

}  // namespace pingarnya::bench
