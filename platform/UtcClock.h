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

// A clock a test sets by hand.
class ManualUtcClock final : public UtcClock {
  public:
    explicit ManualUtcClock(std::int64_t now = 0) : now_(now) {}
    std::int64_t Now() const override { return now_; }
    void Set(std::int64_t now) { now_ = now; }

  private:
    std::int64_t now_;
};
