#pragma once

#include <cstdint>
#include <string>

#include "platform/rtl/Clock.h"

namespace pingarnya {

// Local wall-clock time as seconds since 1970-01-01 00:00:00 of the same wall clock. The log
// holds wall-clock texts only, so durations are wall-clock differences: an hour that daylight
// saving time skips or repeats counts as the clock shows it.
using TWallSeconds = std::int64_t;

constexpr TWallSeconds SecondsPerDay = 86400;
// The log day begins at 08:00 of its date.
constexpr TWallSeconds LogDayOffset = 8 * 3600;

TWallSeconds ToWallSeconds(const TLocalTime& ATime);  // milliseconds dropped
TLocalTime FromWallSeconds(TWallSeconds ASeconds);

// Days since 1970-01-01 of a calendar date; false for a date the calendar lacks.
bool CivilDays(int AYear, int AMonth, int ADay, std::int64_t& ADays);

// The log day (as days since 1970) a moment belongs to.
std::int64_t LogDayOf(TWallSeconds AMoment);

// "2024-03-05T09:05:00" and "2024-03-05 09:05:00".
std::string IsoText(TWallSeconds AMoment);
std::string ReadableText(TWallSeconds AMoment);
// "2024-03-05".
std::string IsoDateText(std::int64_t ADays);
// A duration as "12:03:04", or "3d 12:03:04" from a day on.
std::string DurationText(TWallSeconds ASeconds);

}  // namespace pingarnya
