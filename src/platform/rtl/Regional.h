#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/rtl/Clock.h"

namespace pingarnya {

// The regional settings NowText is written in. Texts are UTF-8.
struct TFormatSettings {
    // d, dd: day; ddd, dddd: the day's short and long name; m, mm (or M, MM): month; mmm,
    // mmmm: the month's short and long name; yy, yyyy: year; "/" stands for DateSeparator;
    // text in single or double quotes and every other character is copied as it stands.
    std::string ShortDateFormat = "m/d/yy";
    std::string DateSeparator = "/";
    std::string TimeSeparator = ":";
    bool TwelveHourClock = false;
    bool HourLeadingZero = false;
    bool AmPmBeforeTime = false;
    std::string AmText = "am";
    std::string PmText = "pm";
    // January first. A month's name beside a day's number takes its genitive form, as Windows
    // writes "5 марта" but "март" alone; where a language has none, both are the same.
    std::array<std::string, 12> ShortMonthNames = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                   "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    std::array<std::string, 12> LongMonthNames = {"January",   "February", "March",    "April",
                                                  "May",       "June",     "July",     "August",
                                                  "September", "October",  "November", "December"};
    std::array<std::string, 12> ShortGenitiveMonthNames = ShortMonthNames;
    std::array<std::string, 12> LongGenitiveMonthNames = LongMonthNames;
    // Sunday first.
    std::array<std::string, 7> ShortDayNames = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    std::array<std::string, 7> LongDayNames = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                               "Thursday", "Friday", "Saturday"};

    friend bool operator==(const TFormatSettings&, const TFormatSettings&) = default;
};

// The settings to use where the locale gives nothing.
TFormatSettings DefaultFormatSettings();

// The letters a system's time pictures write the hour and the AM/PM marker with.
struct TPictureLetters {
    char TwelveHour;  // the hour of a 12-hour clock, doubled for a leading zero
    char TwentyFourHour;
    char Marker;  // the AM/PM marker, in either case
};
// Windows' GetLocaleInfo pictures ("h:mm:ss tt") and Qt's locale patterns ("h:mm:ss AP").
inline constexpr TPictureLetters WindowsPictureLetters{'h', 'H', 't'};
inline constexpr TPictureLetters QtPictureLetters{'h', 'H', 'a'};

// What a system keeps of a locale's date and time, UTF-8; an empty text where it keeps
// nothing (or nothing apart from its pictures, as for the separators).
struct TRegionalPictures {
    std::string ShortDate;  // d, M, y (and their runs) and quoted text, as the system writes it
    std::string DateSeparator;
    std::string Time;
    std::string TimeSeparator;
    std::string AmText;
    std::string PmText;
    std::array<std::string, 12> ShortMonthNames, LongMonthNames;  // January first
    std::array<std::string, 12> ShortGenitiveMonthNames, LongGenitiveMonthNames;
    std::array<std::string, 7> ShortDayNames, LongDayNames;  // Sunday first
    // What the system keeps of its clock apart from the time picture: whether it is a 12-hour
    // one (Windows' LOCALE_ITIME) and whether the AM/PM symbol goes before the time
    // (LOCALE_ITIMEMARKPOSN). Unset where the system says nothing: the picture decides.
    std::optional<bool> TwelveHourClock;
    std::optional<bool> AmPmBeforeTime;
};

// The settings a system's pictures stand for, read one way for every system: a separator not
// given apart is the picture's first character outside quotes that is neither an ASCII
// letter, nor a blank, nor an invisible direction mark (Arabic pictures put one before each
// "/"), and it becomes "/" in the stored pattern. The hour is the picture's first hour letter,
// doubled for a leading zero. The clock has 12 hours only when that letter is ALetters'
// 12-hour one and the picture has a marker: an hour of 1 to 12 without AM or PM would be
// ambiguous in the log, and a 24-hour hour with a marker says nothing the hour does not.
// The marker stands before the time when it comes before the hour. A clock the system keeps
// apart from the picture (APictures.TwelveHourClock, AmPmBeforeTime) wins over the picture's,
// as Windows' own formatting lets it: its 12-hour setting writes the AM/PM symbol whatever the
// picture holds. Whatever is empty keeps its default.
TFormatSettings FormatSettingsFromPictures(const TRegionalPictures& APictures,
                                           const TPictureLetters& ALetters);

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
// blank and the time. Milliseconds are never shown. The days and months named in the
// pattern are the settings' names, in the settings' UTF-8.
std::string DateTimeText(const TFormatSettings& ASettings, const TLocalTime& ATime);

// The current local time (LocalNow) in the current regional settings, read afresh.
std::string NowText();

}  // namespace pingarnya
