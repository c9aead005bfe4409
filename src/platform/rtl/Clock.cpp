/*
 * Keeps one replaceable local clock for the process, which a scoped object swaps out and puts
 * back, and does calendar-day arithmetic on local times.
 */
#include "platform/rtl/Clock.h"

#include <chrono>
#include <utility>

namespace pingarnya {

namespace {

TClock& ClockSlot() {
    static TClock clock = SystemLocalTime;
    return clock;
}

}  // namespace

const TClock& LocalClock() { return ClockSlot(); }

TLocalTime LocalNow() { return ClockSlot()(); }

// An empty AClock selects the system clock, so the slot stays callable.
TScopedLocalClock::TScopedLocalClock(TClock AClock)
    : FPrevious(std::exchange(ClockSlot(), AClock ? std::move(AClock) : TClock(SystemLocalTime))) {}

// Nested scopes must end in reverse order, or an older clock returns too early.
TScopedLocalClock::~TScopedLocalClock() { ClockSlot() = std::move(FPrevious); }

TLocalTime AddDays(const TLocalTime& ATime, int ADays) {
    using namespace std::chrono;
    const year_month_day date{year{ATime.Year}, month{static_cast<unsigned>(ATime.Month)},
                              day{static_cast<unsigned>(ATime.Day)}};
    // Counting in whole days carries over months and leap years: 2024-02-28 plus 2 gives
    // 2024-03-01.
    const year_month_day shifted{sys_days{date} + days{ADays}};
    TLocalTime result = ATime;
    result.Year = static_cast<int>(shifted.year());
    result.Month = static_cast<int>(static_cast<unsigned>(shifted.month()));
    result.Day = static_cast<int>(static_cast<unsigned>(shifted.day()));
    return result;
}

}  // namespace pingarnya
