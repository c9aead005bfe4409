#pragma once

#include <functional>
#include <string>

namespace pingarnya {

// What a supervisor asks of a running service.
enum class TServiceRequest { Reload, Stop };

// Hands the supervisor's requests to AOnRequest on the program's thread, from Qt's event loop
// (and so also from the anti-freeze's steps inside an exchange's wait). On POSIX: SIGHUP is
// Reload, SIGTERM and SIGINT are Stop; on Windows the console's Ctrl+C, Ctrl+Break, close,
// log-off and shutdown events are Stop. A second Stop request, while the first is still being
// carried out, ends the process at once, where it stands: an operator who asks twice means
// it. False when the requests could not be watched. Once per process.
bool WatchServiceRequests(std::function<void(TServiceRequest)> AOnRequest);

// Tells the service manager one state of the service ("READY=1", "RELOADING=1",
// "STOPPING=1"); nothing when the program was not started by one (systemd's NOTIFY_SOCKET
// not set) or the system has none.
void TellServiceManager(const char* AState);

// The folders of an installed copy, each ending in a path separator: where its config.ini and
// pingarnya.ini are read from, and where its day files are written (/etc/pingarnya/ and
// /var/log/pingarnya/ on Linux).
std::string InstalledConfigFolder();
std::string InstalledLogFolder();

}  // namespace pingarnya
