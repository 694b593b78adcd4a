#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// Number texts of the logs and the windows. The decimal separator is the user's, passed in.

// "#0.00": at least one integer digit, exactly two decimals, no thousands separator, a
// leading "-" for every negative value. The value is first taken to 15 significant digits
// and then rounded half away from zero, so 0.125 gives 0.13 and 1.005 gives 1.01. Other
// numbers of decimals ("#0.000") the same way.
std::string FormatFixed(double value, char decimalSeparator, int decimals = 2);
void AppendFixed(std::string& out, double value, char decimalSeparator, int decimals = 2);

// The general form: 15 significant digits, trailing zeros dropped, no separator for a whole
// number (20; 35,5; 12,25).
std::string FormatGeneral(double value, char decimalSeparator);
void AppendGeneral(std::string& out, double value, char decimalSeparator);

// A number field of a log. Both "," and "." are taken as the decimal separator, so a log
// reads back whatever the locale of the machine that wrote it. Spaces around the number are
// allowed; anything else that is not part of the number makes the field unreadable.
std::optional<double> ParseLogNumber(std::string_view field);

// A short decimal as the writers put it: 1 to 15 digits, at most four of them after one "," or
// ".", read from p up to end or the first other character (stop). Such a number is an exact
// integer over an exact power of ten, so one division gives the correctly rounded value, the
// same as the full conversion. ok is false for anything longer or without a digit.
struct ShortDecimal {
    const char* stop;
    bool ok;
    double value;
};
inline ShortDecimal ScanShortDecimal(const char* p, const char* end) {
    static constexpr double kPow10[] = {1, 10, 100, 1000, 10000};
    // The digits are counted from where they stop, not one by one: a log holds millions of
    // these. A mantissa of more than 15 digits is refused, so its overflow does no harm.
    std::uint64_t mantissa = 0;
    const char* const start = p;
    for (unsigned d; p < end && (d = static_cast<unsigned char>(*p) - unsigned{'0'}) < 10; ++p)
        mantissa = mantissa * 10 + d;
    std::size_t digits = static_cast<std::size_t>(p - start), decimals = 0;
    if (p < end && (*p == ',' || *p == '.')) {
        const char* const first = ++p;
        for (unsigned d; p < end && (d = static_cast<unsigned char>(*p) - unsigned{'0'}) < 10; ++p)
            mantissa = mantissa * 10 + d;
        decimals = static_cast<std::size_t>(p - first);
        digits += decimals;
    }
    if (digits == 0 || digits > 15 || decimals > 4)
        return {p, false, 0};
    return {p, true, static_cast<double>(mantissa) / kPow10[decimals]};
}

// Nearest whole number, halves to the even neighbour.
double RoundHalfEven(double value);
std::int32_t RoundToInt32(double value);
