#pragma once

#include <cstdint>
#include <string_view>

inline constexpr int kContestantCount = 5;

// Name of contestant 1 to 5; every other index gives the fifth name. The names are also the
// keys the page parser looks for.
std::string_view ContestantName(std::int32_t index);
