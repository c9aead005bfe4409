#include "platform/gui/ProgramStart.h"

#include <QtGlobal>

#include <cstdio>
#include <cstdlib>

#include "platform/gui/ProgramStartOs.h"
#include "platform/gui/SessionBus.h"
#include "platform/gui/TrayIcon.h"
#include "platform/rtl/Privilege.h"

namespace pingarnya {

const char* const IgnoredQtVariables[] = {
    "QT_PLUGIN_PATH",       "QT_QPA_PLATFORM_PLUGIN_PATH",
    "QT_QPA_PLATFORMTHEME", "QT_QPA_GENERIC_PLUGINS",
    "QT_STYLE_OVERRIDE",    "QT_IM_MODULE",
    "QT_IM_MODULES",        nullptr,
};

const char* const TrayWatcherService = "org.kde.StatusNotifierWatcher";
const char* const AccessibilityService = "org.a11y.Bus";

std::vector<TServiceCall> QtWaitingCalls() {
    // Peer.Ping alone would not do: the D-Bus libraries answer it on a thread of their own,
    // also for a service whose own thread hangs and leaves these calls unanswered.
    const std::string properties = "org.freedesktop.DBus.Properties";
    return {
        {TrayWatcherService,
         "/StatusNotifierWatcher",
         "org.freedesktop.DBus.Introspectable",
         "Introspect",
         {}},
        {TrayWatcherService,
         "/StatusNotifierWatcher",
         properties,
         "Get",
         {TrayWatcherService, "IsStatusNotifierHostRegistered"}},
        {AccessibilityService,
         "/org/a11y/bus",
         properties,
         "Get",
         {"org.a11y.Status", "IsEnabled"}},
        {AccessibilityService,
         "/org/a11y/bus",
         properties,
         "Get",
         {"org.a11y.Status", "ScreenReaderEnabled"}},
    };
}

TProgramStart::TProgramStart(const char* AProgramName)
    : FName(AProgramName != nullptr && *AProgramName != '\0' ? AProgramName : "pingarnya") {
    if (!KeepOnlyRawSocketRight()) {
        // Going on would leave every part of the process with rights it was never meant to use.
        std::fputs("pingarnya: cannot give up the rights the program does not need\n", stderr);
        std::exit(1);
    }
    if (RunsWithRaisedRights()) {
        for (const char* const* name = IgnoredQtVariables; *name != nullptr; ++name)
            qunsetenv(*name);
        KeepDesktopThemeFromLoadingCode();
    }
    // Qt's accessibility bridge asks the session bus at start-up and waits for its answer on
    // the window's thread without a limit: a bus that takes connections and never answers
    // would keep the notice and the window from ever appearing. A bus that has not answered
    // within a second is treated as none for this run.
    FSessionBus = ProbeSessionBus(SessionBusWait);
    if (FSessionBus == TSessionBus::Silent) SwitchOffSessionBus();
    if (FSessionBus == TSessionBus::Answers)
        FSilentServices = SilentSessionServices(QtWaitingCalls(), SessionServiceWait);
    for (const std::string& service : FSilentServices) {
        if (service == TrayWatcherService) {
            TTrayIcon::SetLeftOut(true);
            std::fprintf(stderr,
                         "pingarnya: %s on the session bus does not answer; no tray icon "
                         "this run\n",
                         service.c_str());
        } else if (service == AccessibilityService) {
            // Taken as "on" without asking: Qt then asks the launcher for the accessibility
            // bus's address with a call it does not wait for, instead of the two it waits for.
            qputenv("QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1");
            std::fprintf(stderr,
                         "pingarnya: %s on the session bus does not answer; accessibility is "
                         "off this run\n",
                         service.c_str());
        }
    }
    FArgv[0] = FName.data();
    FArgv[1] = nullptr;
}

}  // namespace pingarnya
