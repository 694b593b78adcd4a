#include "platform/SystemTimeZone.h"

#include <ctime>

SystemTimeZone::SystemTimeZone() {
    // localtime_r need not look at TZ again; this makes it read now.
    tzset();
}

std::int32_t SystemTimeZone::OffsetAt(std::int64_t utc) const {
    const auto t = static_cast<std::time_t>(utc);
    std::tm tm{};
    if (localtime_r(&t, &tm) == nullptr)
        return static_cast<std::int32_t>(-timezone);  // beyond the calendar: standard time
    return static_cast<std::int32_t>(tm.tm_gmtoff);
}
