/*
 * Writes a local time as text in regional settings, and builds such settings from the pictures a
 * system keeps for its locale. FormatSettingsFromPictures starts from the defaults, rewrites the
 * date picture so that "/" stands for the separator, reads the clock's form from the time picture
 * and lays the given names over the default ones. SetFormatSettings puts settings into one static
 * slot, which holds the defaults until then and which NowText reads on each call. DateTimeText
 * gets the date by way of ScanDatePattern, DatePieces and DateText, and adds the time itself.
 */
#include "platform/rtl/Regional.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <vector>

#include "platform/rtl/Text.h"

namespace pingarnya {

TFormatSettings DefaultFormatSettings() { return TFormatSettings{}; }

namespace {

// The slot is built with the defaults on first use, so it can be read before anything has been
// set.
TFormatSettings& SettingsSlot() {
    static TFormatSettings settings;
    return settings;
}

void AppendNumber(std::string& AText, int AValue, int AMinDigits) {
    const std::string digits = std::to_string(AValue);
    // The test comes first because the subtraction is unsigned and would wrap for a longer number.
    // 5 with two digits gives "05"; 2024 with two stays "2024", as nothing is ever cut.
    if (static_cast<int>(digits.size()) < AMinDigits) AText.append(AMinDigits - digits.size(), '0');
    AText += digits;
}

// One piece of a date and time text: fixed text, or a field written as a number of MinDigits
// to MaxDigits digits (the most it can take when read back).
struct TPiece {
    std::string Text;
    // 'd', 'm', 'y' (year modulo 100), 'Y' (year), 'n' (any number); names: 'a' the day's
    // short one, 'A' its long one, 'b' the month's short one, 'B' its long one; 0: Text.
    char Field = 0;
    int MinDigits = 0;
    int MaxDigits = 0;
};

TPiece Fixed(std::string AText) { return {std::move(AText), 0, 0, 0}; }
TPiece Number(char AField, int AMin, int AMax) { return {{}, AField, AMin, AMax}; }

// The pieces of the short date pattern: d, dd: day; ddd, dddd: the day's names; m, mm:
// month; mmm, mmmm: the month's names; yy, yyyy: year; "/" the date separator; quoted text
// and every other character as they stand.
std::vector<TPiece> DatePieces(const TFormatSettings& ASettings) {
    std::vector<TPiece> pieces;
    // The elements are taken by non-const reference so that the literal text can be moved out
    // below.
    for (TDatePatternElement& element : ScanDatePattern(ASettings.ShortDateFormat)) {
        switch (element.Kind) {
        case 'd':
        case 'm':
            // Three letters give the short name, four or more the long one. Names get field
            // letters of their own, so 'd' is left to mean a day's number, which DateText relies
            // on.
            if (element.Letters >= 3) {
                const bool day = element.Kind == 'd';
                const bool longName = element.Letters >= 4;
                pieces.push_back(
                    Number(day ? (longName ? 'A' : 'a') : (longName ? 'B' : 'b'), 0, 0));
            } else {
                pieces.push_back(Number(element.Kind, element.Letters >= 2 ? 2 : 1, 2));
            }
            break;
        case 'y':
            // One or two letters give the year modulo 100, always in two digits (2005 as "05");
            // three or more give the whole year in at least four.
            if (element.Letters <= 2) pieces.push_back(Number('y', 2, 2));
            else pieces.push_back(Number('Y', 4, 5));
            break;
        case '/': pieces.push_back(Fixed(ASettings.DateSeparator)); break;
        default: pieces.push_back(Fixed(std::move(element.Literal)));
        }
    }
    return pieces;
}

// 0 for Sunday to 6 for Saturday.
int WeekDay(const TLocalTime& ATime) {
    using namespace std::chrono;
    // The date must be a real one: the conversion to days does not check it. 5 March 2024, a
    // Tuesday, gives 2, the index into the day names, which start at Sunday.
    const year_month_day date{year{ATime.Year}, month{static_cast<unsigned>(ATime.Month)},
                              day{static_cast<unsigned>(ATime.Day)}};
    return static_cast<int>(weekday{sys_days{date}}.c_encoding());
}

std::string DateText(const TFormatSettings& ASettings, const TLocalTime& ATime) {
    const std::vector<TPiece> pieces = DatePieces(ASettings);
    // Found before any writing, since the month may stand ahead of the day. Only a day's number
    // counts: "d mmmm" takes the genitive name, "dddd, mmmm" the plain one.
    const bool withDay = std::any_of(pieces.begin(), pieces.end(),
                                     [](const TPiece& APiece) { return APiece.Field == 'd'; });
    // The clamp keeps the index inside the twelve names: a month of 0 would name January, one of
    // 13 December.
    const auto month = static_cast<std::size_t>(std::clamp(ATime.Month, 1, 12) - 1);
    std::string text;
    for (const TPiece& piece : pieces) {
        switch (piece.Field) {
        case 'a': text += ASettings.ShortDayNames[static_cast<std::size_t>(WeekDay(ATime))]; break;
        case 'A': text += ASettings.LongDayNames[static_cast<std::size_t>(WeekDay(ATime))]; break;
        case 'b':
            text +=
                (withDay ? ASettings.ShortGenitiveMonthNames : ASettings.ShortMonthNames)[month];
            break;
        case 'B':
            text += (withDay ? ASettings.LongGenitiveMonthNames : ASettings.LongMonthNames)[month];
            break;
        case 'd': AppendNumber(text, ATime.Day, piece.MinDigits); break;
        case 'm': AppendNumber(text, ATime.Month, piece.MinDigits); break;
        case 'y': AppendNumber(text, ATime.Year % 100, piece.MinDigits); break;
        case 'Y': AppendNumber(text, ATime.Year, piece.MinDigits); break;
        default: text += piece.Text;
        }
    }
    return text;
}

}  // namespace

// Letter runs become elements with their length, and neighbouring fixed texts become one. "d 'de'
// mmmm" gives a run of one d, the literal " de " and a run of four m.
std::vector<TDatePatternElement> ScanDatePattern(const std::string& APattern) {
    std::vector<TDatePatternElement> elements;
    auto literal = [&elements](std::string_view AText) {
        if (AText.empty()) return;
        // Fixed text joins a literal just before it, so two literals never stand side by side.
        // Empty quotes have already returned and leave no element.
        if (elements.empty() || elements.back().Kind != 0) elements.emplace_back();
        elements.back().Literal += AText;
    };
    for (std::size_t i = 0; i < APattern.size();) {
        const char c = APattern[i];
        // The cast is needed because tolower is undefined for negative values, which bytes from
        // 0x80 up are where char is signed.
        const char lower = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (c == '\'' || c == '"') {
            // Only the same kind of quote closes the text, so the other kind can stand inside it.
            // Without a closing quote, the rest of the pattern is the literal and the loop ends.
            const std::size_t close = APattern.find(c, i + 1);
            const std::size_t end = close == std::string::npos ? APattern.size() : close;
            literal(std::string_view(APattern).substr(i + 1, end - i - 1));
            i = end == APattern.size() ? end : end + 1;
        } else if (lower == 'd' || lower == 'm' || lower == 'y') {
            std::size_t end = i;
            while (end < APattern.size() &&
                   std::tolower(static_cast<unsigned char>(APattern[end])) == lower)
                ++end;
            elements.push_back({lower, static_cast<int>(end - i), {}});
            i = end;
        } else if (c == '/') {
            elements.push_back({'/', 1, {}});
            ++i;
        } else {
            // A multi-byte UTF-8 character comes through here byte by byte; the bytes follow each
            // other into one literal, so the character ends up whole.
            literal(std::string_view(APattern).substr(i, 1));
            ++i;
        }
    }
    return elements;
}

namespace {

// Characters that take no room and only steer the direction of the text around them.
bool IsDirectionMark(char32_t ACode) {
    return ACode == 0x061C || ACode == 0x200E || ACode == 0x200F ||
           (ACode >= 0x202A && ACode <= 0x202E) || (ACode >= 0x2066 && ACode <= 0x2069);
}

// No-break and zero-width spaces count as blanks too. A picture such as "d MMM yyyy" therefore has
// no separator, and its blanks stay in the pattern as they are.
bool IsBlank(char32_t ACode) {
    return ACode == ' ' || ACode == '\t' || ACode == 0x00A0 ||
           (ACode >= 0x2000 && ACode <= 0x200B) || ACode == 0x202F || ACode == 0x205F ||
           ACode == 0x3000 || ACode == 0xFEFF;
}

bool IsAsciiLetter(char32_t ACode) {
    return (ACode >= 'a' && ACode <= 'z') || (ACode >= 'A' && ACode <= 'Z');
}

bool MaySeparate(char32_t ACode) {
    return !IsAsciiLetter(ACode) && !IsBlank(ACode) && !IsDirectionMark(ACode);
}

// The code points of a UTF-8 picture; a malformed byte stands for itself.
std::u32string CodePoints(std::string_view AText) {
    std::u32string codes;
    for (std::size_t pos = 0; pos < AText.size();) {
        char32_t code;
        // A failed decode leaves pos where it was, so the step of one byte here is what keeps the
        // loop moving.
        if (!DecodeUtf8(AText, pos, code)) code = static_cast<unsigned char>(AText[pos++]);
        codes += code;
    }
    return codes;
}

std::string Utf8Of(char32_t ACode) {
    std::string text;
    AppendUtf8(text, ACode);
    return text;
}

// Works name by name: an empty entry in AFrom leaves that one name in ANames as it was, while the
// others are still replaced.
template <std::size_t N>
void KeepNames(std::array<std::string, N>& ANames, const std::array<std::string, N>& AFrom) {
    for (std::size_t i = 0; i < N; ++i) {
        if (!AFrom[i].empty()) ANames[i] = AFrom[i];
    }
}

}  // namespace

TFormatSettings FormatSettingsFromPictures(const TRegionalPictures& APictures,
                                           const TPictureLetters& ALetters) {
    TFormatSettings settings = DefaultFormatSettings();

    const std::u32string date = CodePoints(APictures.ShortDate);
    // Zero means that no separator was found; then nothing in the picture becomes "/".
    char32_t separator = 0;
    bool quoted = false;
    for (const char32_t c : date) {
        if (c == '\'') quoted = !quoted;
        else if (!quoted && MaySeparate(c)) {
            separator = c;
            break;
        }
    }
    std::string pattern;
    // The first pass may have ended inside an unclosed quote, so the flag must be cleared before
    // the second.
    quoted = false;
    for (const char32_t c : date) {
        // The quotes themselves are copied, since ScanDatePattern needs them later. With "." as
        // the separator, "d.M.yyyy 'г.'" becomes "d/M/yyyy 'г.'": the quoted dot stays.
        if (c == '\'') quoted = !quoted;
        if (!quoted && separator != 0 && c == separator) pattern += '/';
        else AppendUtf8(pattern, c);
    }
    if (!pattern.empty()) settings.ShortDateFormat = pattern;
    // A separator given apart wins over the one found, but the pattern's "/" still marks the
    // places of the one found.
    if (!APictures.DateSeparator.empty()) settings.DateSeparator = APictures.DateSeparator;
    else if (separator != 0) settings.DateSeparator = Utf8Of(separator);

    const std::u32string time = CodePoints(APictures.Time);
    const auto lowerMarker = static_cast<char32_t>(std::tolower(ALetters.Marker));
    std::size_t hourAt = std::u32string::npos, markerAt = std::u32string::npos, hourLength = 0;
    char32_t hourLetter = 0, timeSeparator = 0;
    quoted = false;
    // Letters inside quotes are passed over, so a quoted "h" is not taken for the hour. The
    // separator is looked for only after the hour, so a sign beside a leading marker is not
    // mistaken for it.
    for (std::size_t i = 0; i < time.size(); ++i) {
        const char32_t c = time[i];
        if (c == '\'') {
            quoted = !quoted;
        } else if (quoted) {
        } else if ((c == char32_t(ALetters.TwelveHour) || c == char32_t(ALetters.TwentyFourHour)) &&
                   hourAt == std::u32string::npos) {
            hourAt = i;
            hourLetter = c;
            while (i + hourLength < time.size() && time[i + hourLength] == c) ++hourLength;
        } else if (IsAsciiLetter(c) && (c | 0x20) == lowerMarker &&
                   markerAt == std::u32string::npos) {
            markerAt = i;
        } else if (hourAt != std::u32string::npos && timeSeparator == 0 && MaySeparate(c)) {
            timeSeparator = c;
        }
    }
    // "h:mm:ss tt" has its hour at 0 and its marker at 8: 12 hours, no leading zero, marker after
    // the time. "tt hh:mm:ss" has them at 3 and 0: a leading zero, marker before. "HH:mm:ss" has
    // 24 hours.
    settings.TwelveHourClock = hourLetter == char32_t(ALetters.TwelveHour) &&
                               markerAt != std::u32string::npos;
    settings.HourLeadingZero = hourLength >= 2;
    settings.AmPmBeforeTime = settings.TwelveHourClock && markerAt < hourAt;
    // APictures.AmPmBeforeTime counts only when the clock's kind is given as well; if that alone
    // is given, the picture still decides the marker's place.
    if (APictures.TwelveHourClock) {
        settings.TwelveHourClock = *APictures.TwelveHourClock;
        settings.AmPmBeforeTime = settings.TwelveHourClock &&
                                  APictures.AmPmBeforeTime.value_or(
                                      markerAt != std::u32string::npos && markerAt < hourAt);
    }
    if (!APictures.TimeSeparator.empty()) settings.TimeSeparator = APictures.TimeSeparator;
    else if (timeSeparator != 0) settings.TimeSeparator = Utf8Of(timeSeparator);
    if (!APictures.AmText.empty()) settings.AmText = APictures.AmText;
    if (!APictures.PmText.empty()) settings.PmText = APictures.PmText;

    KeepNames(settings.ShortMonthNames, APictures.ShortMonthNames);
    KeepNames(settings.LongMonthNames, APictures.LongMonthNames);
    // A language without genitive forms gives none: its names are the same beside a day.
    settings.ShortGenitiveMonthNames = settings.ShortMonthNames;
    // The copies must follow the plain names and precede the genitive ones; made earlier, they
    // would leave English defaults beside a day in a locale that gives only plain names.
    settings.LongGenitiveMonthNames = settings.LongMonthNames;
    KeepNames(settings.ShortGenitiveMonthNames, APictures.ShortGenitiveMonthNames);
    KeepNames(settings.LongGenitiveMonthNames, APictures.LongGenitiveMonthNames);
    KeepNames(settings.ShortDayNames, APictures.ShortDayNames);
    KeepNames(settings.LongDayNames, APictures.LongDayNames);
    return settings;
}

// The reference is to the slot itself, so one that is held shows whatever SetFormatSettings stores
// later; take a copy to keep settings unchanged.
const TFormatSettings& FormatSettings() { return SettingsSlot(); }

void SetFormatSettings(const TFormatSettings& ASettings) { SettingsSlot() = ASettings; }

std::string DateTimeText(const TFormatSettings& ASettings, const TLocalTime& ATime) {
    std::string text = DateText(ASettings, ATime);
    // Midnight to the second counts as a date without a time, so even a real 00:00:00 shows the
    // date alone.
    if (ATime.Hour == 0 && ATime.Minute == 0 && ATime.Second == 0) return text;
    text += ' ';
    int hour = ATime.Hour;
    const std::string* amPm = nullptr;
    if (ASettings.TwelveHourClock) {
        // Chosen before the hour is reduced, which loses the half of the day. Hour 0 becomes 12
        // with AmText, 12 stays 12 with PmText, and 13 becomes 1 with PmText.
        amPm = hour < 12 ? &ASettings.AmText : &ASettings.PmText;
        hour %= 12;
        if (hour == 0) hour = 12;
    }
    // amPm stays null for a 24-hour clock, so neither place writes a marker then. With the default
    // texts, 13:05:09 ends as "13:05:09", or as "1:05:09 pm" on a 12-hour clock.
    if (amPm && ASettings.AmPmBeforeTime) text += *amPm + ' ';
    AppendNumber(text, hour, ASettings.HourLeadingZero ? 2 : 1);
    text += ASettings.TimeSeparator;
    AppendNumber(text, ATime.Minute, 2);
    text += ASettings.TimeSeparator;
    AppendNumber(text, ATime.Second, 2);
    if (amPm && !ASettings.AmPmBeforeTime) text += ' ' + *amPm;
    return text;
}

std::string NowText() { return DateTimeText(FormatSettings(), LocalNow()); }

}  // namespace pingarnya
