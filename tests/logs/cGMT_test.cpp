/*
 * Checks the conversions between calendar texts, day numbers and day fractions, and the shift
 * between local time and GMT by a whole number of hours. A moment is a pair of doubles: days since
 * 30.12.1899 and the part of the day gone by. Tests of the shift get a fixed clock, so their
 * results do not depend on when they run. The last two tests change the process-wide TZ variable
 * and end by putting it back or clearing it, followed by tzset.
 */
#include "logs/cGMT.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "logs/DateText.h"
#include "tests/common/TestFiles.h"
#include "tests/doubles/WholeHourGmt.h"

namespace {

struct Moment {
    int y, mo, d, h, mi, s;
};

std::string Text(const GmtMoment& m) {
    return cGMT::GetText(m.date, m.time);
}

}  // namespace

TEST(DateText, DayNumbers) {
    EXPECT_EQ(DayNumberFromCivil(1899, 12, 30), 0);
    EXPECT_EQ(DayNumberFromCivil(2007, 9, 27), 39352);
    // 1900 had no 29 February: 1 January is day 2, 1 February day 33, and 28 days more give 61.
    EXPECT_EQ(DayNumberFromCivil(1900, 3, 1), 61);
    for (std::int64_t day : {0, 1, 61, 39352, 60000, -5}) {
        const CivilDate c = CivilFromDayNumber(day);
        EXPECT_EQ(DayNumberFromCivil(c.year, c.month, c.day), day);
    }
}

TEST(DateText, ParseDates) {
    EXPECT_EQ(ParseDateText("27.09.2007"), 39352);
    EXPECT_EQ(ParseDateText("1.9.2007"), DayNumberFromCivil(2007, 9, 1));
    EXPECT_EQ(ParseDateText(" 29.02.2008 "), DayNumberFromCivil(2008, 2, 29));
    // A day or month may have one digit, but a year needs four: both 07 and 20071 are refused.
    for (const char* bad :
         {"", "29.02.2007", "31.04.2007", "32.01.2007", "00.01.2007", "27.13.2007", "27-09-2007",
          "27.09.07", "27.09.2007x", "a.b.c", "27.09.20071"}) {
        EXPECT_FALSE(ParseDateText(bad).has_value()) << bad;
    }
}

TEST(DateText, ParseTimes) {
    EXPECT_EQ(ParseTimeText("22:30:00"), 0.9375);
    EXPECT_EQ(ParseTimeText("12:00:00"), 0.5);
    EXPECT_EQ(ParseTimeText("00:00:00"), 0);
    // Built with a single division by 86400, so that the doubles can be compared exactly.
    EXPECT_EQ(ParseTimeText("7:5:3"), (7 * 3600 + 5 * 60 + 3) / 86400.0);
    EXPECT_EQ(ParseTimeText("12:00"), 0.5);
    for (const char* bad :
         {"", "24:00:00", "12:60:00", "12:00:60", "12", "12:00:00:00", "ab:cd:ef", "12.00.00"}) {
        EXPECT_FALSE(ParseTimeText(bad).has_value()) << bad;
    }
}

TEST(cGMT, CurrentMomentWorkedValues) {
    const struct {
        int bias;
        Moment local;
        const char* gmt;
    } cases[] = {
        {-3, {2007, 9, 28, 1, 30, 0}, "27.09.2007\t22:30:00"},
        {5, {2007, 9, 27, 20, 0, 0}, "28.09.2007\t01:00:00"},
        {3, {2007, 9, 27, 21, 0, 0}, "28.09.2007\t00:00:00"},  // 24:00 is the next day
        {0, {2007, 9, 27, 0, 0, 0}, "27.09.2007\t00:00:00"},
        {-1, {2007, 9, 27, 0, 59, 59}, "26.09.2007\t23:59:59"},  // just below 0
        {1, {2007, 12, 31, 23, 30, 0}, "01.01.2008\t00:30:00"},
        {-3, {2008, 3, 1, 2, 0, 0}, "29.02.2008\t23:00:00"},
    };
    // GMT is local time plus the bias: 20:00 with bias 5 makes 25:00, which is 01:00 of the next
    // day.
    for (const auto& c : cases) {
        const FixedClock clock(c.local.y, c.local.mo, c.local.d, c.local.h, c.local.mi, c.local.s);
        const WholeHourGmt gmt(c.bias, clock);
        EXPECT_EQ(gmt.GetCurGMTDateTimeString(), c.gmt) << c.bias;
        EXPECT_EQ(Text({gmt.GMTDate(), gmt.GMTTime()}), c.gmt);
    }
    // GetText ignores whole days in the time, so the texts above would look the same if 24:00 left
    // a time of 1. The numbers show the full carry: day 39353, time 0.
    const FixedClock clock(2007, 9, 27, 21, 0, 0);
    const WholeHourGmt gmt(3, clock);
    EXPECT_EQ(gmt.GMTDate(), 39353);
    EXPECT_EQ(gmt.GMTTime(), 0);
}

