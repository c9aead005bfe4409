#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>
#include <memory>
#include <string>

#include "monitor/Alerts.h"
#include "monitor/Settings.h"

namespace pingarnya {

class TAlertCommand;
class TDesktopNotifier;
class TTrayIcon;
class TForm1;

// The alert centre's decisions delivered: desktop notifications, the tray icon and the alert
// command, each as pingarnya.ini's [alerts] asks. A thin layer: the decisions are the centre's.
class TAlertOutlet : public QObject {
    Q_OBJECT
public:
    TAlertOutlet(TForm1& AForm, const TAlertSettings& ASettings, const std::string& AFolder);
    ~TAlertOutlet() override;

    // An exchange of grid row ARow ended (the sweep's ExchangeEnded).
    void Exchanged(int ARow, bool AConnected);

    TAlertCentre& Centre() { return FCentre; }
    TTrayIcon* Tray() const { return FTray; }
    TDesktopNotifier* Notifier() const { return FNotifier; }
    TAlertCommand* Command() const { return FCommand; }

private:
    void Deliver();
    void SendDueNotes();
    void RaiseWindow();

    TForm1& FForm;
    TAlertCentre FCentre;
    QElapsedTimer FClock;
    QTimer FNoteTimer;
    TTrayIcon* FTray = nullptr;
    TDesktopNotifier* FNotifier = nullptr;
    TAlertCommand* FCommand = nullptr;
};

}  // namespace pingarnya
