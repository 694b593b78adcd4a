/*
 * Words the alerts and finds who leads a reading. TopTwoOf compares the contestants in whole
 * hundredths of a percent, and LeaderOf, the gap and the standing all rest on it, so the rules and
 * the texts agree on what is a tie. The Russian texts are Windows-1251 bytes, joined with numbers
 * in the caller's decimal separator. The last two functions put a stamp, or a whole alert, into
 * text.
 */
#include "alerts/AlertTexts.h"

#include <cmath>
#include <cstdint>
#include <cstdio>

#include "logs/DateText.h"
#include "logs/NumberText.h"
#include "sample/ContestantName.h"

namespace {

// Rounds to the nearest hundredth, so two shares shown alike compare as equal however their
// doubles differ in the last bits: 24.3 gives 2430 even if stored a hair below.
long long Hundredths(double percent) {
    return std::llround(percent * 100);
}

std::string Percent(double value, char separator) {
    return FormatFixed(value, separator) + " %";
}

std::string GapPoints(long long hundredths, char separator) {
    return FormatFixed(static_cast<double>(hundredths) / 100, separator);
}

// "Лидирует A (p %), на g п. впереди B (q %)", or "Лидера нет: A и B поровну, p %".
std::string Standing(const minime& r, char separator) {
    const TopTwo top = TopTwoOf(r);
    const std::string first(ContestantName(top.first));
    const std::string second(ContestantName(top.second));
    // In a tie both shares are equal in hundredths, so the first one's percent serves for both.
    if (top.gapHundredths == 0)
        return "\xCB\xE8\xE4\xE5\xF0\xE0 \xED\xE5\xF2: " + first + " \xE8 " + second +
               " \xEF\xEE\xF0\xEE\xE2\xED\xF3, " + Percent(r.P(top.first), separator);
    return "\xCB\xE8\xE4\xE8\xF0\xF3\xE5\xF2 " + first + " (" + Percent(r.P(top.first), separator) +
           "), \xED\xE0 " + GapPoints(top.gapHundredths, separator) +
           " \xEF. \xE2\xEF\xE5\xF0\xE5\xE4\xE8 " + second + " (" +
           Percent(r.P(top.second), separator) + ")";
}

}  // namespace

// The comparisons are strict, so among equals the lower number comes first: shares of 20.1, 30,
// 30, 10 and 9.9 give first 2, second 3 and a gap of 0. Shares are asked for by numbers from 1,
// and there must be at least two contestants.
TopTwo TopTwoOf(const minime& reading) {
    TopTwo top;
    top.first = 1;
    for (int i = 2; i <= kContestantCount; ++i)
        if (Hundredths(reading.P(i)) > Hundredths(reading.P(top.first)))
            top.first = i;
    // Starts from someone other than the first, so the loop can't end with the same contestant in
    // both places.
    top.second = top.first == 1 ? 2 : 1;
    for (int i = 1; i <= kContestantCount; ++i)
        if (i != top.first && Hundredths(reading.P(i)) > Hundredths(reading.P(top.second)))
            top.second = i;
    top.gapHundredths = Hundredths(reading.P(top.first)) - Hundredths(reading.P(top.second));
    return top;
}

// The smallest lead that counts is one hundredth: 30.01 against 30 has a leader, 30 against 30
// gives 0, which AlertRules takes as a tie.
int LeaderOf(const minime& reading) {
    const TopTwo top = TopTwoOf(reading);
    return top.gapHundredths > 0 ? top.first : 0;
}

// "Смена лидера"
std::string LeadTitle() {
    // One byte is one letter here. A \x escape takes all the hex digits after it, so a digit or a
    // Latin a to f straight after one needs a break in the literal.
    return "\xD1\xEC\xE5\xED\xE0 \xEB\xE8\xE4\xE5\xF0\xE0";
}

std::string LeadText(const minime& reading, char decimalSeparator) {
    return Standing(reading, decimalSeparator);
}

// "Разрыв сократился"
std::string GapTitle() {
    return "\xD0\xE0\xE7\xF0\xFB\xE2 \xF1\xEE\xEA\xF0\xE0\xF2\xE8\xEB\xF1\xFF";
}

// "Разрыв g п. между A (p %) и B (q %)"
std::string GapText(const minime& r, char separator) {
    // Unlike Standing, this has no wording for a tie: a gap of 0 still names both, in the order
    // TopTwoOf gives.
    const TopTwo top = TopTwoOf(r);
    return "\xD0\xE0\xE7\xF0\xFB\xE2 " + GapPoints(top.gapHundredths, separator) +
           " \xEF. \xEC\xE5\xE6\xE4\xF3 " + std::string(ContestantName(top.first)) + " (" +
           Percent(r.P(top.first), separator) + ") \xE8 " +
           std::string(ContestantName(top.second)) + " (" + Percent(r.P(top.second), separator) +
           ")";
}

// "Наблюдение прервано"
std::string BrokenTitle() {
    return "\xCD\xE0\xE1\xEB\xFE\xE4\xE5\xED\xE8\xE5 \xEF\xF0\xE5\xF0\xE2\xE0\xED\xEE";
}

