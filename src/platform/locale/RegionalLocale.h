#pragma once

#include <QLocale>
#include <string>

#include "platform/rtl/Regional.h"

// The user's regional settings as the system keeps them, through Qt Core alone: what a
// program without a window (the report) reads them with, and what the window's own reading
// (platform/gui/RegionalQt.h) builds on.
namespace pingarnya {

// The first of LC_ALL, LC_TIME and LANG that is set and not empty; empty when none is.
std::string RegionalLocaleName();

// The regional settings of a locale, from its short date and time patterns, AM/PM texts and
// names of months and days, read as every system's pictures are (FormatSettingsFromPictures).
// The C locale gives nothing, so it gets the defaults.
TFormatSettings FormatSettingsFromLocale(const QLocale& ALocale);

// The settings of the locale named by the environment ("", "C", "POSIX" and names Qt does
// not know give the defaults).
TFormatSettings FormatSettingsFromLocaleName(const std::string& AName);

// Reads the user's regional settings (RegionalOs.h) into FormatSettings() once.
void ReadRegionalSettings();

}  // namespace pingarnya
