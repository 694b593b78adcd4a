#pragma once

#include <cstdint>

// A time zone's rules: the offset from UTC in force at each moment. Moments are seconds since
// 1970-01-01 00:00:00 UTC; local times are counted the same way on the zone's wall clock.
class TimeZone {
  public:
    virtual ~TimeZone() = default;
    // Seconds east of UTC at the moment: local time = UTC + offset.
    virtual std::int32_t OffsetAt(std::int64_t utc) const = 0;
};

// The moment a local time stands for. A local time that a change of offset skips, or shows
// twice, takes the offset in force before the change.
std::int64_t UtcFromLocal(const TimeZone& zone, std::int64_t local);
