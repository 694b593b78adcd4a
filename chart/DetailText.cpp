/*
 * Composes one sample's text: the date and time are converted to local time, the heading is built
 * from them, and StatusText appends the contestants' lines.
 */
#include "chart/DetailText.h"

#include "chart/ChartGeometry.h"
#include "chart/StatusText.h"
#include "logs/DateText.h"

std::string_view MonthGenitive(int month) {
    // января, февраля, марта, апреля, мая, июня, июля, августа, сентября, октября, ноября,
    // декабря
    static constexpr std::string_view kMonths[12] = {
        "\xFF\xED\xE2\xE0\xF0\xFF",
        "\xF4\xE5\xE2\xF0\xE0\xEB\xFF",
        "\xEC\xE0\xF0\xF2\xE0",
        "\xE0\xEF\xF0\xE5\xEB\xFF",
        "\xEC\xE0\xFF",
        "\xE8\xFE\xED\xFF",
        "\xE8\xFE\xEB\xFF",
        "\xE0\xE2\xE3\xF3\xF1\xF2\xE0",
        "\xF1\xE5\xED\xF2\xFF\xE1\xF0\xFF",
        "\xEE\xEA\xF2\xFF\xE1\xF0\xFF",
        "\xED\xEE\xFF\xE1\xF0\xFF",
        "\xE4\xE5\xEA\xE0\xE1\xF0\xFF",
    };
    if (month < 1 || month > 12)
        return {};
    // The table counts from 0: month 9 reads entry 8.
    return kMonths[month - 1];
}

std::string DetailText(const minime& sample, const cGMT& gmt, char decimalSeparator) {
    // Copies: the sample itself is shared and never changes.
    double date = sample.XDATE;
    double time = sample.XTIME;
    // Changes both copies in place, so the calendar date must be taken afterwards: 23:30 on the
    // 31st, three hours ahead, becomes 02:30 on the 1st.
    gmt.FromGMT(date, time);
    const CivilDate local = DateOfValue(date);

    std::string text = "[";
    // Tens, then units, so day 7 gives "07".
    text.push_back(static_cast<char>('0' + local.day / 10));
    text.push_back(static_cast<char>('0' + local.day % 10));
    text += "] ";
    text += MonthGenitive(local.month);
    text += " [";
    AppendTimeText(text, time);
    text += "]\r\n";
    text += StatusText(sample, decimalSeparator);
    return text;
}
