#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QSocketNotifier>
#include <QTimer>
#include <atomic>
#include <map>
#include <memory>

#include "monitor/ParallelSweep.h"
#include "monitor/Settings.h"

namespace pingarnya {

// The parallel sweep (TParallelSweep) driven by Qt Core's event loop: Run when its time comes
// (a precise timer) or one of its sockets is readable (a notifier each), for the window and the
// service alike. A stand-in that is no socket (Windows' iphlpapi handle, which no notifier can
// watch) wakes the loop itself: the system's thread pool waits on each request's event and
// posts a Run to the loop's thread, one at a time. The window keeps handling its messages
// between two Runs, and a Run does a bounded amount of work.
class TParallelSweepLoop : public QObject {
public:
    TParallelSweepLoop(TSweepWindow& AWindow, const TSweepSettings& ASettings);
    ~TParallelSweepLoop() override;

    // The grid's rows on the schedule from now on; again after the grid was loaded anew.
    void Start();
    // No request after this; the sockets closed.
    void Stop();

    const TParallelSweep& Sweep() const { return FSweep; }

private:
    // AReadable: woken by a socket's notifier, else by the timer.
    void Run(bool AReadable);

    TParallelSweep FSweep;
    QElapsedTimer FClock;
    QTimer FTimer;
    int64_t FTimerDue = -1;  // ms on FClock, what FTimer was last set for
    std::map<TSocket, std::unique_ptr<QSocketNotifier>> FNotifiers;
    bool FRunning = false;
    std::atomic<bool> FWakePosted{false};  // a Run posted by a wake and not yet begun
};

// The schedule's settings from [sweep]'s.
TScheduleSettings ScheduleSettings(const TSweepSettings& ASettings);

}  // namespace pingarnya
