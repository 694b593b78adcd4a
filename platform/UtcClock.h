#pragma once

#include <cstdint>

// The system's UTC clock, one-second resolution: seconds since 1970-01-01 00:00:00 UTC.
class UtcClock {
  public:
    virtual ~UtcClock() = default;
    virtual std::int64_t Now() const = 0;
};

// The machine's real-time clock.
class SystemUtcClock final : public UtcClock {
  public:
    std::int64_t Now() const override;
};
