#pragma once

#include <cstddef>
#include <string_view>

#include "sample/minime.h"

// The one way every reader takes a log: cut at CR LF, pass over line 0 whatever it holds,
// accept exactly the lines of seven TAB-separated fields: date, time and five percentages.

enum class LineVerdict {
    Skipped,     // not seven fields: passed over without a word
    Sample,      // a data line, parsed into the sample
    Unreadable,  // seven fields, but a date, time or number that does not parse
};

class LogLineParser {
  public:
    // Fills XDATE, XTIME and P1 to P5 of sample for a data line.
    LineVerdict Parse(std::string_view line, minime& sample);

  private:
    // The lines as this system writes them, without splitting first; false: not such a line.
    bool ParseWritten(std::string_view line, minime& sample);

    // Consecutive lines mostly share their date; its value is kept.
    char lastDateText_[16] = {};
    std::size_t lastDateLength_ = 0;
    double lastDate_ = 0;
};
