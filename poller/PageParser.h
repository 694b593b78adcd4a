#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "sample/minime.h"

// Reading the standings page and the texts the poller builds from a sample. Text here is
// Windows-1251, one byte a character, exactly as it came from the socket.

inline constexpr std::string_view kBlockMarker = "<div class=\"winners-col\" id=\"week-1\">";
inline constexpr std::string_view kPercentMarker = "\"contest-place orange\">";
inline constexpr std::string_view kBarMarker = "orange\" style=\"height: ";

struct LeadingNumber {
    double value = 0;
    bool hasDigit = false;
};

// The number at the start of a short text: blanks, tabs and line feeds are skipped wherever
// they stand, then a sign, digits and "." with more digits are read. "." is the decimal point
// whatever the locale. No digit gives 0 with hasDigit false.
LeadingNumber ParseLeadingNumber(std::string_view text);

// The percentage shown for the named contestant, or -1 when a marker, the name or the number
// itself is missing.
double GetPercent(std::string_view text, std::string_view name);

// The bar height shown for the named contestant (its first two characters), or 0 when a
// marker or the name is missing.
std::int32_t GetBarHeight(std::string_view text, std::string_view name);

// The five percentages in "#0.00", joined by tabs.
std::string FormattedLine(const minime& sample, char decimalSeparator);

// A sample is valid when its formatted line holds no "-".
bool IsValidFormattedLine(std::string_view formattedLine);

// Five rows "name<tabs>value%" joined by CR LF, for the main window's status box.
std::string StatusText(const minime& sample, char decimalSeparator);

// "Последнее получение длилось:<s> сек  (<kb> кб.)", in Windows-1251.
std::string DurationText(double seconds, std::size_t characters, char decimalSeparator);
