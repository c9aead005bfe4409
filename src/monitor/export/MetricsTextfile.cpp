#include "monitor/export/MetricsTextfile.h"

#include <algorithm>
#include <chrono>
#include <exception>

#include "platform/rtl/OutputFile.h"
#include "platform/rtl/ProgramFolder.h"

namespace pingarnya {

TMetricsTextfile::TMetricsTextfile(TMetricsShelf& AShelf, const std::string& AFolder,
                                   std::function<void(const std::string&)> AOnFailure,
                                   int AMinimumGapMs)
    : FShelf(AShelf),
      FPath(PathInFolder(AFolder, MetricsTextfileName)),
      FOnFailure(std::move(AOnFailure)),
      FMinimumGapMs(AMinimumGapMs),
      FThread([this] { Run(); }) {}

TMetricsTextfile::~TMetricsTextfile() {
    {
        const std::lock_guard<std::mutex> lock(FMutex);
        FStop = true;
    }
    FWake.notify_all();
    FThread.join();
}

void TMetricsTextfile::Run() {
    using namespace std::chrono;
    // A change is looked for four times a second: the file follows the monitor within a
    // quarter second past the one-second gap, at no cost worth a signal from the window.
    constexpr auto poll = milliseconds(250);
    uint64_t written = 0;
    bool wroteAny = false;
    bool failing = false;
    steady_clock::time_point lastWrite{};
    std::unique_lock<std::mutex> lock(FMutex);
    while (!FStop) {
        const uint64_t generation = FShelf.Generation();
        const auto now = steady_clock::now();
        const int gapMs = std::max(FMinimumGapMs, FShelf.HostCount() * TextfileGapPerHostMs);
        if ((!wroteAny || generation != written) &&
            (!wroteAny || now - lastWrite >= milliseconds(gapMs))) {
            lock.unlock();
            const TMetricsShelf::TText text = FShelf.Text(TMetricsFormat::Text004);
            const std::string failure = WriteOnce(*text.Text);
            lock.lock();
            lastWrite = steady_clock::now();
            wroteAny = true;
            written = text.Generation;
            if (!failure.empty() && !failing && FOnFailure) FOnFailure(failure);
            failing = !failure.empty();
            continue;
        }
        FWake.wait_for(lock, poll);
    }
}

std::string TMetricsTextfile::WriteOnce(const std::string& AText) {
    // Written whole beside the file, then renamed over it: a collector never reads half a
    // file, and skips the temporary one, whose name does not end in ".prom". The folder is
    // shared with the exporter and often with other writers, so the temporary file is made new
    // under a name nobody can plant a link at: the write cannot land elsewhere.
    std::string temporary;
    try {
        temporary = outputfile::WriteTemporaryBeside(FPath, AText);
    } catch (const std::exception& AError) {
        return "Cannot write " + FPath + ": " + AError.what();
    }
    try {
        outputfile::MoveOver(temporary, FPath);
    } catch (const std::exception& AError) {
        outputfile::RemoveQuietly(temporary);
        return "Cannot put " + temporary + " in place of " + FPath + ": " + AError.what();
    }
    return {};
}

}  // namespace pingarnya
