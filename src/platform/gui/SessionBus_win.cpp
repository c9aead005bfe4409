#include "platform/gui/SessionBus.h"

namespace pingarnya {

// Windows has no session bus: notifications there go through the tray icon.
TSessionBus ProbeSessionBus(int) { return TSessionBus::None; }

std::vector<std::string> SilentSessionServices(const std::vector<TServiceCall>&, int) { return {}; }

void SwitchOffSessionBus() {}

}  // namespace pingarnya
