// The local clock's operating-system call on POSIX.
#include <sys/time.h>
#include <ctime>

#include "platform/rtl/Clock.h"

namespace pingarnya {

// Takes the calendar fields and the milliseconds from one reading of the system time, so both
// belong to the same second.
TLocalTime SystemLocalTime() {
    timeval now{};
    ::gettimeofday(&now, nullptr);
    std::tm parts{};
    const std::time_t seconds = now.tv_sec;
    ::localtime_r(&seconds, &parts);
    TLocalTime result;
    // Years count from 1900 and months from 0: 124 and 0 give January 2024.
    result.Year = parts.tm_year + 1900;
    result.Month = parts.tm_mon + 1;
    result.Day = parts.tm_mday;
    result.Hour = parts.tm_hour;
    result.Minute = parts.tm_min;
    result.Second = parts.tm_sec;
    // Cut, not rounded: 999999 microseconds give 999, never 1000.
    result.Millisecond = static_cast<int>(now.tv_usec / 1000);
    return result;
}

}  // namespace pingarnya
