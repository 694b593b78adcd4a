/*
 * Converts between text, civil dates, day numbers and fractions of a day. Dates go through a count
 * of days from 1970 that is then shifted to the day zero of 30.12.1899, and the way back undoes
 * the same shift. Parsing returns nullopt for anything but a complete, valid date or time.
 * Formatting takes any fraction through whole seconds first, so hours, minutes and seconds come
 * from one rounded number. The functions share no mutable state and can be called in any order.
 */
#include "logs/DateText.h"

#include <cmath>

#include "support/TextTrim.h"

namespace {

// Days from 1970-01-01 to the given civil date, proleptic Gregorian calendar.
std::int64_t DaysFromEpoch(std::int64_t y, unsigned m, unsigned d) {
    // The year is counted from March, so January and February belong to the year before and a leap
    // day falls at its end.
    y -= m <= 2;
    // Division truncates toward zero; taking off 399 first makes it round down for negative years,
    // which keeps yoe within 0 to 399.
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const auto yoe = static_cast<unsigned>(y - era * 400);
    // Day of the March-based year: 1 March gives 0, and 1 January gives (153 * 10 + 2) / 5 = 306.
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

// 30.12.1899 counted from 1970-01-01.
constexpr std::int64_t kDayZero = -kEpochDay;

bool IsLeap(int y) {
    return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}

// The month must already be 1 to 12, as it indexes the table unchecked.
int DaysInMonth(int y, int m) {
    static constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return m == 2 && IsLeap(y) ? 29 : kDays[m - 1];
}

// Reads minDigits to maxDigits decimal digits at pos; advances pos.
bool ReadDigits(std::string_view s, std::size_t& pos, int minDigits, int maxDigits, int& value) {
    int n = 0;
    value = 0;
    // A digit beyond maxDigits is left unread, so the caller's check for a separator or the end of
    // the text fails on it.
    while (pos < s.size() && n < maxDigits && s[pos] >= '0' && s[pos] <= '9') {
        value = value * 10 + (s[pos] - '0');
        ++pos;
        ++n;
    }
    return n >= minDigits;
}

void AppendTwo(std::string& out, int v) {
    out.push_back(static_cast<char>('0' + v / 10 % 10));
    out.push_back(static_cast<char>('0' + v % 10));
}

}  // namespace

std::int64_t DayNumberFromCivil(int year, int month, int day) {
    return DaysFromEpoch(year, static_cast<unsigned>(month), static_cast<unsigned>(day)) - kDayZero;
}

CivilDate CivilFromDayNumber(std::int64_t dayNumber) {
    std::int64_t z = dayNumber + kDayZero + 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const auto doe = static_cast<unsigned>(z - era * 146097);
    // The corrections keep leap days in their own year: doe 1460, the last day of a four-year run,
    // gives 1459 / 365 = 3, where a plain division would give 4.
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    const unsigned d = doy - (153 * mp + 2) / 5 + 1;
    const unsigned m = mp < 10 ? mp + 3 : mp - 9;
    const std::int64_t y = static_cast<std::int64_t>(yoe) + era * 400 + (m <= 2);
    return CivilDate{static_cast<int>(y), static_cast<int>(m), static_cast<int>(d)};
}

std::optional<double> ParseDateText(std::string_view text) {
    text = Trim(text, " ");
    std::size_t pos = 0;
    int d = 0, m = 0, y = 0;
    if (!ReadDigits(text, pos, 1, 2, d) || pos >= text.size() || text[pos++] != '.')
        return {};
    if (!ReadDigits(text, pos, 1, 2, m) || pos >= text.size() || text[pos++] != '.')
        return {};
    if (!ReadDigits(text, pos, 4, 4, y) || pos != text.size())
        return {};
    // The month's range is tested before DaysInMonth uses it.
    if (y < 100 || m < 1 || m > 12 || d < 1 || d > DaysInMonth(y, m))
        return {};
    return static_cast<double>(DayNumberFromCivil(y, m, d));
}

std::optional<double> ParseTimeText(std::string_view text) {
    text = Trim(text, " ");
    std::size_t pos = 0;
    int h = 0, mi = 0, s = 0;
    if (!ReadDigits(text, pos, 1, 2, h) || pos >= text.size() || text[pos++] != ':')
        return {};
    if (!ReadDigits(text, pos, 1, 2, mi))
        return {};
    if (pos < text.size()) {
        // Once anything follows the minutes it must be a colon and seconds, so "12:30:" is refused
        // while "12:30" passes.
        if (text[pos++] != ':' || !ReadDigits(text, pos, 1, 2, s) || pos != text.size())
            return {};
    }
    if (h > 23 || mi > 59 || s > 59)
        return {};
    return TimeValueFromSeconds(h * 3600 + mi * 60 + s);
}

std::int32_t SecondsOfDay(double timeValue) {
    if (!std::isfinite(timeValue))
        return 0;
    const double frac = timeValue - std::floor(timeValue);
    auto s = static_cast<std::int64_t>(std::llround(frac * kSecondsPerDay));
    // Rounding can reach a full day: 0.999999 gives 86400, which wraps to 0 without moving the
    // date.
    if (s >= kSecondsPerDay)
        s -= kSecondsPerDay;
    return static_cast<std::int32_t>(s);
}

double TimeValueFromSeconds(std::int64_t seconds) {
    return static_cast<double>(seconds) / static_cast<double>(kSecondsPerDay);
}

void AppendDateText(std::string& out, double dateValue) {
    const double day = std::isfinite(dateValue) ? std::floor(dateValue) : 0;
    const CivilDate c = CivilFromDayNumber(static_cast<std::int64_t>(day));
    AppendTwo(out, c.day);
    out.push_back('.');
    AppendTwo(out, c.month);
    out.push_back('.');
    int y = c.year < 0 ? -c.year : c.year;
    char buf[12];
    int n = 0;
    do {
        buf[n++] = static_cast<char>('0' + y % 10);
        y /= 10;
    } while (y > 0);
    // The digits are stored lowest first, so zeros added at the end become leading ones: year 5 is
    // written 0005.
    for (; n < 4; ++n)
        buf[n] = '0';
    if (c.year < 0)
        out.push_back('-');
    while (n > 0)
        out.push_back(buf[--n]);
}

void AppendTimeText(std::string& out, double timeValue) {
    const std::int32_t s = SecondsOfDay(timeValue);
    const int h = s / 3600, m = s / 60 % 60, sec = s % 60;
    const char text[8] = {static_cast<char>('0' + h / 10),   static_cast<char>('0' + h % 10),  ':',
                          static_cast<char>('0' + m / 10),   static_cast<char>('0' + m % 10),  ':',
                          static_cast<char>('0' + sec / 10), static_cast<char>('0' + sec % 10)};
    // The array has no terminating zero, so its length is passed.
    out.append(text, sizeof text);
}

std::string FormatDateText(double dateValue) {
    std::string s;
    AppendDateText(s, dateValue);
    return s;
}

std::string FormatTimeText(double timeValue) {
    std::string s;
    AppendTimeText(s, timeValue);
    return s;
}
