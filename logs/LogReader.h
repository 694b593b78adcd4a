#pragma once

#include <cmath>
#include <cstddef>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "sample/SampleSeries.h"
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

template <class Sink>
LogReadResult ReadLogSamples(std::string_view text, Sink&& sink) {
    return ReadLogLines(text, 0, std::forward<Sink>(sink));
}

// The samples of a log read in pieces on up to `threads` threads: the same samples and the
// same result as ReadLogSamples gives, each piece's samples in a block of its own, in file
// order. Blocks after an unreadable line are left out; the block that holds it ends before it.
struct LogBlocks {
    std::vector<std::vector<minime>> blocks;
    LogReadResult result;     // its lineText is left empty: the line is in badLineText
    std::string badLineText;  // the unreadable line, when there is one
};

// From a text in memory. pieces: how many to cut it into; 0 for as many as its size is worth.
LogBlocks ReadLogBlocks(std::string_view text, unsigned threads, std::size_t pieces = 0);

// How far a file reader looks ahead. A line of up to lineCap bytes is held whole; a longer one
// is read through to its end and kept only as what decides its fields' values, so it costs
// no more than lineCap whatever its length, and gives the same sample or verdict. An
// unreadable line that long is reported by its first lineCap bytes. Each thread reads
// readSize bytes at a time into a buffer of lineCap + readSize that it keeps.
struct LogReadLimits {
    // Small enough to stay in a core's own cache, and each thread touches that much fresh
    // memory the first time it reads.
    std::size_t readSize = std::size_t{128} << 10;
    std::size_t lineCap = std::size_t{1} << 20;
};

// From a file, without holding its whole text at any time, whatever its line ends: each
// thread streams the pieces it takes through a buffer of its own. false, with nothing read,
// where ReadFileBytes gives false. A file that changes size while it is read is read again
// from its start, on one thread. Each piece's samples come in blocks of at most
// SampleSeries::kChunkSamples.
bool ReadLogFileBlocks(const std::string& name, unsigned threads, LogBlocks& out,
                       std::size_t pieces = 0, const LogReadLimits& limits = {});

// The same samples, read straight into one series, with the largest and the smallest of
// their percentages (-inf and +inf for none; a NaN counts for neither).
struct LogSeries {
    SampleSeries samples;
    LogReadResult result;     // its lineText is left empty: the line is in badLineText
    std::string badLineText;  // the unreadable line, when there is one
    double highest = -HUGE_VAL;
    double lowest = HUGE_VAL;
};
bool ReadLogFileSeries(const std::string& name, unsigned threads, LogSeries& out,
                       std::size_t pieces = 0, const LogReadLimits& limits = {});

// Where one piece of a log read in pieces puts its samples as they are read, on the thread
// that reads the piece, instead of keeping them: for readers that want bounded memory.
class LogPieceSink {
  public:
    virtual ~LogPieceSink() = default;
    // Before the first sample: the size of the piece's stretch of the file, which holds at
    // most one sample for each 24 bytes.
    virtual void Begin(std::size_t /*bytes*/) {}
    virtual void Add(const minime& sample) = 0;
    // The piece is read through (or stopped at its unreadable line).
    virtual void Done() {}
};

// The file read as ReadLogFileBlocks reads it, each piece's samples handed to a sink of its
// own that make() gives. pieces: the sinks of the pieces up to the one that holds the
// unreadable line, in file order; the pieces after it are left out. A file read again from its
// start (it changed size) gets fresh sinks. false where ReadLogFileBlocks gives false.
struct LogPieces {
    std::vector<std::unique_ptr<LogPieceSink>> sinks;
    LogReadResult result;     // its lineText is left empty: the line is in badLineText
    std::string badLineText;  // the unreadable line, when there is one
};
bool ReadLogFilePieces(const std::string& name, unsigned threads,
                       const std::function<std::unique_ptr<LogPieceSink>()>& make, LogPieces& out,
                       const LogReadLimits& limits = {});

// How many pieces a text of this size is worth on that many threads.
std::size_t PiecesFor(std::size_t textSize, unsigned threads);
