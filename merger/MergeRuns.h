#pragma once

#include <cstddef>
#include <vector>

#include "merger/MergeParts.h"
#include "merger/TaskPool.h"

namespace merging {

struct RunOutcome {
    Stop stop = Stop::None;
    std::size_t written = 0;
};

// Merges runs given in reading order, in segments of time, as the runs' chunks come: each
// segment ends at the earliest moment up to which every run still coming has been read.
// boundTies: a moment with more samples than a run may hold at once stops the merge
// (Stop::LongTie), for runs read from the inputs, which the sort path can take instead.
RunOutcome MergeRuns(std::vector<ChunkSource*> sources, TaskPool& pool, MergeSink& sink,
                     char decimalSeparator, bool boundTies);

}  // namespace merging
