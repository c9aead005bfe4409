#include "platform/gui/ProgramStart.h"

#include <QtGlobal>

#include <cstdio>
#include <cstdlib>

#include "platform/gui/ProgramStartOs.h"
#include "platform/gui/SessionBus.h"
#include "platform/rtl/Privilege.h"

namespace pingarnya {

const char* const IgnoredQtVariables[] = {
    "QT_PLUGIN_PATH",       "QT_QPA_PLATFORM_PLUGIN_PATH",
    "QT_QPA_PLATFORMTHEME", "QT_QPA_GENERIC_PLUGINS",
    "QT_STYLE_OVERRIDE",    "QT_IM_MODULE",
    "QT_IM_MODULES",        nullptr,
};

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
    FArgv[0] = FName.data();
    FArgv[1] = nullptr;
}

}  // namespace pingarnya
