#pragma once

#include <QObject>
#include <QString>
#include <cstddef>
#include <memory>

namespace pingarnya {

class TTrayIcon;

// The desktop's notifications: on Linux the notification service on the session bus
// (org.freedesktop.Notifications), on Windows the tray icon's balloons, which Windows 10 and
// 11 show as toasts. Where there is no service, nothing is sent and nothing fails. Every call
// to the service is asynchronous with a time-out: the window never waits for it.
class TDesktopNotifier : public QObject {
    Q_OBJECT
public:
    // How long the service gets to answer a call, in ms.
    static constexpr int CallTimeout = 5000;

    // ATray: the icon whose balloons carry the notifications where the desktop has no
    // service of its own (Windows); may be null.
    explicit TDesktopNotifier(TTrayIcon* ATray, QObject* AParent = nullptr);
    ~TDesktopNotifier() override;

    // The most ids of the program's notifications kept to tell its clicks from others'.
    static constexpr std::size_t KeptIds = 256;

    // One notification. AKey > 0: a host's, replacing that key's last one (a call made while
    // the last one of the key still waits for its id is sent once that id is there, and only
    // the newest of such calls); 0: none's. ACritical: stays until dismissed (a host went
    // down); otherwise normal urgency.
    void Notify(int AKey, const QString& ASummary, const QString& ABody, bool ACritical);
    // Calls sent that have had neither their answer nor their time-out yet.
    int CallsInFlight() const;

signals:
    // The operator clicked one of the program's notifications.
    void Clicked();

private slots:
    void ActionInvoked(uint AId, const QString& AAction);

private:
    // The way the notifications go: the session bus and what the service has answered
    // (Linux), or the tray icon (Windows).
    struct TChannel;
    std::unique_ptr<TChannel> FChannel;
};

}  // namespace pingarnya
