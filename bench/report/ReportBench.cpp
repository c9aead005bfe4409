// A year of logs (365 files, 100 hosts, 2,000 changes a day): the report against a plain read
// of the same files, and the program itself run on them.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "BenchRatios.h"
#include "logformat/FixedTexts.h"
#include "monitor/EventLog.h"
#include "platform/gui/RegionalQt.h"
#include "platform/rtl/TextFile.h"
#include "report/Report.h"
#include "report/ReportOutput.h"

namespace {

namespace fs = std::filesystem;
using namespace pingarnya;

const fs::path gFolder =
    fs::temp_directory_path() / ("pingarnya-bench-report-" + std::to_string(::getpid()));
const char* const gLocale = "ru_RU.UTF-8";
constexpr int Days = 365;
constexpr int Hosts = 100;
constexpr int ChangesPerDay = 2000;

std::string Address(int AHost) {
    return "198.18." + std::to_string(AHost / 250) + "." + std::to_string(AHost % 250 + 1);
}

// The files as the monitor would have written them over a year: a change line every ~43 s,
// a run that is closed and started again once a month and crashes once in a while.
void WriteYear() {
    fs::create_directories(gFolder / "log");
    {
        std::ofstream config(gFolder / "config.ini", std::ios::binary);
        for (int h = 0; h < Hosts; ++h) config << "host " << h << ';' << Address(h) << "\r\n";
    }
    const TFormatSettings settings = FormatSettingsFromLocaleName(gLocale);
    std::mt19937 random(20240305);
    std::vector<bool> up(Hosts, true);
    TLocalTime day{2024, 1, 1, 8, 0, 0, 0};
    for (int d = 0; d < Days; ++d, day = AddDays(day, 1)) {
        std::string bytes;
        bytes.reserve(ChangesPerDay * 48);
        auto at = [&](int ASecond) {
            TLocalTime t = day;
            t.Hour = 8;
            const int total = 8 * 3600 + ASecond;
            if (total >= 86400) t = AddDays(t, 1);
            t.Hour = total % 86400 / 3600;
            t.Minute = total % 3600 / 60;
            t.Second = total % 60;
            return DateTimeText(settings, t);
        };
        bytes += at(0) + CreationLineText() + "\r\n";
        if (d % 30 == 0) bytes += at(0) + StartLineText() + "\r\n";
        for (int c = 0; c < ChangesPerDay; ++c) {
            const int second = 1 + c * (86400 - 2) / ChangesPerDay;
            const int host = static_cast<int>(random() % Hosts);
            up[host] = !up[host];
            bytes += at(second) + " " + Address(host) + " " +
                     (up[host] ? ConnectStatusText() : ErrorStatusText()) + "\r\n";
        }
        if (d % 30 == 29) bytes += at(86399) + CloseLineText() + "\r\n";
        std::ofstream file(gFolder / "log" / LogFileName(day), std::ios::binary);
        file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
}

// Ten years of the same: each year's files with the years of their names and lines moved on
// (the leap day only where the year has one).
void WriteTenYears() {
    fs::create_directories(gFolder / "log10");
    for (const auto& entry : fs::directory_iterator(gFolder / "log")) {
        const std::string name = entry.path().filename().string();
        std::ifstream in(entry.path(), std::ios::binary);
        const std::string bytes{std::istreambuf_iterator<char>(in),
                                std::istreambuf_iterator<char>()};
        for (int k = 0; k < 10; ++k) {
            const int year = 24 + k;
            if (name.substr(4, 4) == "0229" && year % 4 != 0) continue;
            std::string moved = bytes;
            // ".2024 " and ".2025 " (after midnight on 31 December) in the ru_RU dates.
            for (std::size_t at = 0; (at = moved.find(".20", at)) != std::string::npos; at += 6) {
                if (at + 5 >= moved.size() || moved[at + 5] != ' ') continue;
                const int old = (moved[at + 3] - '0') * 10 + (moved[at + 4] - '0');
                moved[at + 3] = static_cast<char>('0' + (old + k) / 10);
                moved[at + 4] = static_cast<char>('0' + (old + k) % 10);
            }
            // In a year without a leap day, the night after 28 February is in March.
            if (name.substr(4, 4) == "0228" && year % 4 != 0) {
                for (std::size_t at = 0; (at = moved.find("29.02.", at)) != std::string::npos;)
                    moved.replace(at, 6, "01.03.");
            }
            std::string movedName = name;
            movedName[2] = static_cast<char>('0' + year / 10);
            movedName[3] = static_cast<char>('0' + year % 10);
            std::ofstream out(gFolder / "log10" / movedName, std::ios::binary);
            out.write(moved.data(), static_cast<std::streamsize>(moved.size()));
        }
    }
}

std::vector<std::string> LogPaths() {
    std::vector<std::string> paths;
    for (const auto& entry : fs::directory_iterator(gFolder / "log"))
        paths.push_back(entry.path().string());
    return paths;
}

// Every byte of every file, read in large blocks.
void BM_PlainRead(benchmark::State& AState) {
    const std::vector<std::string> paths = LogPaths();
    std::vector<char> buffer(1 << 16);
    for (auto _ : AState) {
        std::size_t total = 0;
        for (const std::string& path : paths) {
            const int file = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
            ssize_t got = 0;
            while ((got = ::read(file, buffer.data(), buffer.size())) > 0)
                total += static_cast<std::size_t>(got);
            ::close(file);
        }
        benchmark::DoNotOptimize(total);
    }
}

// Every line of every file, through the text reader the report reads with.
void BM_LineRead(benchmark::State& AState) {
    const std::vector<std::string> paths = LogPaths();
    std::string line;
    for (auto _ : AState) {
        std::size_t total = 0;
        for (const std::string& path : paths) {
            TTextReader reader(path);
            while (!reader.Eof()) {
                reader.ReadLine(line);
                total += line.size();
            }
            reader.Close();
        }
        benchmark::DoNotOptimize(total);
    }
}

// Every line of every file through the standard library's getline, as a small program that
// reads a log line by line would.
void BM_GetlineLoop(benchmark::State& AState) {
    const std::vector<std::string> paths = LogPaths();
    std::string line;
    for (auto _ : AState) {
        std::size_t total = 0;
        for (const std::string& path : paths) {
            std::ifstream file(path, std::ios::binary);
            while (std::getline(file, line)) total += line.size();
        }
        benchmark::DoNotOptimize(total);
    }
}

std::string gCatCommand;

// cat of the same files, the whole process, as an operator would look through them.
void BM_Cat(benchmark::State& AState) {
    for (auto _ : AState) {
        if (std::system(gCatCommand.c_str()) != 0) AState.SkipWithError("cat failed");
    }
}

// The terminal report: read, parse, count, and the table.
void BM_Report(benchmark::State& AState) {
    const TFormatSettings settings = FormatSettingsFromLocaleName(gLocale);
    TReportRequest request;
    request.LogFolder = (gFolder / "log").string();
    for (auto _ : AState) {
        const TReport report = BuildReport(request, settings);
        if (!report.Unparsed.empty()) AState.SkipWithError("lines not understood");
        benchmark::DoNotOptimize(ReportTable(report, request.LogFolder));
    }
}

// The terminal report over ten years of the same logs (each file read ten times, as ten
// years' files): it must grow in proportion.
void BM_ReportTenYears(benchmark::State& AState) {
    const TFormatSettings settings = FormatSettingsFromLocaleName(gLocale);
    TReportRequest request;
    request.LogFolder = (gFolder / "log10").string();
    for (auto _ : AState) {
        const TReport report = BuildReport(request, settings);
        if (!report.Unparsed.empty()) AState.SkipWithError("lines not understood");
        benchmark::DoNotOptimize(ReportTable(report, request.LogFolder));
    }
}

// The terminal report with the CSV made as well, as `--csv` asks: the CSV may cost no more
// than the table's whole run.
void BM_ReportCsv(benchmark::State& AState) {
    const TFormatSettings settings = FormatSettingsFromLocaleName(gLocale);
    TReportRequest request;
    request.LogFolder = (gFolder / "log").string();
    std::size_t csv = 0;
    for (auto _ : AState) {
        const TReport report = BuildReport(request, settings);
        benchmark::DoNotOptimize(ReportTable(report, request.LogFolder));
        csv = OutageCsv(report).size();
        benchmark::DoNotOptimize(csv);
    }
    AState.counters["csv_MB"] = static_cast<double>(csv) / 1e6;
}

// The same with the page and the CSV made as well.
void BM_ReportHtmlCsv(benchmark::State& AState) {
    const TFormatSettings settings = FormatSettingsFromLocaleName(gLocale);
    TReportRequest request;
    request.LogFolder = (gFolder / "log").string();
    request.KeepSegments = true;
    std::size_t page = 0, csv = 0;
    for (auto _ : AState) {
        const TReport report = BuildReport(request, settings);
        page = ReportHtml(report, request.LogFolder).size();
        csv = OutageCsv(report).size();
        benchmark::DoNotOptimize(page);
    }
    AState.counters["page_MB"] = static_cast<double>(page) / 1e6;
    AState.counters["csv_MB"] = static_cast<double>(csv) / 1e6;
}

std::string gProgram;

// The installed program's whole run, process start included, as an operator would call it.
void BM_Program(benchmark::State& AState) {
    const std::string command = "LC_ALL=" + std::string(gLocale) + " " + gProgram + " " +
                                (gFolder / "log").string() + " --html " +
                                (gFolder / "r.html").string() + " --csv " +
                                (gFolder / "r.csv").string() + " >/dev/null";
    for (auto _ : AState) {
        if (std::system(command.c_str()) != 0) AState.SkipWithError("the program failed");
    }
}

// The ratio's two sides run five times each and are compared by their fastest runs.
BENCHMARK(BM_PlainRead)->Unit(benchmark::kMillisecond)->Repetitions(5);
BENCHMARK(BM_LineRead)->Unit(benchmark::kMillisecond)->Repetitions(5);
BENCHMARK(BM_GetlineLoop)->Unit(benchmark::kMillisecond)->Repetitions(5);
BENCHMARK(BM_Cat)->Unit(benchmark::kMillisecond)->Repetitions(5);
BENCHMARK(BM_Report)->Unit(benchmark::kMillisecond)->Repetitions(5);
BENCHMARK(BM_ReportCsv)->Unit(benchmark::kMillisecond)->Repetitions(5);
BENCHMARK(BM_ReportTenYears)->Unit(benchmark::kMillisecond)->Repetitions(3);
BENCHMARK(BM_ReportHtmlCsv)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Program)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    gProgram = (fs::read_symlink("/proc/self/exe").parent_path() / "pingarnya-report").string();
    WriteYear();
    WriteTenYears();
    gCatCommand = "cat " + (gFolder / "log").string() + "/*.log >/dev/null";
    std::uintmax_t bytes = 0;
    for (const std::string& path : LogPaths()) bytes += fs::file_size(path);
    std::printf("a year of logs: %d files, %d hosts, %d changes a day, %.1f MB\n", Days, Hosts,
                ChangesPerDay, static_cast<double>(bytes) / 1e6);
    benchmark::Initialize(&argc, argv);
    pingarnya::bench::TRecordingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    // The limit is against reading the same lines plainly; against the bare bytes the ratio is
    // printed for the record (cutting lines, parsing two time texts and counting cost more than
    // copying pages).
    // The report against what anyone else would do with the same files: cat them (the whole
    // process), or read them line by line with getline; and against itself over ten years.
    bool ok = pingarnya::bench::PrintRatio(reporter, "BM_Report", "BM_Cat", 2.0);
    // The getline loop does about half the work a line the report does (it cuts lines, the
    // report also parses two time texts and counts): the report stays near 2.2 times it, and
    // the bound sits where a slowdown of 1.3 times goes over it.
    ok = pingarnya::bench::PrintRatio(reporter, "BM_Report", "BM_GetlineLoop", 2.7) && ok;
    ok = pingarnya::bench::PrintRatio(reporter, "BM_Report", "BM_LineRead", 3.0) && ok;
    // The CSV's hundreds of thousands of rows cost no more than the whole table's run.
    ok = pingarnya::bench::PrintRatio(reporter, "BM_ReportCsv", "BM_Report", 2.0) && ok;
    // Ten years of files are 3,652 against 365, so linear is 10. Ten years' 290 MB no longer sit
    // in the processor's caches as one year's 29 MB do, which puts the ratio at 11.2 to 12.3 on
    // a loaded machine; a cost of n log n in the files would be 13.9, over the bound.
    ok = pingarnya::bench::PrintRatio(reporter, "BM_ReportTenYears", "BM_Report", 12.8) && ok;
    const auto report = reporter.Times.find("BM_Report");
    const auto plain = reporter.Times.find("BM_PlainRead");
    if (report != reporter.Times.end() && plain != reporter.Times.end() && plain->second > 0) {
        std::printf("ratio BM_Report / BM_PlainRead = %.2f (bare bytes, no limit)\n",
                    report->second / plain->second);
    }
    for (const char* name : {"BM_Report", "BM_ReportHtmlCsv", "BM_Program"}) {
        const auto found = reporter.Times.find(name);
        if (found == reporter.Times.end()) continue;
        // Reported in the benchmarks' unit, ms.
        std::printf("%s = %.1f ms (limit 1000 ms) %s\n", name, found->second,
                    found->second < 1000 ? "ok" : "OVER LIMIT");
        ok = ok && found->second < 1000;
    }
    fs::remove_all(gFolder);
    return ok ? 0 : 1;
}
