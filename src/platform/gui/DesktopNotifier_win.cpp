#include "platform/gui/DesktopNotifier.h"
#include "platform/gui/TrayIcon.h"

namespace pingarnya {

// Windows has no notification service on a bus: the tray icon's balloons are its
// notifications, and Windows 10 and 11 show them as toasts. A balloon replaces the one before.
struct TDesktopNotifier::TChannel {
    TTrayIcon* Tray = nullptr;
};

TDesktopNotifier::TDesktopNotifier(TTrayIcon* ATray, QObject* AParent)
    : QObject(AParent), FChannel(std::make_unique<TChannel>()) {
    FChannel->Tray = ATray;
    if (ATray) connect(ATray, &TTrayIcon::MessageClicked, this, &TDesktopNotifier::Clicked);
}

TDesktopNotifier::~TDesktopNotifier() = default;

void TDesktopNotifier::Notify(int, const QString& ASummary, const QString& ABody, bool ACritical) {
    if (FChannel->Tray) FChannel->Tray->ShowMessage(ASummary, ABody, ACritical);
}

int TDesktopNotifier::CallsInFlight() const { return 0; }

void TDesktopNotifier::ActionInvoked(uint, const QString&) {}

}  // namespace pingarnya
