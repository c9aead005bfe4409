#pragma once

#include <functional>

namespace pingarnya {

// A moment of local wall-clock time, as the calendar and the clock on the wall show it.
struct TLocalTime {
    int Year = 2000;
    int Month = 1;  // 1..12
    int Day = 1;    // 1..31
    int Hour = 0;   // 0..23
    int Minute = 0;
    int Second = 0;
    int Millisecond = 0;

    friend bool operator==(const TLocalTime&, const TLocalTime&) = default;
};

using TClock = std::function<TLocalTime()>;

// The operating system's local time now: the one operating-system call of the clock, one
// implementation per platform (Clock_posix.cpp).
TLocalTime SystemLocalTime();

// The clock every reader of "now" goes through (NowText, the event log). It is the system's
// unless a test has put another in its place.
TLocalTime LocalNow();
const TClock& LocalClock();
// Puts AClock in place of the clock for its lifetime (an empty function stands for the
// system's). Scopes nest; each restores the clock that was in force when it was made. Main
// thread only.
class TScopedLocalClock {
public:
    explicit TScopedLocalClock(TClock AClock);
    ~TScopedLocalClock();
    TScopedLocalClock(const TScopedLocalClock&) = delete;
    TScopedLocalClock& operator=(const TScopedLocalClock&) = delete;

private:
    TClock FPrevious;
};

// The calendar date ADays days after (or before, when negative) the date of ATime; the time
// of day is kept.
TLocalTime AddDays(const TLocalTime& ATime, int ADays);

}  // namespace pingarnya
