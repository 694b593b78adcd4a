#pragma once

#include <optional>
#include <string>

#include "sample/minime.h"

// The rules' names, as the channels and the counters see them.
inline constexpr char kLeadRule[] = "lead";
inline constexpr char kGapRule[] = "gap";
inline constexpr char kBrokenRule[] = "broken";
inline constexpr char kLogRule[] = "log";
inline constexpr char kTestRule[] = "test";

// One alert, as every channel gets it. Texts are Windows-1251, like every text of the core.
struct Alert {
    std::string rule;       // one of the names above
    bool over = false;      // the trouble the rule told of has ended (readings back, log writes)
    bool critical = false;  // the watch is broken
    std::string title;
    std::string text;
    double date = 0;  // GMT, as a sample's stamp
    double time = 0;
    std::optional<minime> reading;  // the latest valid reading, when there was one
    int leader = 0;                 // 1 to 5 in that reading; 0 for a tie at the top or none
    std::optional<double> gap;      // between the first two of that reading
};
