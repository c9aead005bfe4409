#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "history/HistoryStore.h"

namespace pingarnya {

// [history]: whether every exchange is kept, and for how many days its five-minute summaries.
struct THistorySettings {
    bool Enabled = true;
    int Keep = 400;
};

constexpr int MinHistoryKeep = 7;
constexpr int MaxHistoryKeep = 36500;

// The history's writer: its own thread opens the file, writes what Add hands it in one
// transaction a second at most (so a killed program loses at most its last second), sums up
// what is a week old every five minutes and removes what is older than the days kept. The
// caller (the window's thread, the sweep's) never waits for the disk: Add only queues, and
// wakes the thread only when it sleeps with nothing to write.
//
// A file that cannot be opened or written (a full disk, a read-only folder, a locked or
// damaged file, a newer layout) is told once through AOnFault, on the writer's thread, and
// from then on nothing is kept: the monitor goes on without history.
class THistoryWriter {
public:
    using TClock = std::function<int64_t()>;  // µs since the Unix epoch, UTC

    THistoryWriter(std::string APath, THistorySettings ASettings,
                   std::function<void(const std::string&)> AOnFault, TClock AClock = {});
    // Writes what is queued, then ends the thread.
    ~THistoryWriter();
    THistoryWriter(const THistoryWriter&) = delete;
    THistoryWriter& operator=(const THistoryWriter&) = delete;

    void Add(THistoryRow ARow);
    // Waits until everything added before has been committed (or dropped by a fault): for
    // the tests and readers in the same process.
    void Flush();

    // The most rows waiting: past it (a disk that hangs), the oldest go.
    static constexpr size_t MaxQueued = 100000;

private:
    void Run();

    const std::string FPath;
    const THistorySettings FSettings;
    const std::function<void(const std::string&)> FOnFault;
    const TClock FClock;
    std::mutex FLock;
    std::condition_variable FWake;
    std::condition_variable FDone;
    std::deque<THistoryRow> FQueue;
    uint64_t FAdded = 0;    // rows handed to Add
    uint64_t FHandled = 0;  // of them, committed or dropped
    bool FStop = false;
    bool FFlushWanted = false;
    bool FIdle = false;                                    // the writer sleeps until a row comes
    std::chrono::steady_clock::time_point FFirstQueuedAt;  // of the rows queued now
    std::thread FThread;
};

// The wall clock, µs since the Unix epoch.
int64_t HistoryNowUs();

}  // namespace pingarnya
