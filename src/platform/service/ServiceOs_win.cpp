// The supervisor's requests on Windows: the console's control events. They arrive on a
// thread of the system's own; the request is queued to the program's thread.
#include <windows.h>

#include <QCoreApplication>
#include <QMetaObject>
#include <atomic>
#include <cstdlib>
#include <utility>

#include "platform/service/ServiceOs.h"

namespace pingarnya {

namespace {

std::function<void(TServiceRequest)> gOnRequest;
std::atomic<bool> gStopRequested{false};

BOOL WINAPI OnConsoleEvent(DWORD AEvent) {
    switch (AEvent) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT: break;
    default: return FALSE;
    }
    if (gStopRequested.exchange(true)) ::ExitProcess(1);
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [] { gOnRequest(TServiceRequest::Stop); },
        Qt::QueuedConnection);
    // The close, log-off and shutdown events end the process once this returns: hold the
    // system thread for the exchange under way and the close line (the system allows 5 s).
    if (AEvent == CTRL_CLOSE_EVENT || AEvent == CTRL_LOGOFF_EVENT || AEvent == CTRL_SHUTDOWN_EVENT)
        ::Sleep(5000);
    return TRUE;
}

}  // namespace

bool WatchServiceRequests(std::function<void(TServiceRequest)> AOnRequest) {
    if (gOnRequest) return true;
    gOnRequest = std::move(AOnRequest);
    return ::SetConsoleCtrlHandler(OnConsoleEvent, TRUE) != 0;
}

void TellServiceManager(const char*) {}

namespace {

std::string ProgramDataFolder() {
    char buffer[MAX_PATH];
    const DWORD n = ::GetEnvironmentVariableA("ProgramData", buffer, MAX_PATH);
    std::string folder = n > 0 && n < MAX_PATH ? std::string(buffer, n) : "C:\\ProgramData";
    return folder + "\\Pingarnya\\";
}

}  // namespace

std::string InstalledConfigFolder() { return ProgramDataFolder(); }
std::string InstalledLogFolder() { return ProgramDataFolder() + "log\\"; }

}  // namespace pingarnya
