#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>

#include "monitor/Alerts.h"
#include "monitor/Settings.h"
#include "platform/rtl/Text.h"

namespace pingarnya {

class TAlertCommand;
class TDesktopNotifier;
class TTrayIcon;
class TForm1;

// One step of an alert's delivery, AWhat naming it ("the desktop notification"): whatever it
// raises becomes one line for the pane through AReport, "Alert delivery failed: AWhat:
// message", and the steps after it still run. A failure to deliver must neither cut the
// sweep's handling short nor pass unseen.
void DeliveryStep(const char* AWhat, const std::function<void()>& AStep,
                  const std::function<void(const std::string&)>& AReport);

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
    void PaneLine(const std::string& ALine, std::size_t AMaxChars = MaxShownChars);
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
