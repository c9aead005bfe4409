#include "report/WallTime.h"

#include <chrono>

namespace pingarnya {

namespace {

std::int64_t FloorDiv(std::int64_t A, std::int64_t B) {
    return A / B - ((A % B != 0) && ((A < 0) != (B < 0)));
}

}  // namespace

bool CivilDays(int AYear, int AMonth, int ADay, std::int64_t& ADays) {
    using namespace std::chrono;
    if (AMonth < 1 || AMonth > 12 || ADay < 1 || ADay > 31) return false;
    const year_month_day date{year{AYear}, month{static_cast<unsigned>(AMonth)},
                              day{static_cast<unsigned>(ADay)}};
    if (!date.ok()) return false;
    ADays = sys_days{date}.time_since_epoch().count();
    return true;
}

TWallSeconds ToWallSeconds(const TLocalTime& ATime) {
    std::int64_t days = 0;
    CivilDays(ATime.Year, ATime.Month, ATime.Day, days);
    return days * SecondsPerDay + ATime.Hour * 3600 + ATime.Minute * 60 + ATime.Second;
}

TLocalTime FromWallSeconds(TWallSeconds ASeconds) {
    using namespace std::chrono;
    const std::int64_t days = FloorDiv(ASeconds, SecondsPerDay);
    const std::int64_t rest = ASeconds - days * SecondsPerDay;
    const year_month_day date{sys_days{std::chrono::days{days}}};
    TLocalTime time;
    time.Year = static_cast<int>(date.year());
    time.Month = static_cast<int>(static_cast<unsigned>(date.month()));
    time.Day = static_cast<int>(static_cast<unsigned>(date.day()));
    time.Hour = static_cast<int>(rest / 3600);
    time.Minute = static_cast<int>(rest / 60 % 60);
    time.Second = static_cast<int>(rest % 60);
    return time;
}

std::int64_t LogDayOf(TWallSeconds AMoment) {
    return FloorDiv(AMoment - LogDayOffset, SecondsPerDay);
}

namespace {

// These texts are made for every outage and every mark of a page, so they are composed by
// hand rather than through printf.
void Put2(char* AAt, int AValue) {
    AAt[0] = static_cast<char>('0' + AValue / 10 % 10);
    AAt[1] = static_cast<char>('0' + AValue % 10);
}

}  // namespace

std::string IsoText(TWallSeconds AMoment) {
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
    return std::string(text, sizeof text);
}

std::string ReadableText(TWallSeconds AMoment) {
    std::string text = IsoText(AMoment);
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
    if (days > 0) text = std::to_string(days) + "d ";
    text.append(clock, sizeof clock);
    return text;
}

}  // namespace pingarnya
