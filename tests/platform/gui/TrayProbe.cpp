// Shows the program's tray icon on a real desktop's tray (the test starts Xvfb and a tray),
// and photographs it: for each lamp named on the command line, the lamp is set, the screen
// saved as PREFIX-LAMP.png, and one line printed: the lamp, whether the icon is embedded,
// and the colour at the icon's centre as #rrggbb. With --notify, a notification is sent to
// the session bus' service too, for a picture of both.
#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QThread>
#include <cstdio>
#include <cstring>

#include "ProbeSpin.h"
#include "platform/gui/DesktopNotifier.h"
#include "platform/gui/TrayIcon.h"

using pingarnya::TDesktopNotifier;
using pingarnya::TTrayIcon;
using pingarnya::testing::Spin;

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s PREFIX [--notify] grey|green|red...\n", argv[0]);
        return 2;
    }
    QApplication application(argc, argv);
    TTrayIcon tray;
    TDesktopNotifier* notifier = nullptr;
    for (int k = 2; k < argc; ++k) {
        const char* lamp = argv[k];
        if (std::strcmp(lamp, "--notify") == 0) {
            notifier = new TDesktopNotifier(&tray, &application);
            continue;
        }
        const TTrayIcon::TLamp value = std::strcmp(lamp, "red") == 0     ? TTrayIcon::TLamp::Red
                                       : std::strcmp(lamp, "green") == 0 ? TTrayIcon::TLamp::Green
                                                                         : TTrayIcon::TLamp::Grey;
        tray.SetLamp(value, QStringLiteral("Пингарня.\nDown:\nСервер"));
        if (notifier && value == TTrayIcon::TLamp::Red)
            notifier->Notify(1, QStringLiteral("Сервер: Error"),
                             QStringLiteral("198.18.0.1\n26.12.2026 3:04:05"), true);
        // The tray embeds the icon and paints it on its own time.
        QElapsedTimer clock;
        clock.start();
        while (tray.Icon()->geometry().isEmpty() && clock.elapsed() < 10000) Spin(50);
        Spin(1500);
        const QRect where = tray.Icon()->geometry();
        const QImage screen = application.primaryScreen()->grabWindow(0).toImage();
        screen.save(QString::fromLocal8Bit(argv[1]) + QLatin1Char('-') + QLatin1String(lamp) +
                    QStringLiteral(".png"));
        const QColor centre = where.isEmpty() ? QColor() : screen.pixelColor(where.center());
        std::printf("%s embedded=%d centre=%s\n", lamp, where.isEmpty() ? 0 : 1,
                    centre.isValid() ? centre.name().toLatin1().constData() : "none");
        std::fflush(stdout);
    }
    return 0;
}
