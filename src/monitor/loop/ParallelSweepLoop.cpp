#include "monitor/loop/ParallelSweepLoop.h"

namespace pingarnya {

TScheduleSettings ScheduleSettings(const TSweepSettings& ASettings) {
    return {int64_t{ASettings.Interval} * 1000, ASettings.TimeoutMs(), ASettings.Spread};
}

TParallelSweepLoop::TParallelSweepLoop(TSweepWindow& AWindow, const TSweepSettings& ASettings)
    : FSweep(AWindow, ScheduleSettings(ASettings)) {
    FClock.start();
    FTimer.setSingleShot(true);
    FTimer.setTimerType(Qt::PreciseTimer);
    connect(&FTimer, &QTimer::timeout, this, [this] { Run(false); });
    // Called on a thread of the system's; this outlives every call, the sockets being closed
    // (which waits for a call under way) before it goes.
    FSweep.SetWake([this] {
        if (FWakePosted.exchange(true)) return;
        QMetaObject::invokeMethod(
            this,
            [this] {
                FWakePosted.store(false);
                Run(true);
            },
            Qt::QueuedConnection);
    });
}

TParallelSweepLoop::~TParallelSweepLoop() { Stop(); }

void TParallelSweepLoop::Start() {
    Stop();
    FRunning = true;
    FSweep.Start(FClock.elapsed());
    Run(true);
}

void TParallelSweepLoop::Stop() {
    FRunning = false;
    FTimer.stop();
    // The notifiers go before the sockets they watch are closed.
    FNotifiers.clear();
    FSweep.Stop();
}

void TParallelSweepLoop::Run(bool AReadable) {
    if (!FRunning) return;
    const int64_t next = FSweep.Run(FClock.elapsed(), AReadable);
    for (const TSocket socket : FSweep.Sockets()) {
        if (FNotifiers.count(socket) != 0) continue;
        auto notifier =
            std::make_unique<QSocketNotifier>(static_cast<qintptr>(socket), QSocketNotifier::Read);
        connect(notifier.get(), &QSocketNotifier::activated, this, [this] { Run(true); });
        FNotifiers[socket] = std::move(notifier);
    }
    // An answer seldom changes when the next turn is: the timer set for it stays as it is.
    if (next >= 0 && (!FTimer.isActive() || next != FTimerDue)) {
        const int64_t wait = next - FClock.elapsed();
        FTimer.start(static_cast<int>(wait < 0 ? 0 : wait));
        FTimerDue = next;
    }
    FSweep.ShowPendingBox();
}

}  // namespace pingarnya
