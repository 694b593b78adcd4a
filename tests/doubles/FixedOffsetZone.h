#pragma once

#include <cstdint>

#include "platform/TimeZone.h"

// One offset for all time: a zone without daylight saving, or a test's own.
class FixedOffsetZone final : public TimeZone {
  public:
    explicit FixedOffsetZone(std::int32_t secondsEast) : offset_(secondsEast) {}
    std::int32_t OffsetAt(std::int64_t) const override { return offset_; }

  private:
    std::int32_t offset_;
};
