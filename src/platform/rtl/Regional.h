#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "platform/rtl/Clock.h"

namespace pingarnya {

// The regional settings NowText is written in. Texts are UTF-8.
struct TFormatSettings {
    // d, dd: day; m, mm (or M, MM): month; yy, yyyy: year; "/" stands for DateSeparator;
    // text in single or double quotes and every other character is copied as it stands.
    std::string ShortDateFormat = "m/d/yy";
    std::string DateSeparator = "/";
    std::string TimeSeparator = ":";
    bool TwelveHourClock = false;
    bool HourLeadingZero = false;
    bool AmPmBeforeTime = false;
    std::string AmText = "am";
    std::string PmText = "pm";

    friend bool operator==(const TFormatSettings&, const TFormatSettings&) = default;
};

// The settings to use where the locale gives nothing.
TFormatSettings DefaultFormatSettings();

// The settings NowText uses: read from the user's locale at start and on every change
// announced by the window system (platform/RegionalQt), the defaults until then.
const TFormatSettings& FormatSettings();
void SetFormatSettings(const TFormatSettings& ASettings);

// The date in the short date pattern, then, unless hour, minute and second are all zero, a
// blank and the time. Milliseconds are never shown.
std::string DateTimeText(const TFormatSettings& ASettings, const TLocalTime& ATime);

// The current local time (LocalNow) in the current regional settings, read afresh.
std::string NowText();

}  // namespace pingarnya
