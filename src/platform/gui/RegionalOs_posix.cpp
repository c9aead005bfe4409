// The user's regional settings on POSIX: the locale the environment names, through Qt's
// locale data. A change reaches the window as Qt's locale change event.
#include "platform/gui/RegionalOs.h"
#include "platform/gui/RegionalQt.h"

namespace pingarnya {

TFormatSettings UserFormatSettings() { return FormatSettingsFromLocaleName(RegionalLocaleName()); }

void WatchRegionalSettingChanges(std::function<void()>) {}

}  // namespace pingarnya
