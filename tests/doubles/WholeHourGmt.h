#pragma once

#include <cstdint>

#include "logs/cGMT.h"
#include "platform/UtcClock.h"
#include "tests/doubles/FixedOffsetZone.h"
#include "tests/doubles/LocalClock.h"

// The UTC clock of a zone gmtBias whole hours west of Greenwich, read off its local wall clock.
class LocalClockAsUtc final : public UtcClock {
  public:
    LocalClockAsUtc(std::int32_t gmtBias, const LocalClock& local)
        : bias_(gmtBias), local_(&local) {}
    std::int64_t Now() const override {
        constexpr std::int64_t kEpochDay = 25569;  // 01.01.1970
        const LocalDateTime t = local_->Now();
        return (t.day - kEpochDay) * 86400 + t.second + std::int64_t{bias_} * 3600;
    }

  private:
    std::int32_t bias_;
    const LocalClock* local_;
};

// The zone and the clock, built before the cGMT that points at them.
struct WholeHourZoneAndClock {
    FixedOffsetZone partZone;
    LocalClockAsUtc partClock;
};

// A cGMT on a zone gmtBias whole hours west of Greenwich all year (GMT = local time + gmtBias
// hours), whose local wall clock the test sets.
class WholeHourGmt : private WholeHourZoneAndClock, public cGMT {
  public:
    WholeHourGmt(std::int32_t gmtBias, const LocalClock& clock)
        : WholeHourZoneAndClock{FixedOffsetZone(-gmtBias * 3600), LocalClockAsUtc(gmtBias, clock)},
          cGMT(partZone, partClock) {}
};
