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

std::vector<TPiece> DatePieces(const TFormatSettings& ASettings) {
    std::vector<TPiece> pieces;
    for (TDatePatternElement& element : ScanDatePattern(ASettings.ShortDateFormat)) {
        switch (element.Kind) {
        case 'd':
        case 'm': pieces.push_back(Number(element.Kind, element.Letters >= 2 ? 2 : 1, 2)); break;
        case 'y':
            if (element.Letters <= 2) pieces.push_back(Number('y', 2, 2));
            else pieces.push_back(Number('Y', 4, 5));
            break;
        case '/': pieces.push_back(Fixed(ASettings.DateSeparator)); break;
        default: pieces.push_back(Fixed(std::move(element.Literal)));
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

std::vector<TDatePatternElement> ScanDatePattern(const std::string& APattern) {
    std::vector<TDatePatternElement> elements;
    auto literal = [&elements](std::string_view AText) {
        if (AText.empty()) return;
        if (elements.empty() || elements.back().Kind != 0) elements.emplace_back();
        elements.back().Literal += AText;
    };
    for (std::size_t i = 0; i < APattern.size();) {
        const char c = APattern[i];
        const char lower = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (c == '\'' || c == '"') {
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
            literal(std::string_view(APattern).substr(i, 1));
            ++i;
        }
    }
    return elements;
}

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
