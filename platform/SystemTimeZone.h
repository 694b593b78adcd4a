#pragma once

#include "platform/TimeZone.h"

// The machine's zone through the C library: the tz database, TZ honoured (read when the zone
// is made). A name the database does not know is UTC, as the C library takes it.
class SystemTimeZone final : public TimeZone {
  public:
    SystemTimeZone();
    std::int32_t OffsetAt(std::int64_t utc) const override;
};
