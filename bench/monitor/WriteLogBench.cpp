// The monitor's log entry, made as the window makes it (its TEventLog, which found the
// program's folder when it was made, and the local clock), against a bare
// open-append-write-close of the same line into a file at the same depth (a program folder's
// log/ and the day's name), each side the fastest of its repetitions. The bare side has none of the
// log's safety: no refusal of links, special files or a swapped folder, no appenders' lock, no mend
// of a cut-short write.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>
#include <filesystem>
#include <string>
#include <vector>

#include "BenchRatios.h"
#include "monitor/EventLog.h"

namespace {

namespace fs = std::filesystem;

const fs::path gFolder =
    fs::temp_directory_path() / ("pingarnya-bench-log-" + std::to_string(::getpid()));
const std::string gLine = "22.12.2026 12:00:00 127.0.0.1 Connect";

void BM_BareAppend(benchmark::State& AState) {
    fs::create_directories(gFolder / "bare" / "log");
    const std::string path = (gFolder / "bare" / "log" / "l_261222.log").string();
    const std::string bytes = gLine + "\r\n";
    for (auto _ : AState) {
        const int file = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
        benchmark::DoNotOptimize(::write(file, bytes.data(), bytes.size()));
        ::close(file);
    }
}

void BM_WriteLogEntry(benchmark::State& AState) {
    const std::string program = (gFolder / "program").string() + "/";
    fs::create_directories(program);
    // The program's folder is the benchmark's own, in place of the benchmark binary's.
    const pingarnya::TScopedProgramFolder programFolder(program);
    const pingarnya::TEventLog log;
    for (auto _ : AState) log.Write(gLine);
}

BENCHMARK(BM_BareAppend)->Unit(benchmark::kMicrosecond)->Repetitions(9);
BENCHMARK(BM_WriteLogEntry)->Unit(benchmark::kMicrosecond)->Repetitions(9);

}  // namespace

int main(int argc, char** argv) {
    fs::create_directories(gFolder);
    // The repetitions of both sides in a random order, so that a burst of load on a shared
    // machine falls on both alike; each side keeps its fastest.
    std::vector<char*> args(argv, argv + argc);
    std::string interleave = "--benchmark_enable_random_interleaving=true";
    args.insert(args.begin() + 1, interleave.data());
    int count = static_cast<int>(args.size());
    benchmark::Initialize(&count, args.data());
    pingarnya::bench::TRecordingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    const bool ok =
        pingarnya::bench::PrintRatio(reporter, "BM_WriteLogEntry", "BM_BareAppend", 1.5);
    fs::remove_all(gFolder);
    return ok ? 0 : 1;
}
