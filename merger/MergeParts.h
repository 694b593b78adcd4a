#pragma once

// What the pieces of the merge hand each other: samples in chunks, runs of them, segments of
// time, and the texts merged from them.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "merger/MergeEngine.h"
#include "sample/minime.h"

namespace merging {

struct Moment {
    std::uint64_t date;
    std::uint64_t time;
    bool operator==(const Moment& o) const { return date == o.date && time == o.time; }
    bool operator<(const Moment& o) const { return date != o.date ? date < o.date : time < o.time; }
};

inline Moment MomentOf(const minime& s) {
    return {OrderBits(s.XDATE), OrderBits(s.XTIME)};
}

// Why the streaming merge gave up; the sort path then does the merge from the start.
enum class Stop { None, NotInOrder, BadLine, LongLine, ReadFailed, LongTie, WriteFailed };

// Samples read from one stretch of an input, in reading order.
struct Chunk {
    std::vector<minime> samples;
    Stop stop = Stop::None;
    bool header = false;      // the input's first line is the header (first chunk only)
    std::size_t skipped = 0;  // lines passed over, not of seven fields
};
using ChunkPtr = std::shared_ptr<const Chunk>;

// The chunks of one run of the merge, in order; nullptr after the last.
class ChunkSource {
  public:
    virtual ~ChunkSource() = default;
    virtual ChunkPtr Next() = 0;
};

// A stretch of one run's samples, inside the chunk that holds them.
struct Range {
    ChunkPtr owner;
    const minime* begin;
    const minime* end;
};
// One run's samples in a segment, in order.
using Slice = std::vector<Range>;

// The samples of every run within one stretch of time, merged and written by one task: the
// segments follow each other in time, so their texts joined are the merge.
struct Segment {
    std::vector<Slice> slices;  // by run, in reading order
    bool boundTies = true;      // as MergeRuns was asked
};

struct SegmentText {
    std::string text;
    std::size_t firstLineLength = 0;
    std::size_t lines = 0;
    minime first, last;  // the first and the last line's samples
    Stop stop = Stop::None;
};

// What a checked input turned out to be.
enum class Kind : char { Unread, NotLog, Log };

}  // namespace merging
