#include "platform/rtl/Regional.h"

#include <algorithm>
#include <cctype>
#include <vector>

namespace pingarnya {

TFormatSettings DefaultFormatSettings() { return TFormatSettings{}; }

namespace {

TFormatSettings& SettingsSlot() {
    static TFormatSettings settings;
    return settings;
}

void AppendNumber(std::string& AText, int AValue, int AMinDigits) {
    const std::string digits = std::to_string(AValue);
    if (static_cast<int>(digits.size()) < AMinDigits) AText.append(AMinDigits - digits.size(), '0');
    AText += digits;
}

std::size_t RunLength(const std::string& APattern, std::size_t APos) {
    const char lower = static_cast<char>(std::tolower(static_cast<unsigned char>(APattern[APos])));
    std::size_t end = APos;
    while (end < APattern.size() &&
           std::tolower(static_cast<unsigned char>(APattern[end])) == lower)
        ++end;
    return end - APos;
}

// One piece of a date and time text: fixed text, or a field written as a number of MinDigits
// to MaxDigits digits (the most it can take when read back).
struct TPiece {
    std::string Text;
    char Field = 0;  // 'd', 'm', 'y' (year modulo 100), 'Y' (year), 'n' (any number); 0: Text
    int MinDigits = 0;
    int MaxDigits = 0;
};

TPiece Fixed(std::string AText) { return {std::move(AText), 0, 0, 0}; }
TPiece Number(char AField, int AMin, int AMax) { return {{}, AField, AMin, AMax}; }

// The pieces of the short date pattern: d, dd: day; m, mm: month; yy, yyyy: year; "/" the
// date separator; quoted text and every other character as they stand.
std::vector<TPiece> DatePieces(const TFormatSettings& ASettings) {
    const std::string& pattern = ASettings.ShortDateFormat;
    std::vector<TPiece> pieces;
    for (std::size_t i = 0; i < pattern.size();) {
        const char c = pattern[i];
        const char lower = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (c == '\'' || c == '"') {
            const std::size_t close = pattern.find(c, i + 1);
            const std::size_t end = close == std::string::npos ? pattern.size() : close;
            pieces.push_back(Fixed(pattern.substr(i + 1, end - i - 1)));
            i = end == pattern.size() ? end : end + 1;
        } else if (lower == 'd' || lower == 'm' || lower == 'y') {
            const std::size_t run = RunLength(pattern, i);
            if (lower != 'y') pieces.push_back(Number(lower, run >= 2 ? 2 : 1, 2));
            else if (run <= 2) pieces.push_back(Number('y', 2, 2));
            else pieces.push_back(Number('Y', 4, 5));
            i += run;
        } else if (c == '/') {
            pieces.push_back(Fixed(ASettings.DateSeparator));
            ++i;
        } else {
            pieces.push_back(Fixed(std::string(1, c)));
            ++i;
        }
    }
    return pieces;
}

std::string DateText(const TFormatSettings& ASettings, const TLocalTime& ATime) {
    std::string text;
    for (const TPiece& piece : DatePieces(ASettings)) {
        switch (piece.Field) {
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

const TFormatSettings& FormatSettings() { return SettingsSlot(); }

void SetFormatSettings(const TFormatSettings& ASettings) { SettingsSlot() = ASettings; }

std::string DateTimeText(const TFormatSettings& ASettings, const TLocalTime& ATime) {
    std::string text = DateText(ASettings, ATime);
    if (ATime.Hour == 0 && ATime.Minute == 0 && ATime.Second == 0) return text;
    text += ' ';
    int hour = ATime.Hour;
    const std::string* amPm = nullptr;
    if (ASettings.TwelveHourClock) {
        amPm = hour < 12 ? &ASettings.AmText : &ASettings.PmText;
        hour %= 12;
        if (hour == 0) hour = 12;
    }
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
