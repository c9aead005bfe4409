#include "platform/gui/RegionalQt.h"

#include "platform/gui/Dialogs.h"
#include "platform/locale/RegionalOs.h"

namespace pingarnya {

void LoadRegionalSettings() {
    ReadRegionalSettings();
    // Read again whenever the system says they changed; a failure is shown like any other.
    WatchRegionalSettingChanges([] { Guarded([] { ReadRegionalSettings(); }); });
}

}  // namespace pingarnya
