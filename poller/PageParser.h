#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "sample/minime.h"
#include "support/LeadingNumber.h"

// Reading the standings page and the texts the poller builds from a sample. Text here is
// Windows-1251, one byte a character, exactly as it came from the socket.

inline constexpr std::string_view kBlockMarker = "<div class=\"winners-col\" id=\"week-1\">";
inline constexpr std::string_view kPercentMarker = "\"contest-place orange\">";
inline constexpr std::string_view kBarMarker = "orange\" style=\"height: ";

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

// "Последнее получение длилось:<s> сек  (<kb> кб.)", in Windows-1251.
std::string DurationText(double seconds, std::size_t characters, char decimalSeparator);
