#pragma once

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include <functional>

namespace pingarnya::testing {

// Lets the probe's event loop run for AMilliseconds: the tray embeds and paints the icon, and
// the shell answers, on their own time.
inline void Spin(int AMilliseconds) {
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < AMilliseconds) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(5);
    }
}

// Runs the event loop until ADone holds or ATimeoutMs have passed; whether it held.
inline bool SpinUntil(const std::function<bool()>& ADone, int ATimeoutMs = 10000) {
    QElapsedTimer clock;
    clock.start();
    while (!ADone()) {
        if (clock.elapsed() > ATimeoutMs) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(2);
    }
    return true;
}

}  // namespace pingarnya::testing
