#include "tests/doubles/LocalClock.h"

#include <ctime>

#include "logs/DateText.h"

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

void FixedClock::Set(int year, int month, int day, int hour, int minute, int second) {
    now_.day = DayNumberFromCivil(year, month, day);
    now_.second = hour * 3600 + minute * 60 + second;
}

std::int32_t ReadTimeZoneBias() {
    tzset();
    // timezone: seconds west of UTC for standard time, so it is the bias in minutes times 60.
    const long biasMinutes = timezone / 60;
    return static_cast<std::int32_t>(biasMinutes / 60);
}
