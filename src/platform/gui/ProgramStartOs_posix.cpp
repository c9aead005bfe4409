// Under raised rights on POSIX: no theme plugin of the desktop.
#include <QGuiApplication>

#include "platform/gui/ProgramStartOs.h"

namespace pingarnya {

void KeepDesktopThemeFromLoadingCode() {
    // Without this, Qt asks for the theme plugin of the desktop named in the environment
    // (XDG_CURRENT_DESKTOP), with the same effect as naming it in QT_QPA_PLATFORMTHEME.
    QGuiApplication::setDesktopSettingsAware(false);
}

}  // namespace pingarnya
