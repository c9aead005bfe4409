#pragma once

#include <cstdint>

#include "logformat/LogDay.h"

namespace pingarnya {

// Real time: seconds since 1970-01-01 00:00:00 UTC. The report counts in it, so that a log day
// of 23 or 25 hours (a change of daylight saving time) gives true totals; the log holds wall-
// clock texts, which the zone places.
using TRealSeconds = std::int64_t;

// A time zone: how the wall clock stands to real time.
class TZone {
public:
    virtual ~TZone() = default;
    // Wall clock minus real time at the real moment AReal, in seconds.
    virtual std::int64_t OffsetAt(TRealSeconds AReal) const = 0;

    TWallSeconds WallOf(TRealSeconds AReal) const { return AReal + OffsetAt(AReal); }
    // The real moment of a wall-clock time. Where daylight saving time repeats an hour, the
    // earlier reading unless it lies before ANotBefore (the line before it was in the second
    // pass of the hour); where it skips one, the reading with the offset in force before.
    TRealSeconds RealOf(TWallSeconds AWall, TRealSeconds ANotBefore = INT64_MIN) const;
};

// A zone's WallOf for moments asked in rising order (the CSV's rows): the offset of a day of
// real time is kept while the day's two ends share it, as a zone changes its offset at most
// once in two days. A system zone's offset costs a call into the C library.
class TWallClock {
public:
    explicit TWallClock(const TZone& AZone) : FZone(AZone) {}
    TWallSeconds WallOf(TRealSeconds AReal) {
        if (FSteady && AReal >= FBegin && AReal < FBegin + SecondsPerDay) return AReal + FOffset;
        return Look(AReal);
    }

private:
    TWallSeconds Look(TRealSeconds AReal);
    const TZone& FZone;
    bool FSteady = false;
    TRealSeconds FBegin = 0;  // the day of real time whose offset is kept
    std::int64_t FOffset = 0;
};

// The wall clock taken as UTC: no daylight saving time. The report's own tests and a log
// written in UTC.
const TZone& UtcZone();

// The system's local zone, the one the monitor's clock wrote the log in.
class TSystemZone : public TZone {
public:
    std::int64_t OffsetAt(TRealSeconds AReal) const override;
};

}  // namespace pingarnya
