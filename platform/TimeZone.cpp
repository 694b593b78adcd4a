#include "platform/TimeZone.h"

std::int64_t UtcFromLocal(const TimeZone& zone, std::int64_t local) {
    // The offsets a day either side cover any change near this local time: zones change their
    // offset at most a few times a year, and never by a day.
    constexpr std::int64_t kDay = 86400;
    const std::int32_t before = zone.OffsetAt(local - kDay);
    const std::int32_t after = zone.OffsetAt(local + kDay);
    const std::int64_t early = local - before;
    if (before == after || zone.OffsetAt(early) == before)
        return early;  // no change near, or the earlier offset holds there (a time shown twice)
    const std::int64_t late = local - after;
    if (zone.OffsetAt(late) == after)
        return late;
    return early;  // skipped by the change
}
