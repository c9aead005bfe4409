/*
 * Converts local calendar time to and from seconds counted from the Unix epoch, and derives log
 * days and log file names from that count. LogFileName passes its time through ToWallSeconds,
 * LogDayOf and LogFileNameOfDay; LogFileDay turns a name back into the day number.
 */
#include "logformat/LogDay.h"

#include <chrono>

namespace pingarnya {

namespace {

// The log day begins at 08:00 of its date.
constexpr TWallSeconds LogDayOffset = 8 * 3600;

// Rounds down where "/" truncates toward zero, so moments before the epoch get the right day: -1
// by 86400 gives -1, not 0.
std::int64_t FloorDiv(std::int64_t A, std::int64_t B) {
    return A / B - ((A % B != 0) && ((A < 0) != (B < 0)));
}

}  // namespace

bool CivilDays(int AYear, int AMonth, int ADay, std::int64_t& ADays) {
    using namespace std::chrono;
    // Tested before the conversion, since chrono's narrow month and day could wrap a large value
    // into a valid one.
    if (AMonth < 1 || AMonth > 12 || ADay < 1 || ADay > 31) return false;
    const year_month_day date{year{AYear}, month{static_cast<unsigned>(AMonth)},
                              day{static_cast<unsigned>(ADay)}};
    // Catches days the month lacks, such as 30 February; ADays then stays untouched.
    if (!date.ok()) return false;
    ADays = sys_days{date}.time_since_epoch().count();
    return true;
}

TWallSeconds ToWallSeconds(const TLocalTime& ATime) {
    std::int64_t days = 0;
    // An impossible date leaves days at 0. Milliseconds are dropped.
    CivilDays(ATime.Year, ATime.Month, ATime.Day, days);
    return days * SecondsPerDay + ATime.Hour * 3600 + ATime.Minute * 60 + ATime.Second;
}

TLocalTime FromWallSeconds(TWallSeconds ASeconds) {
    using namespace std::chrono;
    const std::int64_t days = FloorDiv(ASeconds, SecondsPerDay);
    // Never negative, thanks to FloorDiv.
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

TWallSeconds LogDayBegin(std::int64_t ADay) { return ADay * SecondsPerDay + LogDayOffset; }

// On day 100, 07:59:59 still gives 99 and 08:00:00 gives 100.
std::int64_t LogDayOf(TWallSeconds AMoment) {
    return FloorDiv(AMoment - LogDayOffset, SecondsPerDay);
}

TLocalTime LogDate(const TLocalTime& ANow) {
    // At 03:00 on 1 May the date becomes 30 April, with 03:00 kept.
    TLocalTime date = FromWallSeconds(LogDayOf(ToWallSeconds(ANow)) * SecondsPerDay);
    date.Hour = ANow.Hour;
    date.Minute = ANow.Minute;
    date.Second = ANow.Second;
    date.Millisecond = ANow.Millisecond;
    return date;
}

std::string LogFileName(const TLocalTime& ANow) {
    return LogFileNameOfDay(LogDayOf(ToWallSeconds(ANow)));
}

std::string LogFileNameOfDay(std::int64_t ADay) {
    const TLocalTime date = FromWallSeconds(ADay * SecondsPerDay);
    const int digits[3] = {((date.Year % 100) + 100) % 100, date.Month, date.Day};
    std::string name = "l_";
    for (const int value : digits) {
        name += static_cast<char>('0' + value / 10);
        name += static_cast<char>('0' + value % 10);
    }
    return name + ".log";
}

bool LogFileDay(std::string_view AName, std::int64_t& ADay) {
    if (AName.size() != 12 || AName.substr(0, 2) != "l_" || AName.substr(8) != ".log") return false;
    int digits[6];
    for (int i = 0; i < 6; ++i) {
        const char c = AName[2 + i];
        if (c < '0' || c > '9') return false;
        digits[i] = c - '0';
    }
    // The two-digit year is always read as 20xx.
    return CivilDays(2000 + digits[0] * 10 + digits[1], digits[2] * 10 + digits[3],
                     digits[4] * 10 + digits[5], ADay);
}

}  // namespace pingarnya