// "Нет показаний с hh:mm:ss GMT, опросов подряд: N. Причина: cause"
std::string BrokenText(int fetches, double sinceTime, std::string_view cause) {
    // sinceTime is shown as a time of day without its date, so a silence that began the day before
    // doesn't show it.
    return "\xCD\xE5\xF2 \xEF\xEE\xEA\xE0\xE7\xE0\xED\xE8\xE9 \xF1 " + FormatTimeText(sinceTime) +
           " GMT, \xEE\xEF\xF0\xEE\xF1\xEE\xE2 \xEF\xEE\xE4\xF0\xFF\xE4: " +
           std::to_string(fetches) + ". \xCF\xF0\xE8\xF7\xE8\xED\xE0: " + std::string(cause);
}

// "Показания снова идут"
std::string BackTitle() {
    return "\xCF\xEE\xEA\xE0\xE7\xE0\xED\xE8\xFF \xF1\xED\xEE\xE2\xE0 \xE8\xE4\xF3\xF2";
}

// "С hh:mm:ss GMT. " and the standing: the title already says the readings are back
std::string BackText(const minime& reading, char decimalSeparator) {
    return "\xD1 " + FormatTimeText(reading.XTIME) + " GMT. " + Standing(reading, decimalSeparator);
}

// "Лог не пишется"
std::string LogTroubleTitle() {
    return "\xCB\xEE\xE3 \xED\xE5 \xEF\xE8\xF8\xE5\xF2\xF1\xFF";
}

// "name: запись не удаётся (reason)"
std::string LogTroubleText(std::string_view logName, std::string_view reason) {
    return std::string(logName) +
           ": \xE7\xE0\xEF\xE8\xF1\xFC \xED\xE5 \xF3\xE4\xE0\xB8\xF2\xF1\xFF (" +
           std::string(reason) + ")";
}

// "Лог снова пишется"
std::string LogBackTitle() {
    return "\xCB\xEE\xE3 \xF1\xED\xEE\xE2\xE0 \xEF\xE8\xF8\xE5\xF2\xF1\xFF";
}

// "name: запись снова идёт"
std::string LogBackText(std::string_view logName) {
    return std::string(logName) +
           ": \xE7\xE0\xEF\xE8\xF1\xFC \xF1\xED\xEE\xE2\xE0 \xE8\xE4\xB8\xF2";
}

// "Проверка оповещений"
std::string TestTitle() {
    return "\xCF\xF0\xEE\xE2\xE5\xF0\xEA\xE0 \xEE\xEF\xEE\xE2\xE5\xF9\xE5\xED\xE8\xE9";
}

// "Проверочное оповещение Kordaxi: канал работает"
std::string TestText() {
    return "\xCF\xF0\xEE\xE2\xE5\xF0\xEE\xF7\xED\xEE\xE5 \xEE\xEF\xEE\xE2\xE5\xF9\xE5\xED\xE8\xE5 "
           "Kordaxi: \xEA\xE0\xED\xE0\xEB \xF0\xE0\xE1\xEE\xF2\xE0\xE5\xF2";
}

// "на странице нет результатов"
std::string NoStandingsCause() {
    return "\xED\xE0 \xF1\xF2\xF0\xE0\xED\xE8\xF6\xE5 \xED\xE5\xF2 "
           "\xF0\xE5\xE7\xF3\xEB\xFC\xF2\xE0\xF2\xEE\xE2";
}

// Gives a stamp as "2024-01-01T00:00:00Z". The time of day comes from SecondsOfDay and the date
// from the whole part of date, so the two are worked out apart.
std::string IsoUtcText(double date, double time) {
    // Days since 30.12.1899 to a civil date (Howard Hinnant's days_from_civil, inverted).
    const std::int64_t seconds = SecondsOfDay(time);
    // Moves the count to start at 1 March of year 0. For 45292: z is 739191, era 5, doe 8706, yoe
    // 23, doy 306, mp 10, which gives day 1, month 1 and year 23 + 2000 + 1 = 2024.
    std::int64_t z = static_cast<std::int64_t>(std::floor(date)) - 25569 + 719468;
    // C++ division cuts toward zero, so a negative z is shifted first to round down and keep doe
    // from 0 to 146096.
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const std::int64_t doe = z - era * 146097;
    const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    // Months count from March, which puts the leap day at the year's end: mp 0 is March, 9
    // December, 10 and 11 January and February.
    const std::int64_t mp = (5 * doy + 2) / 153;
    const std::int64_t day = doy - (153 * mp + 2) / 5 + 1;
    const std::int64_t month = mp < 10 ? mp + 3 : mp - 9;
    // January and February close a year that began in March, so they belong to the next civil
    // year.
    const std::int64_t year = yoe + era * 400 + (month <= 2 ? 1 : 0);
    char text[128];
    std::snprintf(text, sizeof text, "%04lld-%02lld-%02lldT%02lld:%02lld:%02lldZ",
                  static_cast<long long>(year), static_cast<long long>(month),
                  static_cast<long long>(day), static_cast<long long>(seconds / 3600),
                  static_cast<long long>(seconds / 60 % 60), static_cast<long long>(seconds % 60));
    return text;
}

// Adds no line end; the text stays in Windows-1251, and whoever prints it must convert it if the
// output needs another encoding.
std::string AlertLine(const Alert& alert) {
    return FormatDateText(alert.date) + " " + FormatTimeText(alert.time) + " GMT " + alert.rule +
           ": " + alert.title + ". " + alert.text;
}