TEST(cGMT, ConvertsStoredTexts) {
    const FixedClock clock;
    const WholeHourGmt moscow(-3, clock);

    DateTimeArg date = std::string("27.09.2007"), time = std::string("22:30:00");
    ASSERT_TRUE(moscow.ConvertDateTimeFromGMT(date, time));
    EXPECT_EQ(cGMT::GetText(std::get<double>(date), std::get<double>(time)),
              "28.09.2007\t01:30:00");

    date = std::string("28.09.2007");
    time = std::string("01:30:00");
    ASSERT_TRUE(moscow.ConvertDateTimeToGMT(date, time));
    EXPECT_EQ(std::get<double>(date), 39352);
    EXPECT_EQ(std::get<double>(time), 0.9375);

    // Numbers in, numbers out; a zero bias changes nothing.
    const WholeHourGmt greenwich(0, clock);
    date = 39352.0;
    time = 0.25;
    ASSERT_TRUE(greenwich.ConvertDateTimeToGMT(date, time));
    EXPECT_EQ(std::get<double>(date), 39352);
    EXPECT_EQ(std::get<double>(time), 0.25);

    // A text that is no date fails and leaves both arguments alone.
    date = std::string("31.02.2007");
    // This time is valid by itself and must still stay a text: a failure may not convert half of
    // the pair.
    time = std::string("10:00:00");
    EXPECT_FALSE(moscow.ConvertDateTimeToGMT(date, time));
    EXPECT_EQ(std::get<std::string>(date), "31.02.2007");
    EXPECT_EQ(std::get<std::string>(time), "10:00:00");
    time = std::string("25:00:00");
    date = std::string("01.01.2008");
    EXPECT_FALSE(moscow.ConvertDateTimeFromGMT(date, time));
}

TEST(cGMT, GetTextShowsDatePartAndTimeOfDay) {
    // Only the whole part of the date and the fraction of the time count: 0.25 of a day is 06:00.
    EXPECT_EQ(cGMT::GetText(39352.75, 1.25), "27.09.2007\t06:00:00");
    EXPECT_EQ(cGMT::GetText(39352, 0.9375), "27.09.2007\t22:30:00");
    EXPECT_EQ(cGMT::GetText(39352, 86399.0 / 86400), "27.09.2007\t23:59:59");
}

TEST(cGMT, BiasFromTheZoneRecord) {
    const char* saved = std::getenv("TZ");
    // A copy, since the setenv calls below may invalidate the pointer from getenv.
    const std::string keep = saved ? saved : "";
    const struct {
        const char* tz;
        int bias;
    } cases[] = {
        {"MSK-3", -3},    {"EST5EDT", 5},    {"UTC0", 0},
        {"IST-5:30", -5}, {"NST3:30NDT", 3}, {"XYZ-12", -12},
    };
    // TZ counts hours west of Greenwich as positive, as the bias does. Half hours are dropped
    // towards zero, and summer time is left out: EST5EDT gives 5 all year.
    for (const auto& c : cases) {
        setenv("TZ", c.tz, 1);
        EXPECT_EQ(ReadTimeZoneBias(), c.bias) << c.tz;
    }
    if (saved)
        setenv("TZ", keep.c_str(), 1);
    else
        unsetenv("TZ");
    tzset();
}

TEST(cGMT, SystemClockFollowsTZ) {
    // Whatever the moment, the GMT text of two zones one whole hour apart is the same.
    setenv("TZ", "AAA-2", 1);
    tzset();
    const SystemLocalClock clock;
    const WholeHourGmt east(ReadTimeZoneBias(), clock);
    // Read while AAA-2 is still set: a bias of -2 fits only that zone's local time.
    const std::string a = east.GetCurGMTDateTimeString();
    setenv("TZ", "BBB4", 1);
    tzset();
    const WholeHourGmt west(ReadTimeZoneBias(), clock);
    const std::string b = west.GetCurGMTDateTimeString();
    unsetenv("TZ");
    tzset();
    // The two readings may straddle a second; compare down to the minute.
    EXPECT_EQ(a.substr(0, 16), b.substr(0, 16));
}
