#pragma once

#include <QObject>
#include <functional>

#include "platform/rtl/Exception.h"

namespace pingarnya {

// The system had no timer left to give.
class EOutOfResources : public Exception {
public:
    using Exception::Exception;
    PINGARNYA_EXCEPTION_CLASS_NAME(EOutOfResources)
};

// A timer that runs only while it is enabled, has a non-zero interval and has a handler;
// each change from disabled to enabled starts a full interval, enabling it again while it
// runs changes nothing, and a change of the interval while it runs starts a full new one. Ticks
// come through the event loop on the owner's thread; a tick that falls due before the previous was
// handled is merged into it. The handler runs under the guard, so an escaping error is shown in the
// error box.
class TTimer : public QObject {
public:
    using TNotifyEvent = std::function<void(QObject* ASender)>;

    explicit TTimer(QObject* AOwner = nullptr);
    ~TTimer() override;

    int Interval() const { return FInterval; }  // ms
    void SetInterval(int AInterval);
    bool Enabled() const { return FEnabled; }
    // Raises EOutOfResources ("Not enough timers available") when the timer cannot start.
    void SetEnabled(bool AEnabled);
    void SetOnTimer(TNotifyEvent AOnTimer);
    // True while the timer is counting towards a tick.
    bool IsRunning() const { return FTimerId != 0; }

protected:
    void timerEvent(QTimerEvent* AEvent) override;

private:
    void UpdateTimer();

    int FInterval = 1000;  // ms
    bool FEnabled = true;
    TNotifyEvent FOnTimer;
    int FTimerId = 0;
};

}  // namespace pingarnya
