#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/rtl/Clock.h"

namespace pingarnya {

// Local wall-clock time as seconds since 1970-01-01 00:00:00 of the same wall clock. The log
// holds wall-clock texts only; a moment is placed in real time by the local time zone.
using TWallSeconds = std::int64_t;

constexpr TWallSeconds SecondsPerDay = 86400;

// Days since 1970-01-01 of a calendar date; false for a date the calendar lacks.
bool CivilDays(int AYear, int AMonth, int ADay, std::int64_t& ADays);

TWallSeconds ToWallSeconds(const TLocalTime& ATime);  // milliseconds dropped
TLocalTime FromWallSeconds(TWallSeconds ASeconds);

// The log day runs from 08:00 to 08:00 local time: its log date is the date of the local time
// minus 8 hours. Every reader and writer of the log takes the day from here.
//
// The first moment of the log day ADay (days since 1970): 08:00 of its date.
TWallSeconds LogDayBegin(std::int64_t ADay);
// The log day a moment belongs to.
std::int64_t LogDayOf(TWallSeconds AMoment);
// The log date of ANow: 00:00..07:59:59 belongs to the day before.
TLocalTime LogDate(const TLocalTime& ANow);

// The day file of a log day: "l_" and the log date's year modulo 100, month and day, two
// digits each, then ".log".
std::string LogFileName(const TLocalTime& ANow);
std::string LogFileNameOfDay(std::int64_t ADay);
// The log day of a file named so (a real date, years 2000 to 2099); false for any other name.
bool LogFileDay(std::string_view AName, std::int64_t& ADay);

// The longest log file path accepted, in characters (the Windows path limit).
constexpr std::size_t MaxLogPathLength = 259;

}  // namespace pingarnya
