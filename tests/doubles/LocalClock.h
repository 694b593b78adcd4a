#pragma once

#include <cstdint>

// The local wall clock, one-second resolution, as a day number and the second of that day.
// The programs read the UTC clock and the zone's rules; tests and benchmarks that think in
// local wall time set this one.
struct LocalDateTime {
    std::int64_t day = 0;     // days since 30.12.1899
    std::int32_t second = 0;  // 0 to 86399
};

class LocalClock {
  public:
    virtual ~LocalClock() = default;
    virtual LocalDateTime Now() const = 0;
};

// The machine's clock through the C library, in the zone TZ names.
class SystemLocalClock final : public LocalClock {
  public:
    LocalDateTime Now() const override;
};

// A local clock that says what the test tells it.
class FixedClock final : public LocalClock {
  public:
    FixedClock() = default;
    FixedClock(int year, int month, int day, int hour, int minute, int second) {
        Set(year, month, day, hour, minute, second);
    }
    void Set(int year, int month, int day, int hour, int minute, int second);
    void Set(LocalDateTime now) { now_ = now; }
    LocalDateTime Now() const override { return now_; }

  private:
    LocalDateTime now_;
};

// Whole hours such that GMT = local time + bias: the standard-time offset of the C library's
// zone (daylight saving not applied), truncated toward zero. Reads TZ afresh.
std::int32_t ReadTimeZoneBias();
