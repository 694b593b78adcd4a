#pragma once

#include <array>
#include <cstdint>

#include "platform/TimeZone.h"

// A zone's offsets kept by the hour, for callers that ask for many moments close together (a
// log's lines). An hour whose two ends have the same offset is taken to keep it throughout; an
// hour with a change in it is asked of the zone itself. For one thread: it keeps what it saw.
class ZoneOffsetCache final : public TimeZone {
  public:
    explicit ZoneOffsetCache(const TimeZone& zone) : zone_(zone) {}
    std::int32_t OffsetAt(std::int64_t utc) const override;

  private:
    std::int32_t AtHour(std::int64_t hour) const;

    struct Entry {
        std::int64_t hour = 0;
        std::int32_t offset = 0;
        bool known = false;
    };
    const TimeZone& zone_;
    mutable std::array<Entry, 64> hours_{};
};
