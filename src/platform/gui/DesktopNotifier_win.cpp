#include "platform/gui/DesktopNotifier.h"
#include "platform/gui/TrayIcon.h"

namespace pingarnya {

// Windows has no notification service on a bus: the tray icon's balloons are its
// notifications, and Windows 10 and 11 show them as toasts. A balloon replaces the one before.
struct TDesktopNotifier::TState {
    TTrayIcon* Tray = nullptr;
};

TDesktopNotifier::TDesktopNotifier(TTrayIcon* ATray, QObject* AParent)
    : QObject(AParent), F(std::make_unique<TState>()) {
    F->Tray = ATray;
    if (ATray) connect(ATray, &TTrayIcon::MessageClicked, this, &TDesktopNotifier::Clicked);
}

TDesktopNotifier::~TDesktopNotifier() = default;

void TDesktopNotifier::Notify(int, const QString& ASummary, const QString& ABody, bool ACritical) {
    if (F->Tray) F->Tray->ShowMessage(ASummary, ABody, ACritical);
}

void TDesktopNotifier::ActionInvoked(uint, const QString&) {}

}  // namespace pingarnya
