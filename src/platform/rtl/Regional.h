#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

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

// One element of a short date pattern: a run of d, m (or M) or y letters, the "/" that stands
// for the date separator, or fixed text (quoted in the pattern, or any other character). The
// one reading of a pattern, by the date text's writer below and by the log's reader.
struct TDatePatternElement {
    char Kind = 0;    // 'd', 'm', 'y', '/'; 0: Literal
    int Letters = 0;  // how many letters the run has
    std::string Literal;
};
std::vector<TDatePatternElement> ScanDatePattern(const std::string& APattern);

// The date in the short date pattern, then, unless hour, minute and second are all zero, a
// blank and the time. Milliseconds are never shown.
std::string DateTimeText(const TFormatSettings& ASettings, const TLocalTime& ATime);

// The current local time (LocalNow) in the current regional settings, read afresh.
std::string NowText();

}  // namespace pingarnya
