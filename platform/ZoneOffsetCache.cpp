#include "platform/ZoneOffsetCache.h"

#include "support/FloorDiv.h"

std::int32_t ZoneOffsetCache::OffsetAt(std::int64_t utc) const {
    const std::int64_t hour = FloorDiv(utc, 3600);
    const std::int32_t start = AtHour(hour);
    if (start == AtHour(hour + 1))
        return start;
    return zone_.OffsetAt(utc);
}

std::int32_t ZoneOffsetCache::AtHour(std::int64_t hour) const {
    // Hours 64 apart share a slot; the later one asked for replaces the other.
    Entry& e = hours_[static_cast<std::size_t>(hour & 63)];
    if (!e.known || e.hour != hour)
        e = Entry{hour, zone_.OffsetAt(hour * 3600), true};
    return e.offset;
}
