#include "report/Zone.h"

#include <algorithm>

#include "platform/rtl/LocalZone.h"

namespace pingarnya {

TRealSeconds TZone::RealOf(TWallSeconds AWall, TRealSeconds ANotBefore) const {
    // The offsets a day before and a day after: a zone changes its offset at most once in two
    // days, and no offset is a day or more.
    const std::int64_t before = OffsetAt(AWall - SecondsPerDay);
    const std::int64_t after = OffsetAt(AWall + SecondsPerDay);
    const TRealSeconds early = AWall - before;
    if (before == after) return early;
    const TRealSeconds late = AWall - after;
    const bool earlyShows = WallOf(early) == AWall;
    const bool lateShows = WallOf(late) == AWall;
    if (earlyShows && lateShows) {
        const TRealSeconds first = std::min(early, late), second = std::max(early, late);
        return first >= ANotBefore ? first : second;
    }
    if (lateShows) return late;
    return early;  // shown by the early offset, or skipped: the offset before the change
}

TWallSeconds TWallClock::Look(TRealSeconds AReal) {
    const TRealSeconds day = AReal / SecondsPerDay - (AReal % SecondsPerDay < 0 ? 1 : 0);
    FBegin = day * SecondsPerDay;
    FOffset = FZone.OffsetAt(FBegin);
    FSteady = FOffset == FZone.OffsetAt(FBegin + SecondsPerDay);
    return FSteady ? AReal + FOffset : FZone.WallOf(AReal);
}

namespace {

class TUtcZone : public TZone {
public:
    std::int64_t OffsetAt(TRealSeconds) const override { return 0; }
};

}  // namespace

const TZone& UtcZone() {
    static const TUtcZone zone;
    return zone;
}

std::int64_t TSystemZone::OffsetAt(TRealSeconds AReal) const { return LocalOffsetAt(AReal); }

}  // namespace pingarnya
