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
    {
        std::lock_guard<std::mutex> lock(FLock);
        if (FQueue.size() >= MaxQueued) {
            FQueue.pop_front();
            ++FHandled;
        }
        FQueue.push_back(std::move(ARow));
        ++FAdded;
    }
    FWake.notify_all();
}

void THistoryWriter::Flush() {
    std::unique_lock<std::mutex> lock(FLock);
    const uint64_t target = FAdded;
    FFlushWanted = true;
    FWake.notify_all();
    FDone.wait(lock, [&] { return FHandled >= target; });
}

void THistoryWriter::Run() {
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
    constexpr int64_t CompactPeriodUs = int64_t{5} * 60 * 1000000;
    int64_t lastCompactUs = 0;
    bool compactDue = true;  // a week's end may have passed while the program did not run
    std::unique_lock<std::mutex> lock(FLock);
    for (;;) {
        // Rows wait at most a second; a Flush or the end does not wait at all.
        const auto deadline = std::chrono::steady_clock::now() + CommitPeriod;
        FWake.wait_until(lock, deadline, [&] {
            return FStop || FFlushWanted || std::chrono::steady_clock::now() >= deadline;
        });
        std::vector<THistoryRow> rows(std::make_move_iterator(FQueue.begin()),
                                      std::make_move_iterator(FQueue.end()));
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
        if (store) {
            const int64_t now = FClock();
            if (compactDue || now - lastCompactUs >= CompactPeriodUs || now < lastCompactUs) {
                try {
                    // One span of hours at a time: the rows queued meanwhile wait no longer.
                    compactDue = store->Compact(now, FSettings.Keep);
                    lastCompactUs = now;
                } catch (const std::exception& e) {
                    fault(e);
                }
            }
        }
        lock.lock();
        FHandled += rows.size();
        FDone.notify_all();
        if (stop && FQueue.empty()) return;
    }
}

}  // namespace pingarnya
