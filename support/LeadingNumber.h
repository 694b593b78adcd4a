#pragma once

#include <string_view>

struct LeadingNumber {
    double value = 0;
    bool hasDigit = false;
};

// The number at the start of a short text: blanks, tabs and line feeds are skipped wherever
// they stand, then a sign, digits and "." with more digits are read. "." is the decimal point
// whatever the locale. No digit gives 0 with hasDigit false.
LeadingNumber ParseLeadingNumber(std::string_view text);
