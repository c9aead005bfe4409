#pragma once

#include "platform/locale/RegionalLocale.h"

namespace pingarnya {

// Reads the user's regional settings (RegionalOs.h) into FormatSettings(), and from then on
// also whenever the system announces a change that Qt does not pass on, a failure shown in
// the error box. Called at start and whenever Qt announces a locale change.
void LoadRegionalSettings();

}  // namespace pingarnya
