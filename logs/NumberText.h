#pragma once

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

// Nearest whole number, halves to the even neighbour.
double RoundHalfEven(double value);
std::int32_t RoundToInt32(double value);
