// The local clock's operating-system call on Windows.
#include <windows.h>

#include "platform/rtl/Clock.h"

namespace pingarnya {

TLocalTime SystemLocalTime() {
    SYSTEMTIME now{};
    GetLocalTime(&now);
    TLocalTime result;
    result.Year = now.wYear;
    result.Month = now.wMonth;
    result.Day = now.wDay;
    result.Hour = now.wHour;
    result.Minute = now.wMinute;
    result.Second = now.wSecond;
    result.Millisecond = now.wMilliseconds;
    return result;
}

}  // namespace pingarnya
