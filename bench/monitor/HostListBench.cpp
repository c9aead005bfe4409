// Loading 100,000 host lines into the grid's model, against reading the same lines with a
// plain C++ loop; and the process's peak RSS for that list against a list of 4 hosts.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <QApplication>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "BenchRatios.h"
#include "monitor/HostList.h"
#include "monitor/window/Parts.h"

namespace {

namespace fs = std::filesystem;

// The process id in the name keeps runs that overlap out of each other's files.
const fs::path gFolder =
    fs::temp_directory_path() / ("pingarnya-bench-hosts-" + std::to_string(::getpid()));

fs::path WriteHostList(const char* AName, int ACount) {
    const fs::path path = gFolder / AName;
    std::ofstream file(path, std::ios::binary);
    for (int i = 0; i < ACount; ++i) {
        // Addresses from the benchmarking range; nothing here sends a packet.
        file << "Host number " << i << ";198.18." << (i / 256) % 256 << "." << i % 256 << "\r\n";
    }
    return path;
}

fs::path gBigList;
fs::path gSmallList;

void BM_PlainLoopRead(benchmark::State& AState) {
    for (auto _ : AState) {
        std::ifstream file(gBigList, std::ios::binary);
        std::vector<std::pair<std::string, std::string>> hosts;
        std::string line;
        while (std::getline(file, line)) {
            // getline removes only the "\n", so the "\r" of the written "\r\n" is still at the end
            // of the line.
            if (!line.empty() && line.back() == '\r') line.pop_back();
            const auto semicolon = line.find(';');
            hosts.emplace_back(line.substr(0, semicolon), line.substr(semicolon + 1));
        }
        benchmark::DoNotOptimize(hosts.data());
    }
}

// Shared by the timed benchmark and the memory child, so both figures describe the same load. The
// cells are filled between BeginUpdate and EndUpdate.
void LoadIntoGrid(pingarnya::TStringGrid& AGrid, const fs::path& APath) {
    pingarnya::THostGridModel& model = AGrid.Model();
    int currentRow = 0;
    model.BeginUpdate();
    pingarnya::LoadHostListFile(APath.string(), model.CellsForUpdate(), currentRow);
    model.EndUpdate();
}

void BM_GridModelLoad(benchmark::State& AState) {
    for (auto _ : AState) {
        AState.PauseTiming();
        // Construction is untimed, but the grid is destroyed at the end of the iteration with the
        // clock running, as the plain loop's vector is.
        pingarnya::TStringGrid grid;  // a view attached, as in the window
        AState.ResumeTiming();
        LoadIntoGrid(grid, gBigList);
        benchmark::DoNotOptimize(grid.RowCount());
    }
}

// main looks the times up by these function names, so a rename has to be made there too.
BENCHMARK(BM_PlainLoopRead)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GridModelLoad)->Unit(benchmark::kMillisecond);

// Peak RSS (KiB) of a fresh process that builds the grid and loads APath.
long PeakRssLoading(const fs::path& APath) {
    int pipeEnds[2];
    if (::pipe(pipeEnds) != 0) return -1;
    // ru_maxrss is a high-water mark that never falls, so each list needs a process of its own.
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(pipeEnds[0]);
        int argc = 1;
        char name[] = "bench";
        char* argv[] = {name, nullptr};
        QApplication application(argc, argv);
        pingarnya::TStringGrid grid;
        LoadIntoGrid(grid, APath);
        rusage usage{};
        ::getrusage(RUSAGE_SELF, &usage);
        const long peak = usage.ru_maxrss;
        [[maybe_unused]] const ssize_t n = ::write(pipeEnds[1], &peak, sizeof peak);
        ::_exit(0);
    }
    ::close(pipeEnds[1]);
    long peak = -1;
    // The parent has closed its write end, so a child that dies before writing gives end of file
    // here instead of a hang, and the result is -1. A failed fork ends the same way.
    if (::read(pipeEnds[0], &peak, sizeof peak) != sizeof peak) peak = -1;
    ::close(pipeEnds[0]);
    ::waitpid(child, nullptr, 0);
    return peak;
}

}  // namespace

int main(int argc, char** argv) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    fs::create_directories(gFolder);
    gBigList = WriteHostList("big.ini", 100000);
    gSmallList = WriteHostList("small.ini", 4);

    // Measured first, in fresh processes, before this one has built anything.
    const long small = PeakRssLoading(gSmallList);
    const long big = PeakRssLoading(gBigList);

    // Widgets need a QApplication first. This one comes after both forks, so each child builds its
    // own.
    QApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    pingarnya::bench::TRecordingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    bool ok = pingarnya::bench::PrintRatio(reporter, "BM_GridModelLoad", "BM_PlainLoopRead", 5.0);
    const double smallMb = static_cast<double>(small) / 1024.0;
    const double bigMb = static_cast<double>(big) / 1024.0;
    const double growthMb = bigMb - smallMb;
    std::printf("peak RSS: 4 hosts %.1f MB, 100000 hosts %.1f MB, growth %.1f MB (limit 50) %s\n",
                smallMb, bigMb, growthMb, growthMb <= 50 ? "ok" : "OVER LIMIT");
    // A failed measurement is -1, which could make the growth negative and pass the limit, so both
    // peaks must also be positive.
    ok = ok && small > 0 && big > 0 && growthMb <= 50;
    fs::remove_all(gFolder);
    return ok ? 0 : 1;
}
