#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "logs/LogFileReader.h"
#include "merger/MergeLogs.h"

// The merge on inputs and an output of any kind: files for the program, bytes in memory for
// the fuzz target and the tests (MergeBuffers). Both run the same reading, ordering and writing.
//
// Two ways to the same bytes. When every input is in time order, the inputs are read in
// bounded chunks and merged as streams (InOrderMerge), so memory stays bounded whatever their
// size. When one is not, that is found while streaming, and the inputs are read again, in runs
// of bounded size that are put in order each on its own and kept aside, and the runs are merged
// as streams (SortMerge): memory stays bounded on this way too.

// A double as an unsigned number in the same order (0 and -0 as one): keys of integers sort
// faster than keys of doubles and give the same order, for the sort and the streams alike.
inline std::uint64_t OrderBits(double v) {
    if (v == 0)
        v = 0;
    std::uint64_t bits = 0;
    std::memcpy(&bits, &v, sizeof bits);
    return bits >> 63 ? ~bits : bits | (std::uint64_t{1} << 63);
}

// Where an input's bytes come from.
class MergeSource {
  public:
    virtual ~MergeSource() = default;
    // Up to n bytes from offset into to: how many, 0 at the end, -1 on a failure.
    virtual long long ReadAt(std::uint64_t offset, char* to, std::size_t n) = 0;
    // The size when it was opened; reading may find more.
    virtual std::uint64_t Size() const = 0;
    // The samples of the whole input, piece by piece into sinks that make() gives, as
    // ReadLogFilePieces hands them; false where the input cannot be read.
    virtual bool ReadPieces(unsigned threads,
                            const std::function<std::unique_ptr<LogPieceSink>()>& make,
                            LogPieces& out) = 0;
};

// Where the new delta log goes, in order.
class MergeSink {
  public:
    virtual ~MergeSink() = default;
    virtual bool Write(std::string_view bytes) = 0;
    // Drops all that was written, to start over.
    virtual bool Restart() = 0;
    // Why a write or a restart failed.
    virtual std::string Error() const { return "cannot write the new delta log"; }
};

// Where the sort path keeps its sorted runs until they are merged: room for samples, written
// and read back by their place. Reserve and Write may be called from many threads at once.
class RunStore {
  public:
    virtual ~RunStore() = default;
    // Room for n samples; at: the place of the first.
    virtual bool Reserve(std::size_t n, std::uint64_t& at) = 0;
    virtual bool Write(std::uint64_t at, const minime* samples, std::size_t n) = 0;
    virtual bool Read(std::uint64_t at, minime* to, std::size_t n) = 0;
    virtual std::string Error() const = 0;
};

// One checked input: its name as given, and its source, or none where it cannot be opened.
struct MergeInput {
    std::string name;
    std::unique_ptr<MergeSource> source;
};

// Sizes of the work, for tests that want chunk and segment edges in small inputs.
struct MergeTuning {
    unsigned threads = 0;        // 0: one per core the process may run on, 1 for small inputs
    std::size_t chunkBytes = 0;  // 0: from the memory budget and the number of inputs
    std::size_t runSamples = 0;  // samples a sorted run of the sort path; 0: from the budget
    bool sortPathOnly = false;   // skip the streaming merge
    std::size_t mostRuns = 0;    // runs the sort path merges at once; 0: a default
};

// Which way a merge went, for tests and benchmarks.
enum class MergePath { None, Streamed, Sorted };

// Runs the merge of the inputs into sink: the header, then the merged lines. result.status
// is Merged when the sink holds the whole new delta log, NotLogs when no input read is a log
// (the sink then holds only the header, which the caller should not put in place), Unreadable
// at a bad line, WriteFailed when the sink refused bytes.
// runs: where the sort path keeps its runs; none: in memory.
MergeResult RunMerge(std::vector<MergeInput>& inputs, char decimalSeparator, MergeSink& sink,
                     const MergeTuning& tuning = {}, MergePath* path = nullptr,
                     RunStore* runs = nullptr);

// True when the first line of a file that starts with these bytes is the logs' header.
// complete: the bytes are the whole file.
bool StartsWithHeaderLine(std::string_view firstBytes, bool complete);
