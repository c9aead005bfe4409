#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>

#include "platform/rtl/Clock.h"
#include "platform/rtl/LocalZone.h"

namespace pingarnya {
namespace {

// Seconds since 1970 of a wall-clock time, read as if it were UTC.
std::int64_t AsSeconds(const TLocalTime& ATime) {
    using namespace std::chrono;
    const sys_days date{year{ATime.Year} / ATime.Month / ATime.Day};
    return date.time_since_epoch().count() * 86400LL + ATime.Hour * 3600 + ATime.Minute * 60 +
           ATime.Second;
}

// The zone's offset now is what the system's clock shows minus real time.
TEST(LocalZone, OffsetNowIsTheWallClockLessRealTime) {
    const std::int64_t before = std::chrono::duration_cast<std::chrono::seconds>(
                                    std::chrono::system_clock::now().time_since_epoch())
                                    .count();
    const std::int64_t wall = AsSeconds(SystemLocalTime());
    const std::int64_t offset = LocalOffsetAt(before);
    EXPECT_LE(std::llabs(wall - before - offset), 2) << offset;
    // Zones lie within a day of UTC.
    EXPECT_LT(std::llabs(LocalOffsetAt(0)), 86400);
    EXPECT_LT(std::llabs(LocalOffsetAt(4102444800LL)), 86400);  // 2100
}

}  // namespace
}  // namespace pingarnya
