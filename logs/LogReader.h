#pragma once

#include <cstddef>
#include <cstring>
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
    // Consecutive lines mostly share their date; its value is kept.
    char lastDateText_[16] = {};
    std::size_t lastDateLength_ = 0;
    double lastDate_ = 0;
};

struct LogReadResult {
    bool complete = true;        // false: stopped at an unreadable data line
    std::size_t lineNumber = 0;  // that line, counting the file's first line as 1
    std::string_view lineText;   // that line's text, a view into the text read
    std::size_t samples = 0;     // data lines handed to the sink
};

// Calls sink(const minime&) for each data line of the text in file order; stops at the first
// unreadable data line.
template <class Sink>
LogReadResult ReadLogSamples(std::string_view text, Sink&& sink) {
    LogReadResult result;
    LogLineParser parser;
    minime sample;
    const char* const begin = text.data();
    const char* const end = begin + text.size();
    const char* p = begin;
    std::size_t index = 0;
    for (;;) {
        // Find the next CR LF; a CR alone or an LF alone stays inside the line.
        const char* q = p;
        const char* lineEnd = end;
        while (q < end) {
            const void* cr = std::memchr(q, '\r', static_cast<std::size_t>(end - q));
            if (!cr)
                break;
            q = static_cast<const char*>(cr);
            if (q + 1 < end && q[1] == '\n') {
                lineEnd = q;
                break;
            }
            ++q;
        }
        if (index > 0) {
            const std::string_view line(p, static_cast<std::size_t>(lineEnd - p));
            const LineVerdict v = parser.Parse(line, sample);
            if (v == LineVerdict::Sample) {
                sink(static_cast<const minime&>(sample));
                ++result.samples;
            } else if (v == LineVerdict::Unreadable) {
                result.complete = false;
                result.lineNumber = index + 1;
                result.lineText = line;
                return result;
            }
        }
        if (lineEnd == end)
            break;
        p = lineEnd + 2;
        ++index;
    }
    return result;
}
