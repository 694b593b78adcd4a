#pragma once

#include <cstdint>

#include "platform/UtcClock.h"

// A clock a test sets by hand.
class ManualUtcClock final : public UtcClock {
  public:
    explicit ManualUtcClock(std::int64_t now = 0) : now_(now) {}
    std::int64_t Now() const override { return now_; }
    void Set(std::int64_t now) { now_ = now; }

  private:
    std::int64_t now_;
};
