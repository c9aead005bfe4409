#pragma once

#include <cstdint>

namespace pingarnya {

// The local time zone: how far the wall clock stood from UTC at the real moment AUtcSeconds
// (seconds since 1970-01-01 00:00:00 UTC), in seconds, daylight saving time included, by the
// zone's rules for that date. The one operating-system call of it, one implementation per
// platform (LocalZone_posix.cpp, LocalZone_win.cpp).
std::int64_t LocalOffsetAt(std::int64_t AUtcSeconds);

}  // namespace pingarnya
