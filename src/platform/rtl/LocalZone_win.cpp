// The local time zone on Windows: the zone set in the system, with its rules for each year
// (dynamic daylight saving time), as the clock in the task bar shows it.
#include <windows.h>

#include "platform/rtl/LocalZone.h"

namespace pingarnya {

namespace {

// 100 ns ticks between 1601-01-01 and 1970-01-01.
constexpr std::int64_t EpochTicks = 116444736000000000LL;

std::int64_t TicksOf(const SYSTEMTIME& ATime) {
    FILETIME file{};
    SystemTimeToFileTime(&ATime, &file);
    return (static_cast<std::int64_t>(file.dwHighDateTime) << 32) | file.dwLowDateTime;
}

}  // namespace

std::int64_t LocalOffsetAt(std::int64_t AUtcSeconds) {
    const std::int64_t ticks = AUtcSeconds * 10000000LL + EpochTicks;
    FILETIME file{static_cast<DWORD>(ticks & 0xFFFFFFFF), static_cast<DWORD>(ticks >> 32)};
    SYSTEMTIME utc{}, local{};
    if (!FileTimeToSystemTime(&file, &utc)) return 0;
    // The zone's rules for that year (a zone may have changed them since), through the calls
    // Wine has as well as Windows (it lacks SystemTimeToTzSpecificLocalTimeEx).
    TIME_ZONE_INFORMATION zone{};
    if (!GetTimeZoneInformationForYear(utc.wYear, nullptr, &zone) &&
        GetTimeZoneInformation(&zone) == TIME_ZONE_ID_INVALID)
        return 0;
    if (!SystemTimeToTzSpecificLocalTime(&zone, &utc, &local)) return 0;
    return (TicksOf(local) - TicksOf(utc)) / 10000000LL;
}

}  // namespace pingarnya
