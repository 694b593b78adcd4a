#pragma once

#include <cmath>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "logs/LogReader.h"
#include "sample/SampleSeries.h"
#include "sample/minime.h"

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
