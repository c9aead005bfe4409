#include "history/HistoryWriter.h"

#include <chrono>
#include <memory>
#include <vector>

namespace pingarnya {

int64_t HistoryNowUs() {
    return std::chrono::duration_cast<std::chrono::microseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

THistoryWriter::THistoryWriter(std::string APath, THistorySettings ASettings,
                               std::function<void(const std::string&)> AOnFault, TClock AClock)
    : FPath(std::move(APath)),
      FSettings(ASettings),
      FOnFault(std::move(AOnFault)),
      FClock(AClock ? std::move(AClock) : TClock(HistoryNowUs)) {
    FThread = std::thread([this] { Run(); });
}

THistoryWriter::~THistoryWriter() {
    {
        std::lock_guard<std::mutex> lock(FLock);
        FStop = true;
    }
    FWake.notify_all();
    FThread.join();
}

void THistoryWriter::Add(THistoryRow ARow) {
    bool wake = false;
    {
        std::lock_guard<std::mutex> lock(FLock);
        if (FQueue.size() >= MaxQueued) {
            FQueue.pop_front();
            ++FHandled;
        }
        if (FQueue.empty()) FFirstQueuedAt = std::chrono::steady_clock::now();
        FQueue.push_back(std::move(ARow));
        ++FAdded;
        // Only a writer asleep for want of rows is woken, once; with rows queued it wakes at
        // its own time. A wake-up costs the two threads more than the row.
        wake = FIdle;
        FIdle = false;
    }
    if (wake) FWake.notify_one();
}

void THistoryWriter::Flush() {
    std::unique_lock<std::mutex> lock(FLock);
    const uint64_t target = FAdded;
    FFlushWanted = true;
    FWake.notify_all();
    FDone.wait(lock, [&] { return FHandled >= target; });
}

void THistoryWriter::Run() {
    using TSteady = std::chrono::steady_clock;
    std::unique_ptr<THistoryStore> store;
    auto fault = [&](const std::exception& AError) {
        store.reset();
        if (FOnFault) FOnFault(AError.what());
    };
    try {
        store = std::make_unique<THistoryStore>(FPath, THistoryStore::TMode::Write);
    } catch (const std::exception& e) {
        fault(e);
    }
    constexpr auto CommitPeriod = std::chrono::seconds(1);
    constexpr auto CompactPeriod = std::chrono::minutes(5);
    // When the first row of the last transaction was queued (long ago: the first row is
    // committed at once). Counting the second from there rather than from the commit lets a
    // sweep that hands a row every second, a little more, have each committed on arrival:
    // one wake-up a row, not a second one a few µs later for the rest of the second.
    TSteady::time_point lastBatch{};
    // A week's end may have passed while the program did not run: the compaction's first
    // turn is now.
    TSteady::time_point compactAt = TSteady::now();
    std::unique_lock<std::mutex> lock(FLock);
    for (;;) {
        // The rows queued go in one transaction a second after the last one's first row at
        // the latest, so none waits more than a second; a Flush or the end does not wait.
        // With nothing queued the thread sleeps until a row comes or the compaction's turn:
        // it does nothing while the monitor sends nothing.
        while (!FStop && !FFlushWanted) {
            const auto now = TSteady::now();
            if (!FQueue.empty()) {
                if (now >= lastBatch + CommitPeriod) break;
                FWake.wait_until(lock, lastBatch + CommitPeriod);
                continue;
            }
            if (store && now >= compactAt) break;
            FIdle = true;
            if (store) FWake.wait_until(lock, compactAt);
            else FWake.wait(lock);
            FIdle = false;
        }
        std::vector<THistoryRow> rows(std::make_move_iterator(FQueue.begin()),
                                      std::make_move_iterator(FQueue.end()));
        if (!FQueue.empty()) lastBatch = FFirstQueuedAt;
        FQueue.clear();
        FFlushWanted = false;
        const bool stop = FStop;
        lock.unlock();
        if (store && !rows.empty()) {
            try {
                store->Append(rows);
            } catch (const std::exception& e) {
                fault(e);
            }
        }
        if (store && TSteady::now() >= compactAt) {
            try {
                // One span of hours at a time, a turn a second while more is left: the rows
                // queued meanwhile wait no longer.
                const bool more = store->Compact(FClock(), FSettings.Keep);
                compactAt = TSteady::now() + (more ? std::chrono::seconds(CommitPeriod)
                                                   : std::chrono::seconds(CompactPeriod));
            } catch (const std::exception& e) {
                fault(e);
            }
        }
        lock.lock();
        FHandled += rows.size();
        FDone.notify_all();
        if (stop && FQueue.empty()) return;
    }
}

}  // namespace pingarnya
