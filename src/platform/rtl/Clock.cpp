#include "platform/rtl/Clock.h"

#include <chrono>
#include <ctime>
#include <sys/time.h>
#include <utility>

namespace pingarnya {

TLocalTime SystemLocalTime() {
    timeval now {};
    ::gettimeofday(&now, nullptr);
    std::tm parts {};
    const std::time_t seconds = now.tv_sec;
    ::localtime_r(&seconds, &parts);
    TLocalTime result;
    result.Year = parts.tm_year + 1900;
    result.Month = parts.tm_mon + 1;
    result.Day = parts.tm_mday;
    result.Hour = parts.tm_hour;
    result.Minute = parts.tm_min;
    result.Second = parts.tm_sec;
    result.Millisecond = static_cast<int>(now.tv_usec / 1000);
    return result;
}

namespace {

TClock& ClockSlot() {
    static TClock clock = SystemLocalTime;
    return clock;
}

}  // namespace

const TClock& LocalClock() { return ClockSlot(); }

TLocalTime LocalNow() { return ClockSlot()(); }

void SetLocalClock(TClock AClock) {
    ClockSlot() = AClock ? std::move(AClock) : TClock(SystemLocalTime);
}

TLocalTime AddDays(const TLocalTime& ATime, int ADays) {
    using namespace std::chrono;
    const year_month_day date {year {ATime.Year}, month {static_cast<unsigned>(ATime.Month)},
                               day {static_cast<unsigned>(ATime.Day)}};
    const year_month_day shifted {sys_days {date} + days {ADays}};
    TLocalTime result = ATime;
    result.Year = static_cast<int>(shifted.year());
    result.Month = static_cast<int>(static_cast<unsigned>(shifted.month()));
    result.Day = static_cast<int>(static_cast<unsigned>(shifted.day()));
    return result;
}

}  // namespace pingarnya
