/*
 * Composes moments, dates, durations and counts as decimal text. AppendIsoText splits a moment
 * into its fields and writes 19 characters, and the other moment texts are cut or patched from
 * those. TIsoTexts keeps its last text between calls: it goes through IsoText only when the day
 * changes and otherwise rewrites just the clock digits.
 */
#include "report/WallTime.h"

#include <algorithm>
#include <chrono>

namespace pingarnya {

namespace {

// These texts are made for every outage and every mark of a page, so they are composed by
// hand rather than through printf.
void Put2(char* AAt, int AValue) {
    // Only the last two digits are kept, and AValue must not be negative, or the characters fall
    // below '0'.
    AAt[0] = static_cast<char>('0' + AValue / 10 % 10);
    AAt[1] = static_cast<char>('0' + AValue % 10);
}

}  // namespace

void TIsoTexts::Append(std::string& AOut, TWallSeconds AMoment) {
    // Division truncates toward zero, so a moment before 1970 needs one day less: -1 gives day -1
    // and a rest of 86399, "23:59:59".
    const std::int64_t day =
        AMoment / SecondsPerDay - (AMoment % SecondsPerDay < 0 ? 1 : 0);  // floor
    if (day != FDay) {
        FDay = day;
        const std::string date = IsoText(day * SecondsPerDay);
        // Eleven characters are the date and its 'T'; the colons further on stay from the initial
        // text.
        std::copy(date.begin(), date.begin() + 11, FText);
    }
    const int rest = static_cast<int>(AMoment - day * SecondsPerDay);
    Put2(FText + 11, rest / 3600);
    Put2(FText + 14, rest / 60 % 60);
    Put2(FText + 17, rest % 60);
    AOut.append(FText, sizeof FText);
}

void AppendCount(std::string& AOut, std::int64_t AValue) {
    char digits[20];
    std::size_t at = sizeof digits;
    // Negated as unsigned, since the lowest int64 has no positive counterpart; its 19 digits fit
    // the buffer.
    std::uint64_t rest = AValue < 0 ? 0 - static_cast<std::uint64_t>(AValue)
                                    : static_cast<std::uint64_t>(AValue);
    do {
        digits[--at] = static_cast<char>('0' + rest % 10);
        rest /= 10;
    } while (rest != 0);
    if (AValue < 0) AOut += '-';
    AOut.append(digits + at, sizeof digits - at);
}

void AppendIsoText(std::string& AOut, TWallSeconds AMoment) {
    const TLocalTime t = FromWallSeconds(AMoment);
    // Years come from four digits at most, so 0 to 9999.
    char text[19] = {0, 0, 0, 0, '-', 0, 0, '-', 0, 0, 'T', 0, 0, ':', 0, 0, ':', 0, 0};
    Put2(text, t.Year / 100);
    Put2(text + 2, t.Year % 100);
    Put2(text + 5, t.Month);
    Put2(text + 8, t.Day);
    Put2(text + 11, t.Hour);
    Put2(text + 14, t.Minute);
    Put2(text + 17, t.Second);
    AOut.append(text, sizeof text);
}

std::string IsoText(TWallSeconds AMoment) {
    std::string text;
    AppendIsoText(text, AMoment);
    return text;
}

std::string ReadableText(TWallSeconds AMoment) {
    std::string text = IsoText(AMoment);
    // Nine characters from the end stands the 'T', before "09:05:00".
    text[text.size() - 9] = ' ';
    return text;
}

std::string IsoDateText(std::int64_t ADays) {
    const std::string text = IsoText(ADays * SecondsPerDay);
    return text.substr(0, text.size() - 9);
}

std::string DurationText(TWallSeconds ASeconds) {
    if (ASeconds < 0) ASeconds = 0;
    const TWallSeconds days = ASeconds / SecondsPerDay;
    const int rest = static_cast<int>(ASeconds % SecondsPerDay);
    char clock[8] = {0, 0, ':', 0, 0, ':', 0, 0};
    Put2(clock, rest / 3600);
    Put2(clock + 3, rest / 60 % 60);
    Put2(clock + 6, rest % 60);
    std::string text;
    // 90000 seconds give "1d 01:00:00".
    if (days > 0) text = std::to_string(days) + "d ";
    text.append(clock, sizeof clock);
    return text;
}

}  // namespace pingarnya
