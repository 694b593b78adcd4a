/*
 * Turns date and time pairs, day numbers with the time as a fraction of a day, between UTC and a
 * zone's local clock. Both directions count the pair as whole seconds since 1970, get the offset
 * for that moment from the zone, and let Shift apply it. Convert puts log text through the same
 * path by parsing it first.
 */
#include "logs/cGMT.h"

#include <algorithm>
#include <cmath>

#include "logs/DateText.h"
#include "support/FloorDiv.h"

namespace {

// Whole days of a value, NaN as 0 and the rest within the calendar's reach.
std::int64_t Days(double value) {
    if (!std::isfinite(value))
        return 0;
    // Clamped before the cast, since casting a double beyond the integer's range is undefined.
    return static_cast<std::int64_t>(std::clamp(std::floor(value), -1e9, 1e9));
}

// The seconds since 1970 a date and time stand for, on whatever clock they were read.
std::int64_t SecondsOf(double date, double time) {
    const double t = std::isfinite(time) ? time : 0.0;
    const double wholeDays = std::floor(t);
    // May round up to 86400; the sum below then simply lands on the next day's midnight.
    const std::int64_t second = std::llround((t - wholeDays) * kSecondsPerDay);
    return (Days(date) + Days(wholeDays) - kEpochDay) * kSecondsPerDay + second;
}

}  // namespace

GmtMoment cGMT::Now() const {
    const std::int64_t now = utcClock_->Now();
    const std::int64_t day = FloorDiv(now, kSecondsPerDay);
    return GmtMoment{static_cast<double>(day + kEpochDay),
                     TimeValueFromSeconds(now - day * kSecondsPerDay)};
}

// Reads the clock by itself, so a GMTDate and GMTTime pair can straddle midnight; Now gives both
// from one reading.
double cGMT::GMTDate() const {
    return Now().date;
}

double cGMT::GMTTime() const {
    return Now().time;
}

std::string cGMT::GetCurGMTDateTimeString() const {
    const GmtMoment m = Now();
    return GetText(m.date, m.time);
}

std::string cGMT::GetText(double InDate, double InTime) {
    std::string s;
    s.reserve(19);
    AppendDateText(s, InDate);
    s.push_back('\t');
    AppendTimeText(s, InTime);
    return s;
}

void cGMT::LocalToGMT(const TimeZone& zone, double& date, double& time) {
    const std::int64_t local = SecondsOf(date, time);
    Shift(date, time, UtcFromLocal(zone, local) - local);
}

void cGMT::GMTToLocal(const TimeZone& zone, double& date, double& time) {
    // The pair is UTC here, so its seconds can be looked up directly, without UtcFromLocal.
    Shift(date, time, zone.OffsetAt(SecondsOf(date, time)));
}

std::int32_t cGMT::OffsetOfLocal(double date, double time) const {
    const std::int64_t local = SecondsOf(date, time);
    return static_cast<std::int32_t>(local - UtcFromLocal(*zone_, local));
}

void cGMT::Shift(double& date, double& time, std::int64_t seconds) {
    // Work in whole seconds: the stamps have no finer resolution, and integer steps keep
    // 24:00:00 from landing a hair below midnight.
    const double t = std::isfinite(time) ? time : 0.0;
    const double wholeDays = std::floor(t);
    std::int64_t s = std::llround((t - wholeDays) * kSecondsPerDay) + seconds;
    std::int64_t carry = s / kSecondsPerDay;
    s %= kSecondsPerDay;
    // Division truncates toward zero, so a negative rest borrows a day: 01:00 less two hours is
    // -3600, which becomes 82800 (23:00) with carry -1.
    if (s < 0) {
        s += kSecondsPerDay;
        --carry;
    }
    date += wholeDays + static_cast<double>(carry);
    time = TimeValueFromSeconds(s);
}

bool cGMT::Convert(DateTimeArg& InDate, DateTimeArg& InTime, bool toGMT) const {
    // Parsed into locals, so a bad date after a good time leaves both arguments untouched.
    double date = 0, time = 0;
    if (const auto* text = std::get_if<std::string>(&InTime)) {
        const auto t = ParseTimeText(*text);
        if (!t)
            return false;
        time = *t;
    } else {
        time = std::get<double>(InTime);
    }
    if (const auto* text = std::get_if<std::string>(&InDate)) {
        const auto d = ParseDateText(*text);
        if (!d)
            return false;
        date = *d;
    } else {
        date = std::get<double>(InDate);
    }
    if (toGMT)
        ToGMT(date, time);
    else
        FromGMT(date, time);
    InDate = date;
    InTime = time;
    return true;
}

bool cGMT::ConvertDateTimeToGMT(DateTimeArg& InDate, DateTimeArg& InTime) const {
    return Convert(InDate, InTime, true);
}

bool cGMT::ConvertDateTimeFromGMT(DateTimeArg& InDate, DateTimeArg& InTime) const {
    return Convert(InDate, InTime, false);
}
