#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

// The local wall clock, one-second resolution, as a day number and the second of that day.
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

// Whole hours such that GMT = local time + bias: the standard-time offset of the C library's
// zone (daylight saving not applied), truncated toward zero. Reads TZ afresh.
std::int32_t ReadTimeZoneBias();

struct GmtMoment {
    double date = 0;  // date value
    double time = 0;  // time value
};

// A date or time as it travels into the conversions: a number, or a log field's text.
using DateTimeArg = std::variant<double, std::string>;

// GMT date and time from the local clock and a whole-hour bias fixed for the program's run.
class cGMT {
  public:
    cGMT(std::int32_t gmtBias, const LocalClock& clock) : bias_(gmtBias), clock_(clock) {}

    std::int32_t GMTBias() const { return bias_; }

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
    void ToGMT(double& date, double& time) const { Shift(date, time, bias_); }
    void FromGMT(double& date, double& time) const { Shift(date, time, -bias_); }

    // "dd.mm.yyyy<TAB>hh:mm:ss" of the date part and the time of day.
    static std::string GetText(double InDate, double InTime);

  private:
    static void Shift(double& date, double& time, std::int32_t hours);
    bool Convert(DateTimeArg& InDate, DateTimeArg& InTime, std::int32_t hours) const;

    std::int32_t bias_;
    const LocalClock& clock_;
};
