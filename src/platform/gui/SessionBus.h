#pragma once

#include <string>
#include <vector>

namespace pingarnya {

// The desktop's session bus (D-Bus), as the process finds it before anything of Qt uses it.
enum class TSessionBus {
    None,     // no bus named in the environment, or none there to connect to (Windows: never one)
    Answers,  // it took a connection and answered it
    Silent,   // it took the connection but did not answer within the time given
};

// Connects to the session bus named in the environment and waits up to ATimeout ms for its
// answer, on a thread of its own: a bus that never answers leaves that thread waiting, never
// the caller.
TSessionBus ProbeSessionBus(int ATimeout);

// A method call to a service on the session bus, with string arguments only.
struct TServiceCall {
    std::string Service;
    std::string Path;
    std::string Interface;
    std::string Member;
    std::vector<std::string> Arguments;
};

// Makes each of ACalls whose service has an owner on the session bus, all at once, and waits
// up to ATimeout ms for their answers (an error is an answer too), on a thread of its own;
// gives the services, once each and in the order of ACalls, that have an owner and left a
// call unanswered (Windows: none). Only for a bus that answers (ProbeSessionBus).
std::vector<std::string> SilentSessionServices(const std::vector<TServiceCall>& ACalls,
                                               int ATimeout);

// Makes every later use of the session bus in this process fail at once instead of waiting
// for a bus that does not answer: Qt's accessibility bridge, its tray icon and the desktop
// notifications would each hold the window's thread up for as long as the bus is silent.
void SwitchOffSessionBus();

}  // namespace pingarnya
