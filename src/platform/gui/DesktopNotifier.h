#pragma once

#include <QObject>
#include <QString>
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

    // One notification. AKey > 0: a host's, replacing that host's last one; 0: none's.
    // ACritical: stays until dismissed (a host went down); otherwise normal urgency.
    void Notify(int AKey, const QString& ASummary, const QString& ABody, bool ACritical);

signals:
    // The operator clicked one of the program's notifications.
    void Clicked();

private slots:
    void ActionInvoked(uint AId, const QString& AAction);

private:
    struct TState;
    std::unique_ptr<TState> F;
};

}  // namespace pingarnya
