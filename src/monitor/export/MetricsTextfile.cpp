#include "monitor/export/MetricsTextfile.h"

#include <algorithm>
#include <chrono>
#include <exception>

#include "platform/net/Ticks.h"
#include "platform/rtl/OutputFile.h"
#include "platform/rtl/ProgramFolder.h"

namespace pingarnya {

TMetricsTextfile::TMetricsTextfile(TMetricsShelf& AShelf, const std::string& AFolder,
                                   std::function<void(const std::string&)> AOnFailure,
                                   int AMinimumGapMs, TMonotonicMs ANow)
    : FShelf(AShelf),
      FPath(PathInFolder(AFolder, MetricsTextfileName)),
      FOnFailure(std::move(AOnFailure)),
      FMinimumGapMs(AMinimumGapMs),
      FNow(ANow ? std::move(ANow) : [] { return MonotonicMicroseconds() / 1000; }),
      FThread([this] { Run(); }) {
    FShelf.Watch([this] { Changed(); });
}

TMetricsTextfile::~TMetricsTextfile() {
    FShelf.Watch({});
    {
        const std::lock_guard<std::mutex> lock(FMutex);
        FStop = true;
    }
    FWake.notify_all();
    FThread.join();
}

void TMetricsTextfile::Changed() {
    {
        const std::lock_guard<std::mutex> lock(FMutex);
        FLook = true;
    }
    FWake.notify_all();
}

uint64_t TMetricsTextfile::Writes() const {
    const std::lock_guard<std::mutex> lock(FMutex);
    return FWrites;
}

void TMetricsTextfile::Run() {
    uint64_t written = 0;  // the generation last written; 0: none (a shelf starts at 0)
    bool failing = false;
    uint64_t lastWriteMs = 0;
    std::unique_lock<std::mutex> lock(FMutex);
    while (!FStop) {
        if (!FLook) {
            // Nothing changed since the last look: asleep until something does.
            FWake.wait(lock, [this] { return FStop || FLook; });
            continue;
        }
        FLook = false;
        const uint64_t generation = FShelf.Generation();
        // Generation 0 is a shelf that has no host list yet; one written is not written again.
        if (generation == 0 || generation == written) continue;
        if (written != 0) {
            const uint64_t gapMs = static_cast<uint64_t>(
                std::max(FMinimumGapMs, FShelf.HostCount() * TextfileGapPerHostMs));
            const uint64_t now = FNow();
            if (now < lastWriteMs + gapMs) {
                // Changed within the gap: written once it is over, with whatever came by then.
                FWake.wait_for(lock, std::chrono::milliseconds(lastWriteMs + gapMs - now),
                               [this] { return FStop || FLook; });
                FLook = true;  // the change seen is still to be written
                continue;
            }
        }
        lock.unlock();
        const TMetricsShelf::TText text = FShelf.Text(TMetricsFormat::Text004);
        const std::string failure = WriteOnce(*text.Text);
        lock.lock();
        lastWriteMs = FNow();
        written = text.Generation;
        ++FWrites;
        if (!failure.empty() && !failing && FOnFailure) FOnFailure(failure);
        failing = !failure.empty();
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
