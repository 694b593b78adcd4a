#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

#include "platform/TimeZone.h"
#include "platform/UtcClock.h"

struct GmtMoment {
    double date = 0;  // date value
    double time = 0;  // time value
};

// A date or time as it travels into the conversions: a number, or a log field's text.
using DateTimeArg = std::variant<double, std::string>;

// GMT date and time: stamps from the UTC clock, and local times for display and for logs
// written in local time by the zone's rules at each moment.
class cGMT {
  public:
    cGMT(const TimeZone& zone, const UtcClock& clock) : zone_(&zone), utcClock_(&clock) {}
    cGMT(const cGMT&) = delete;
    cGMT& operator=(const cGMT&) = delete;

    const TimeZone& Zone() const { return *zone_; }

    // The current GMT date and time as GetText forms them: "dd.mm.yyyy<TAB>hh:mm:ss".
    std::string GetCurGMTDateTimeString() const;
    double GMTDate() const;
    double GMTTime() const;
    // Both from one reading of the clock.
    GmtMoment Now() const;

    // In/out: each argument may hold a number or a text ("dd.mm.yyyy", "hh:mm:ss"); on success
    // both hold numbers. A text that is no date or time fails and leaves both as they were.
    bool ConvertDateTimeToGMT(DateTimeArg& InDate, DateTimeArg& InTime) const;
    bool ConvertDateTimeFromGMT(DateTimeArg& InDate, DateTimeArg& InTime) const;

    // The same on numbers.
    void ToGMT(double& date, double& time) const { LocalToGMT(*zone_, date, time); }
    void FromGMT(double& date, double& time) const { GMTToLocal(*zone_, date, time); }
    // Seconds east of UTC that ToGMT takes away from this local date and time.
    std::int32_t OffsetOfLocal(double date, double time) const;

    // The same with the rules of any zone.
    static void LocalToGMT(const TimeZone& zone, double& date, double& time);
    static void GMTToLocal(const TimeZone& zone, double& date, double& time);

    // "dd.mm.yyyy<TAB>hh:mm:ss" of the date part and the time of day.
    static std::string GetText(double InDate, double InTime);

  private:
    static void Shift(double& date, double& time, std::int64_t seconds);
    bool Convert(DateTimeArg& InDate, DateTimeArg& InTime, bool toGMT) const;

    const TimeZone* zone_;
    const UtcClock* utcClock_;
};
