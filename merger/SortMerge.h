#pragma once

#include <vector>

#include "merger/MergeParts.h"

namespace merging {

// The merge with the inputs in any order: each input read in runs of bounded size, each run put
// in order on its own and kept in the store, then the runs merged as streams.
void SortMerge(std::vector<MergeInput>& inputs, char decimalSeparator, MergeSink& sink,
               const MergeTuning& tuning, unsigned threads, RunStore& store, MergeResult& result,
               std::vector<Kind>& kinds);

}  // namespace merging
