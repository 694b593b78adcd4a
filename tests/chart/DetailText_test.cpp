/*
 * Compares the detail text with whole expected strings, so that a changed tab, line break, decimal
 * sign or Cyrillic letter fails. Each sample carries a GMT date and time, which a whole-hour zone
 * turns into the local heading, and the expected text goes through To1251 because the result is
 * bytes in that code page.
 */
#include "chart/DetailText.h"

#include <gtest/gtest.h>

#include "logs/DateText.h"
#include "tests/common/TestFiles.h"
#include "tests/doubles/WholeHourGmt.h"

namespace {

double Day(int y, int m, int d) {
    return static_cast<double>(DayNumberFromCivil(y, m, d));
}

// A time of day as a fraction of a day, the form a sample's time takes: 21:30:00 is 77400 / 86400,
// about 0.896.
double At(int h, int m, int s) {
    return (h * 3600 + m * 60 + s) / 86400.0;
}

}  // namespace

TEST(DetailText, ExactToTheCharacter) {
    FixedClock clock(2007, 9, 28, 1, 30, 0);
    const WholeHourGmt gmt(-3, clock);
    const minime s = MakeSample(40.7, 27.8, 9.6, 19.8, 2.1, Day(2007, 9, 27), At(21, 30, 0));
    EXPECT_EQ(DetailText(s, gmt, ','), To1251("[28] сентября [00:30:00]\r\n"
                                              "Kordaxi Volimir\t40,70%\r\n"
                                              "Tarvelko Tolmar\t\t27,80%\r\n"
                                              "Kelvadov Orsen\t\t9,60%\r\n"
                                              "Zelvarova Ingrit\t19,80%\r\n"
                                              "Porvakin Demsar\t2,10%"));
    // The value 0.125 is exact in binary, so 0.13 proves that a half is rounded up and not to the
    // even digit. The other values show that nothing is held to 0 to 100, and 05:06:07 GMT stays
    // on the same local day.
    const minime t = MakeSample(0.125, 100, -3.5, 0, 1234.5, Day(2007, 9, 27), At(5, 6, 7));
    EXPECT_EQ(DetailText(t, gmt, '.'), To1251("[27] сентября [08:06:07]\r\n"
                                              "Kordaxi Volimir\t0.13%\r\n"
                                              "Tarvelko Tolmar\t\t100.00%\r\n"
                                              "Kelvadov Orsen\t\t-3.50%\r\n"
                                              "Zelvarova Ingrit\t0.00%\r\n"
                                              "Porvakin Demsar\t1234.50%"));
}

TEST(DetailText, NamesTheLocalMonthInTheGenitive) {
    FixedClock clock(2007, 9, 28, 1, 30, 0);
    // The bias is added to local time to give GMT, so -3 lies three hours ahead. With 5, 02:00 GMT
    // on 1 March 2008 becomes 21:00 on 29 February, so both the month and the leap day must come
    // from the shifted time.
    const struct {
        int bias;
        double date, time;
        const char* line;
    } cases[] = {
        {-3, Day(2007, 9, 30), At(21, 0, 0), "[01] октября [00:00:00]"},  // the month turns
        {-3, Day(2008, 1, 5), At(10, 0, 0), "[05] января [13:00:00]"},
        {0, Day(2008, 2, 29), At(23, 59, 59), "[29] февраля [23:59:59]"},
        {5, Day(2008, 3, 1), At(2, 0, 0), "[29] февраля [21:00:00]"},
        {0, Day(2008, 4, 10), 0, "[10] апреля [00:00:00]"},
        {0, Day(2008, 5, 10), 0, "[10] мая [00:00:00]"},
        {0, Day(2008, 6, 10), 0, "[10] июня [00:00:00]"},
        {0, Day(2008, 7, 10), 0, "[10] июля [00:00:00]"},
        {0, Day(2008, 8, 10), 0, "[10] августа [00:00:00]"},
        {0, Day(2008, 3, 10), 0, "[10] марта [00:00:00]"},
        {0, Day(2008, 11, 10), 0, "[10] ноября [00:00:00]"},
        {-3, Day(2008, 12, 31), At(20, 59, 59), "[31] декабря [23:59:59]"},
    };
    for (const auto& c : cases) {
        const WholeHourGmt gmt(c.bias, clock);
        const std::string text = DetailText(MakeSample(1, 2, 3, 4, 5, c.date, c.time), gmt, ',');
        EXPECT_EQ(text.substr(0, text.find("\r\n")), To1251(c.line)) << c.line;
    }
    // Months outside 1 to 12 give an empty name.
    EXPECT_EQ(MonthGenitive(0), "");
    EXPECT_EQ(MonthGenitive(13), "");
}
