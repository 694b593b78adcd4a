#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "logs/cGMT.h"

struct ConvertResult {
    enum class Status {
        Converted,    // every stamp shifted by its offset; the file was replaced
        LeftAlone,    // fewer than 10 characters (or missing): nothing to do
        Unreadable,   // a line without date and time, or one that does not parse: file untouched
        WriteFailed,  // the new content could not be put in place: file untouched
    };
    Status status = Status::LeftAlone;
    std::size_t lineNumber = 0;  // the unreadable line, counting the file's first line as 1
    std::string error;
};

// Rewrites a log taken to hold local times so that the stamp heading every line after the
// first becomes GMT, by the zone's offset at that line's own date and time; the rest of each
// line stays as it is. Every call shifts again: the file
// carries no mark of its conversion. The replacement is atomic and under the log lock.
ConvertResult ConvertLogToGMT(const std::string& fileName, const cGMT& gmt);

// The same rewrite on a text in memory, the file left out: Converted with the new text in out,
// LeftAlone for a text under 10 characters, or Unreadable with the line number; out is
// unspecified for the last two.
ConvertResult ConvertLogTextToGMT(std::string_view text, const cGMT& gmt, std::string& out);
