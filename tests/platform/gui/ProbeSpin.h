#pragma once

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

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

}  // namespace pingarnya::testing
