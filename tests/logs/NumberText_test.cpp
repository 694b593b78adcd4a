/*
 * Checks the writing of log numbers as text and the reading back. The writers are held against
 * fixed rows and printf, the short-decimal scan against std::from_chars, and two tests send
 * written text through the reader, so a format changed on one side alone fails there. Random
 * inputs come from fixed seeds, so a failure repeats.
 */
#include "logs/NumberText.h"

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>
#include <string>

TEST(NumberText, FixedForm) {
    // Ties go away from zero, judged on the decimal value: the double nearest 1.005 lies just
    // below it, yet 1,01 is wanted. Negative zero loses its sign, while -0.001 keeps it though its
    // digits round to zero. 1e20 is beyond a 64-bit integer, so scaling into one would overflow.
    const struct {
        double value;
        const char* text;
    } cases[] = {
        {35.12, "35,12"},
        {20, "20,00"},
        {0.5, "0,50"},
        {-1, "-1,00"},
        {40.7, "40,70"},
        {0.125, "0,13"},
        {1.005, "1,01"},
        {99.995, "100,00"},
        {0.004, "0,00"},
        {-0.0, "0,00"},
        {-0.001, "-0,00"},
        {100, "100,00"},
        {1e20, "100000000000000000000,00"},
        {123456.785, "123456,79"},
        {9.999, "10,00"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FormatFixed(c.value, ','), c.text) << c.value;
    EXPECT_EQ(FormatFixed(2.1, '.'), "2.10");
    EXPECT_EQ(FormatFixed(0.1234, ',', 3), "0,123");
    EXPECT_EQ(FormatFixed(45.0005, ',', 3), "45,001");
    EXPECT_EQ(FormatFixed(0, ',', 3), "0,000");
    EXPECT_EQ(FormatFixed(2.5, ',', 0), "3");
}

TEST(NumberText, GeneralForm) {
    // Fifteen significant digits drop binary noise: 0.1 + 0.2 is 0.30000000000000004 and is
    // written 0,3.
    const struct {
        double value;
        const char* text;
    } cases[] = {
        {20, "20"},
        {35.5, "35,5"},
        {12.25, "12,25"},
        {0.1 + 0.2, "0,3"},
        {1.0 / 3, "0,333333333333333"},
        {-0.0, "0"},
        {-2.5, "-2,5"},
        {1e-5, "1E-05"},
        {100, "100"},
        {0, "0"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FormatGeneral(c.value, ','), c.text) << c.value;
    EXPECT_EQ(FormatGeneral(35.5, '.'), "35.5");
}

TEST(NumberText, GeneralFormIsFifteenDigitsOfPrintf) {
    // The short-decimal path must write what "%.15G" writes, for the values it takes and the
    // ones it leaves to printf.
    std::mt19937_64 rng(99);
    std::uniform_int_distribution<std::int64_t> mantissa(0, 999999999999999);
    std::uniform_int_distribution<int> decimals(0, 6), sign(0, 1);
    std::uniform_real_distribution<double> any(-1e6, 1e6);
    for (int i = 0; i < 200000; ++i) {
        // Three rounds in four make a decimal with up to six places, the shift varying its length;
        // the fourth takes an arbitrary double, which seldom has a short form.
        double v = i % 4 == 3 ? any(rng)
                              : static_cast<double>(mantissa(rng) >> (i % 40)) /
                                    std::pow(10.0, decimals(rng));
        if (sign(rng))
            v = -v;
        char buf[40];
        // printf writes negative zero as -0 but FormatGeneral writes 0, so the sign is dropped
        // first.
        std::snprintf(buf, sizeof buf, "%.15G", v == 0 ? 0.0 : v);
        ASSERT_EQ(FormatGeneral(v, '.'), buf) << i;
    }
}

TEST(NumberText, WhatIsWrittenReadsBack) {
    // The general form of the largest doubles would round past the largest double.
    for (double v : {std::numeric_limits<double>::max(), -std::numeric_limits<double>::max(),
                     1.797693134862315e308, 1.79769313486231e308,
                     std::numeric_limits<double>::denorm_min(), 1e-300, 123456789012345678.0}) {
        const auto back = ParseLogNumber(FormatGeneral(v, ','));
        ASSERT_TRUE(back.has_value()) << FormatGeneral(v, ',');
        // Texts are compared, since fifteen digits need not restore the same double:
        // 123456789012345678 becomes 1,23456789012346E+17, another number with the same text.
        EXPECT_EQ(FormatGeneral(*back, ','), FormatGeneral(v, ','));
    }
    // Fifteen digits would give 1,79769313486232E+308, which is past the largest double and could
    // not be read back, so seventeen are written.
    EXPECT_EQ(FormatGeneral(std::numeric_limits<double>::max(), ','), "1,7976931348623157E+308");
    EXPECT_EQ(FormatGeneral(1.79769313486231e308, ','), "1,79769313486231E+308");
}

TEST(NumberText, LogNumbersReadWithEitherSeparator) {
    const struct {
        const char* text;
        double value;
    } good[] = {
        {"35,50", 35.5}, {"35.5", 35.5}, {"20", 20},      {" 7 ", 7}, {"-3", -3},
        {"+2,5", 2.5},   {",5", 0.5},    {"1E-05", 1e-5}, {"0", 0},
    };
    for (const auto& c : good) {
        const auto v = ParseLogNumber(c.text);
        ASSERT_TRUE(v.has_value()) << c.text;
        EXPECT_EQ(*v, c.value) << c.text;
    }
    // Spaces around a number are taken above, but a carriage return is not, so the line end must
    // be off before this call. Overflow, as in 1e999, is a failure and not infinity.
    for (const char* bad :
         {"", " ", "abc", "1,5.2", "12x", "inf", "nan", "0x10", "-", "1e999", "1 000", "5\r"}) {
        EXPECT_FALSE(ParseLogNumber(bad).has_value()) << bad;
    }
}

namespace {

// What the general conversion makes of a short decimal's text, "," read as ".".
double Converted(std::string text) {
    for (char& c : text)
        c = c == ',' ? '.' : c;
    double v = 0;
    // from_chars knows only the point, hence the replacement above.
    const auto r = std::from_chars(text.data(), text.data() + text.size(), v);
    EXPECT_EQ(r.ptr, text.data() + text.size()) << text;
    return v;
}

}  // namespace

TEST(NumberText, ShortDecimalsAreTheCorrectlyRoundedValue) {
    // Taken: the same double, bit for bit, as the general conversion; its stop is the first
    // character after the number. Refused: more than 15 digits, more than four decimals, or
    // no digit at all, whatever the number goes on to; those are left to the general parser.
    const struct {
        const char* text;
        bool ok;
        std::size_t stop;
    } cases[] = {
        {"0", true, 1},
        {"41", true, 2},
        {"9,9", true, 3},
        {"19.5\t1,8", true, 4},
        {"5,", true, 2},
        {",5", true, 2},
        {"0,0001", true, 6},
        {"99999,9999", true, 10},
        {"1234567890,12345", false, 0},
        {"123456789012345", true, 15},
        {"12345678901,2345", true, 16},
        {"1234567890123456", false, 0},
        {"99999999999999999999999", false, 0},  // past 64 bits, too
        {"1,23456", false, 0},
        {"1,2,3", true, 3},
        {"1.5,2", true, 3},
        {"7\r\n", true, 1},
        {"12x", true, 2},
        {"", false, 0},
        {",", false, 0},
        {"-1", false, 0},
        {" 1", false, 0},
    };
    for (const auto& c : cases) {
        const std::string text = c.text;
        const ShortDecimal d = ScanShortDecimal(text.data(), text.data() + text.size());
        ASSERT_EQ(d.ok, c.ok) << text;
        if (!c.ok)
            continue;
        EXPECT_EQ(static_cast<std::size_t>(d.stop - text.data()), c.stop) << text;
        const double expected = Converted(text.substr(0, c.stop));
        EXPECT_EQ(std::memcmp(&d.value, &expected, sizeof expected), 0) << text;
    }
    // Every mantissa of up to four digits at every scale, and random ones of up to 15.
    std::mt19937_64 rng(13);
    for (int i = 0; i < 200000; ++i) {
        // Below i = 50000, i / 5 and i % 5 pair each of 0 to 9999 with each scale.
        const int decimals = i % 5;
        const std::uint64_t m =
            i < 50000 ? static_cast<std::uint64_t>(i / 5) : rng() % 1000000000000000ULL;
        std::string text = std::to_string(m);
        if (decimals > 0) {
            // Zeros in front keep a digit before the separator: i = 12 gives 2 with two decimals,
            // padded to 002 and split into 0.02.
            if (text.size() <= static_cast<std::size_t>(decimals))
                text.insert(0, static_cast<std::size_t>(decimals) + 1 - text.size(), '0');
            text.insert(text.size() - static_cast<std::size_t>(decimals), 1, i % 2 ? ',' : '.');
        }
        const ShortDecimal d = ScanShortDecimal(text.data(), text.data() + text.size());
        const bool fits = text.size() - (decimals > 0) <= 15;
        ASSERT_EQ(d.ok, fits) << text;
        if (fits) {
            const double expected = Converted(text);
            ASSERT_EQ(std::memcmp(&d.value, &expected, sizeof expected), 0) << text;
        }
    }
}

TEST(NumberText, WritersAndReaderAgree) {
    for (double v : {0.0, 35.5, 12.25, 99.99, 1.0 / 3, 47.123456789012}) {
        for (char sep : {',', '.'}) {
            // std::stod is given the point form whatever sep is, because in the C locale it would
            // stop at a comma.
            EXPECT_EQ(*ParseLogNumber(FormatGeneral(v, sep)), std::stod(FormatGeneral(v, '.')));
            EXPECT_DOUBLE_EQ(*ParseLogNumber(FormatFixed(v, sep)), std::round(v * 100) / 100);
        }
    }
}

TEST(NumberText, RoundHalfEven) {
    // Ties go to the even neighbour, unlike FormatFixed, which makes 3 of 2.5.
    const struct {
        double in, out;
    } cases[] = {{0.5, 0},   {1.5, 2},   {2.5, 2}, {3.5, 4}, {-0.5, 0},
                 {-1.5, -2}, {-2.5, -2}, {2.4, 2}, {2.6, 3}, {7, 7}};
    for (const auto& c : cases)
        EXPECT_EQ(RoundHalfEven(c.in), c.out) << c.in;
    EXPECT_EQ(RoundToInt32(12.5), 12);
    // Values outside the 32-bit range stop at its ends; a plain cast would be undefined there.
    EXPECT_EQ(RoundToInt32(1e12), INT32_MAX);
    EXPECT_EQ(RoundToInt32(-1e12), INT32_MIN);
}
