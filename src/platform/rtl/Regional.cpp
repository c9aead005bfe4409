#include "platform/rtl/Regional.h"

#include <cctype>

namespace pingarnya {

TFormatSettings DefaultFormatSettings() { return TFormatSettings {}; }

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
    while (end < APattern.size() && std::tolower(static_cast<unsigned char>(APattern[end])) == lower) ++end;
    return end - APos;
}

std::string DateText(const TFormatSettings& ASettings, const TLocalTime& ATime) {
    const std::string& pattern = ASettings.ShortDateFormat;
    std::string text;
    for (std::size_t i = 0; i < pattern.size();) {
        const char c = pattern[i];
        const char lower = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (c == '\'' || c == '"') {
            const std::size_t close = pattern.find(c, i + 1);
            const std::size_t end = close == std::string::npos ? pattern.size() : close;
            text.append(pattern, i + 1, end - i - 1);
            i = end == pattern.size() ? end : end + 1;
        } else if (lower == 'd' || lower == 'm' || lower == 'y') {
            const std::size_t run = RunLength(pattern, i);
            if (lower == 'd') AppendNumber(text, ATime.Day, run >= 2 ? 2 : 1);
            else if (lower == 'm') AppendNumber(text, ATime.Month, run >= 2 ? 2 : 1);
            else if (run <= 2) AppendNumber(text, ATime.Year % 100, 2);
            else AppendNumber(text, ATime.Year, 4);
            i += run;
        } else if (c == '/') {
            text += ASettings.DateSeparator;
            ++i;
        } else {
            text += c;
            ++i;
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
