#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// Date values count whole days since 30.12.1899 (day 0); time values are the fraction of a
// day, with one-second resolution.

inline constexpr std::int64_t kSecondsPerDay = 86400;
// 01.01.1970, where the clock's seconds start, as a date value.
inline constexpr std::int64_t kEpochDay = 25569;

struct CivilDate {
    int year = 1899;
    int month = 12;
    int day = 30;
};

std::int64_t DayNumberFromCivil(int year, int month, int day);
CivilDate CivilFromDayNumber(std::int64_t dayNumber);

// "dd.mm.yyyy", one or two digits for day and month, a four-digit year, blanks around allowed.
std::optional<double> ParseDateText(std::string_view text);
// "hh:mm:ss" (seconds may be left out), 24-hour clock, blanks around allowed.
std::optional<double> ParseTimeText(std::string_view text);

// Whole seconds of the time of day of a time value (its fraction of a day), 0 to 86399.
std::int32_t SecondsOfDay(double timeValue);
double TimeValueFromSeconds(std::int64_t seconds);

// "dd.mm.yyyy" of the date part, and "hh:mm:ss" of the time of day.
void AppendDateText(std::string& out, double dateValue);
void AppendTimeText(std::string& out, double timeValue);
std::string FormatDateText(double dateValue);
std::string FormatTimeText(double timeValue);
