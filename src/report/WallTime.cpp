#include "report/WallTime.h"

#include <chrono>
#include <cstdio>

namespace pingarnya {

namespace {

std::int64_t FloorDiv(std::int64_t A, std::int64_t B) { return A / B - ((A % B != 0) && ((A < 0) != (B < 0))); }

}  // namespace

bool CivilDays(int AYear, int AMonth, int ADay, std::int64_t& ADays) {
    using namespace std::chrono;
    if (AMonth < 1 || AMonth > 12 || ADay < 1 || ADay > 31) return false;
    const year_month_day date {year {AYear}, month {static_cast<unsigned>(AMonth)}, day {static_cast<unsigned>(ADay)}};
    if (!date.ok()) return false;
    ADays = sys_days {date}.time_since_epoch().count();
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
    const year_month_day date {sys_days {std::chrono::days {days}}};
    TLocalTime time;
    time.Year = static_cast<int>(date.year());
    time.Month = static_cast<int>(static_cast<unsigned>(date.month()));
    time.Day = static_cast<int>(static_cast<unsigned>(date.day()));
    time.Hour = static_cast<int>(rest / 3600);
    time.Minute = static_cast<int>(rest / 60 % 60);
    time.Second = static_cast<int>(rest % 60);
    return time;
}

TWallSeconds LogDayStart(const TLocalTime& ADate) {
    std::int64_t days = 0;
    CivilDays(ADate.Year, ADate.Month, ADate.Day, days);
    return days * SecondsPerDay + LogDayOffset;
}

std::int64_t LogDayOf(TWallSeconds AMoment) { return FloorDiv(AMoment - LogDayOffset, SecondsPerDay); }

std::string IsoText(TWallSeconds AMoment) {
    const TLocalTime t = FromWallSeconds(AMoment);
    char text[40];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d", t.Year, t.Month, t.Day, t.Hour, t.Minute,
                  t.Second);
    return text;
}

std::string ReadableText(TWallSeconds AMoment) {
    std::string text = IsoText(AMoment);
    text[10] = ' ';
    return text;
}

std::string IsoDateText(std::int64_t ADays) { return IsoText(ADays * SecondsPerDay).substr(0, 10); }

std::string DurationText(TWallSeconds ASeconds) {
    if (ASeconds < 0) ASeconds = 0;
    const long long days = ASeconds / SecondsPerDay;
    const long long rest = ASeconds % SecondsPerDay;
    char text[48];
    if (days > 0) {
        std::snprintf(text, sizeof text, "%lldd %02lld:%02lld:%02lld", days, rest / 3600, rest / 60 % 60, rest % 60);
    } else {
        std::snprintf(text, sizeof text, "%02lld:%02lld:%02lld", rest / 3600, rest / 60 % 60, rest % 60);
    }
    return text;
}

}  // namespace pingarnya
