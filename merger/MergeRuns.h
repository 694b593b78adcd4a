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

// Merges runs given in reading order, in segments of time: streamed, as the runs' chunks come,
// each segment ending at the earliest moment up to which every run still coming has been
// read; otherwise at the moments `cuts` gives.
RunOutcome MergeRuns(std::vector<ChunkSource*> sources, TaskPool& pool, MergeSink& sink,
                     char decimalSeparator, const std::vector<Moment>& cuts, bool streamed);

}  // namespace merging
