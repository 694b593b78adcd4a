#include "logs/cGMT.h"

#include <algorithm>
#include <cmath>
#include <ctime>

#include "logs/DateText.h"
#include "support/FloorDiv.h"

LocalDateTime SystemLocalClock::Now() const {
    const std::time_t now = std::time(nullptr);
    std::tm tm{};
    localtime_r(&now, &tm);
    LocalDateTime t;
    t.day = DayNumberFromCivil(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday);
    // A leap second shows as :60; the clock has no room for it.
    t.second = tm.tm_hour * 3600 + tm.tm_min * 60 + (tm.tm_sec > 59 ? 59 : tm.tm_sec);
    return t;
}

std::int32_t ReadTimeZoneBias() {
    tzset();
    // timezone: seconds west of UTC for standard time, so it is the bias in minutes times 60.
    const long biasMinutes = timezone / 60;
    return static_cast<std::int32_t>(biasMinutes / 60);
}

namespace {

// 01.01.1970, the start of the clock's seconds, as a date value.
constexpr std::int64_t kEpochDay = 25569;

// Whole days of a value, NaN as 0 and the rest within the calendar's reach.
std::int64_t Days(double value) {
    if (!std::isfinite(value))
        return 0;
    return static_cast<std::int64_t>(std::clamp(std::floor(value), -1e9, 1e9));
}

// The seconds since 1970 a date and time stand for, on whatever clock they were read.
std::int64_t SecondsOf(double date, double time) {
    const double t = std::isfinite(time) ? time : 0.0;
    const double wholeDays = std::floor(t);
    const std::int64_t second = std::llround((t - wholeDays) * kSecondsPerDay);
    return (Days(date) + Days(wholeDays) - kEpochDay) * kSecondsPerDay + second;
}

}  // namespace

GmtMoment cGMT::Now() const {
    if (utcClock_ != nullptr) {
        const std::int64_t now = utcClock_->Now();
        const std::int64_t day = FloorDiv(now, kSecondsPerDay);
        return GmtMoment{static_cast<double>(day + kEpochDay),
                         TimeValueFromSeconds(now - day * kSecondsPerDay)};
    }
    const LocalDateTime local = localClock_->Now();
    std::int64_t day = local.day;
    std::int64_t s = local.second + static_cast<std::int64_t>(bias_) * 3600;
    while (s < 0) {
        s += kSecondsPerDay;
        --day;
    }
    while (s >= kSecondsPerDay) {  // 24:00:00 is the next day's 00:00:00
        s -= kSecondsPerDay;
        ++day;
    }
    return GmtMoment{static_cast<double>(day), TimeValueFromSeconds(s)};
}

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
    if (s < 0) {
        s += kSecondsPerDay;
        --carry;
    }
    date += wholeDays + static_cast<double>(carry);
    time = TimeValueFromSeconds(s);
}

bool cGMT::Convert(DateTimeArg& InDate, DateTimeArg& InTime, bool toGMT) const {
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
