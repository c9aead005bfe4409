#pragma once

#include <string>
#include <vector>

#include "platform/gui/SessionBus.h"

namespace pingarnya {

// How long the session bus is given to answer at start, in ms.
constexpr int SessionBusWait = 1000;
// How long the owners of the tray watcher and the accessibility bus are then given, in ms:
// a live one answers within a few.
constexpr int SessionServiceWait = 250;
// The services whose owners Qt calls on the window's thread and waits for, up to 25 s a call:
// the tray icon introspects the tray watcher and reads a property of it in its constructor,
// and the accessibility bridge reads two properties of the accessibility bus launcher before
// the first window is shown.
extern const char* const TrayWatcherService;    // "org.kde.StatusNotifierWatcher"
extern const char* const AccessibilityService;  // "org.a11y.Bus"
// The calls Qt makes to them and waits for, which the start makes first with a bound.
std::vector<TServiceCall> QtWaitingCalls();

// What the process settles before its application object exists, in this order:
//   1. the rights it keeps (KeepOnlyRawSocketRight: a process given rights by its file holds
//      the raw-socket right, permitted only, and nothing else);
//   2. when it runs with raised rights (root included): nothing in the environment may name
//      a folder to load Qt plugins from, nor a plugin that the program does not need
//      (IgnoredQtVariables), and on Linux the desktop's own theme plugin is not asked for
//      (ProgramStartOs.h; a Windows window keeps the system's colours and fonts);
//   3. the session bus: one that does not answer within SessionBusWait ms is switched off for
//      this run (SessionBus.h), before Qt's accessibility bridge would wait for it. On a bus
//      that answers, an owner of TrayWatcherService or AccessibilityService that does not
//      answer Qt's own calls (QtWaitingCalls) within SessionServiceWait ms is left alone for
//      this run: no tray icon (TTrayIcon), and the accessibility bridge is not asked whether a
//      screen reader runs (it asks the launcher for the accessibility bus without waiting,
//      and gets no answer); each is said on standard error;
//   4. the arguments Qt sees: the program's name and nothing else, whatever the command line
//      holds. The program takes no option beyond --help and --version (answered before
//      this object is made), and Qt's own options (-platform, -style,
//      -plugin, -platformpluginpath, -reverse, -qwindowgeometry, ...) are not taken either.
// Construct one first thing in main, before any thread, and hand Argc() and Argv() to the
// application object, which keeps referring to them: this object must outlive it.
class TProgramStart {
public:
    explicit TProgramStart(const char* AProgramName);  // argv[0]; null or empty is allowed
    TProgramStart(const TProgramStart&) = delete;
    TProgramStart& operator=(const TProgramStart&) = delete;

    int& Argc() { return FArgc; }
    char** Argv() { return FArgv; }
    // What the session bus did when asked at start.
    TSessionBus SessionBus() const { return FSessionBus; }
    // The services found silent at start (SilentSessionServices).
    const std::vector<std::string>& SilentServices() const { return FSilentServices; }

private:
    std::string FName;
    TSessionBus FSessionBus = TSessionBus::None;
    std::vector<std::string> FSilentServices;
    int FArgc = 1;
    char* FArgv[2] = {};
};

// The environment variables removed under raised rights, ended by a null pointer.
//
// Removed: the two that name folders of plugins (QT_PLUGIN_PATH, QT_QPA_PLATFORM_PLUGIN_PATH),
// and those that name plugins or modules to load which the program never needs: the
// platform theme (which can bring in another toolkit and its own module variables), generic
// input plugins (which also name device files), the style and the input method.
// Kept: QT_QPA_PLATFORM. It only picks, by name, one of the window-system plugins installed
// with Qt (xcb, wayland, offscreen), and once no plugin folder can be named that is all it
// can pick; the program needs it to run under Xvfb or without any display.
extern const char* const IgnoredQtVariables[];

}  // namespace pingarnya
