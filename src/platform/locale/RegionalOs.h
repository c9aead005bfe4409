#pragma once

#include <functional>

#include "platform/rtl/Regional.h"

namespace pingarnya {

// Where the user's regional settings come from, one implementation per platform
// (RegionalOs_posix.cpp, RegionalOs_win.cpp), chosen in CMake.

// The user's regional settings now, as the system keeps them; the defaults for whatever it
// does not give.
TFormatSettings UserFormatSettings();

// Arranges for AOnChange to run on the window's thread whenever the system announces a
// change of the regional settings that Qt does not turn into a locale change event of its
// own. Installed once per process; later calls change nothing.
void WatchRegionalSettingChanges(std::function<void()> AOnChange);

}  // namespace pingarnya
