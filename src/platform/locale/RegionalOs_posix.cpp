// The user's regional settings on POSIX: the locale the environment names, through Qt's
// locale data. A change reaches the window as Qt's locale change event.
#include "platform/locale/RegionalLocale.h"
#include "platform/locale/RegionalOs.h"

namespace pingarnya {

TFormatSettings UserFormatSettings() { return FormatSettingsFromLocaleName(RegionalLocaleName()); }

void WatchRegionalSettingChanges(std::function<void()>) {}

}  // namespace pingarnya
