#pragma once

#include <cstddef>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "logs/LogLineParser.h"
#include "sample/minime.h"

struct LogReadResult {
    bool complete = true;        // false: stopped at an unreadable data line
    std::size_t lineNumber = 0;  // that line, counting the file's first line as 1
    std::string_view lineText;   // that line's text, a view into the text read
    std::size_t samples = 0;     // data lines handed to the sink
    std::size_t skipped = 0;     // lines passed over, not of seven fields (blank ones aside)
};

// Calls sink(const minime&) for each data line of the text in file order; stops at the first
// unreadable data line. firstLine is the index in its file of the text's first line, for a
// piece of a file (line 0 is the one passed over); lineNumber counts from the file's start.
template <class Sink>
LogReadResult ReadLogLines(std::string_view text, std::size_t firstLine, Sink&& sink) {
    LogReadResult result;
    LogLineParser parser;
    minime sample;
    const char* const begin = text.data();
    const char* const end = begin + text.size();
    const char* p = begin;
    std::size_t index = firstLine;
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
            } else if (v == LineVerdict::Skipped) {
                result.skipped += !line.empty();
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

// The samples of a log read in pieces on up to `threads` threads: the same samples and the
// same result as ReadLogLines gives for the whole text, each piece's samples in a block of its
// own, in file order. Blocks after an unreadable line are left out; the block that holds it ends
// before it.
struct LogBlocks {
    std::vector<std::vector<minime>> blocks;
    LogReadResult result;     // its lineText is left empty: the line is in badLineText
    std::string badLineText;  // the unreadable line, when there is one
};

// How many pieces a text of this size is worth on that many threads.
std::size_t PiecesFor(std::size_t textSize, unsigned threads);

// A text of size n is cut into pieces at the points n * k / count: piece k starts right after
// the first CR LF that begins at or after its point, or at the text's end when there is none.
// Every CR LF ends a line wherever the reading starts, so each piece starts a line.
std::size_t CutPoint(std::size_t n, std::size_t k, std::size_t count);
