// The program's tray icon and its balloons on a Windows shell's notification area (the test
// runs it under Wine with Wine's desktop and task bar). It sets the red lamp, waits for the
// shell's tray, photographs the screen into the PNG named by its argument, sends one alert
// through the notifier and prints one line:
//   available=0|1 visible=0|1 shelltray=0|1 redpixels=N balloons-before=N balloons-after=N
// A balloon is the shell's: a visible tooltip window of another process than this one.
#include <windows.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QThread>
#include <cstdio>
#include <cstdlib>

#include "ProbeSpin.h"
#include "platform/gui/DesktopNotifier.h"
#include "platform/gui/TrayIcon.h"

using pingarnya::TDesktopNotifier;
using pingarnya::TTrayIcon;
using pingarnya::testing::Spin;

namespace {

BOOL CALLBACK CountBalloon(HWND AWindow, LPARAM ACount) {
    wchar_t kind[64] = {};
    GetClassNameW(AWindow, kind, 64);
    DWORD process = 0;
    GetWindowThreadProcessId(AWindow, &process);
    if (lstrcmpiW(kind, L"tooltips_class32") == 0 && IsWindowVisible(AWindow) &&
        process != GetCurrentProcessId())
        ++*reinterpret_cast<int*>(ACount);
    return TRUE;
}

int Balloons() {
    int count = 0;
    EnumWindows(CountBalloon, reinterpret_cast<LPARAM>(&count));
    return count;
}

// Pixels of the red lamp's fill on the screen: the task bar has no such red of its own.
int RedPixels(const QImage& AScreen) {
    int count = 0;
    for (int y = 0; y < AScreen.height(); ++y)
        for (int x = 0; x < AScreen.width(); ++x) {
            const QColor c = AScreen.pixelColor(x, y);
            if (std::abs(c.red() - 0xe0) < 24 && c.green() < 0x50 && c.blue() < 0x50) ++count;
        }
    return count;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s SCREENSHOT.png\n", argv[0]);
        return 2;
    }
    QApplication application(argc, argv);
    TTrayIcon tray;
    TDesktopNotifier notifier(&tray);
    tray.SetLamp(TTrayIcon::TLamp::Red, QStringLiteral("Пингарня.\nDown:\nСервер"));
    QElapsedTimer clock;
    clock.start();
    while (!FindWindowW(L"Shell_TrayWnd", nullptr) && clock.elapsed() < 20000) Spin(100);
    // The shell paints the icon on its own time.
    Spin(2000);
    const QImage screen = application.primaryScreen()->grabWindow(0).toImage();
    screen.save(QString::fromLocal8Bit(argv[1]));
    const int before = Balloons();
    notifier.Notify(1, QStringLiteral("Сервер: Error"),
                    QStringLiteral("198.18.0.1\n26.12.2026 3:04:05"), true);
    int after = 0;
    for (clock.restart(); after == 0 && clock.elapsed() < 10000; Spin(100)) after = Balloons();
    std::printf(
        "available=%d visible=%d shelltray=%d redpixels=%d balloons-before=%d "
        "balloons-after=%d\n",
        QSystemTrayIcon::isSystemTrayAvailable() ? 1 : 0, tray.Icon()->isVisible() ? 1 : 0,
        FindWindowW(L"Shell_TrayWnd", nullptr) ? 1 : 0, RedPixels(screen), before, after);
    std::fflush(stdout);
    return 0;
}
