#pragma once

#include <string>
#include <string_view>

#include "logs/cGMT.h"
#include "sample/minime.h"

// The month's name in the genitive ("сентября" for 9), Windows-1251; month 1 to 12, anything
// else gives an empty text.
std::string_view MonthGenitive(int month);

// What the detail window shows for a sample: "[dd] <month> [hh:mm:ss]" in local time, then
// one line per contestant with its name, TABs and the percentage "#0.00" followed by "%".
// Lines are joined by CR LF, with none after the last; Windows-1251.
std::string DetailText(const minime& sample, const cGMT& gmt, char decimalSeparator);
