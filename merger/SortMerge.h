#pragma once

#include <vector>

#include "merger/MergeParts.h"

namespace merging {

// The merge with every input read whole: each piece put in order on its own, then the pieces
// merged as runs.
void SortMerge(std::vector<MergeInput>& inputs, char decimalSeparator, MergeSink& sink,
               const MergeTuning& tuning, unsigned threads, MergeResult& result,
               std::vector<Kind>& kinds);

}  // namespace merging
