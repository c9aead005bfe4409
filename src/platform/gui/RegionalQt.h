#pragma once

#include <QLocale>
#include <string>

#include "platform/rtl/Regional.h"

namespace pingarnya {

// The first of LC_ALL, LC_TIME and LANG that is set and not empty; empty when none is.
std::string RegionalLocaleName();

// The regional settings of a locale, from its short date and time patterns and AM/PM texts.
// The C locale gives nothing, so it gets the defaults.
TFormatSettings FormatSettingsFromLocale(const QLocale& ALocale);

// The settings of the locale named by the environment ("", "C", "POSIX" and names Qt does
// not know give the defaults).
TFormatSettings FormatSettingsFromLocaleName(const std::string& AName);

// Reads the user's regional settings (RegionalOs.h) into FormatSettings(), and from then on
// also whenever the system announces a change that Qt does not pass on. Called at start and
// whenever Qt announces a locale change.
void LoadRegionalSettings();

}  // namespace pingarnya
