#include "platform/gui/Timer.h"

#include <QTimerEvent>
#include <utility>

#include "platform/gui/Dialogs.h"

namespace pingarnya {

TTimer::TTimer(QObject* AOwner) : QObject(AOwner) {}

TTimer::~TTimer() {
    if (FTimerId != 0) killTimer(FTimerId);
}

void TTimer::SetInterval(int AInterval) {
    if (AInterval == FInterval) return;
    FInterval = AInterval;
    UpdateTimer();
}

void TTimer::SetEnabled(bool AEnabled) {
    if (AEnabled == FEnabled) return;
    FEnabled = AEnabled;
    UpdateTimer();
}

void TTimer::SetOnTimer(TNotifyEvent AOnTimer) {
    FOnTimer = std::move(AOnTimer);
    UpdateTimer();
}

void TTimer::UpdateTimer() {
    if (FTimerId != 0) {
        killTimer(FTimerId);
        FTimerId = 0;
    }
    if (!FEnabled || FInterval <= 0 || !FOnTimer) return;
    // PreciseTimer: the coarse default may shift a tick by 5 %, half a second at 10 s.
    FTimerId = startTimer(FInterval, Qt::PreciseTimer);
    if (FTimerId == 0) throw EOutOfResources("Not enough timers available");
}

void TTimer::timerEvent(QTimerEvent* AEvent) {
    if (AEvent->timerId() != FTimerId || !FOnTimer) return;
    Guarded([this] {
        // A copy: the handler may replace the handler.
        const TNotifyEvent onTimer = FOnTimer;
        onTimer(this);
    });
}

}  // namespace pingarnya
