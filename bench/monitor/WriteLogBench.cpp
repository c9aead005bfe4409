// WriteLog per entry against a bare open-append-write-close of the same line.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>
#include <filesystem>
#include <string>

#include "BenchRatios.h"
#include "monitor/EventLog.h"

namespace {

namespace fs = std::filesystem;

const fs::path gFolder =
    fs::temp_directory_path() / ("pingarnya-bench-log-" + std::to_string(::getpid()));
const std::string gLine = "22.12.2026 12:00:00 127.0.0.1 Connect";

void BM_BareAppend(benchmark::State& AState) {
    const std::string path = (gFolder / "bare.log").string();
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
    const pingarnya::TClock clock = [] { return pingarnya::TLocalTime{2026, 12, 22, 12, 0, 0, 0}; };
    for (auto _ : AState) pingarnya::WriteLogEntry(program, gLine, clock);
}

BENCHMARK(BM_BareAppend)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_WriteLogEntry)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    fs::create_directories(gFolder);
    benchmark::Initialize(&argc, argv);
    pingarnya::bench::TRecordingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    const bool ok =
        pingarnya::bench::PrintRatio(reporter, "BM_WriteLogEntry", "BM_BareAppend", 2.0);
    fs::remove_all(gFolder);
    return ok ? 0 : 1;
}
