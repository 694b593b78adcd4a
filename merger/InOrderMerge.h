#pragma once

#include <vector>

#include "merger/MergeParts.h"

namespace merging {

// The merge of inputs each in time order, read in bounded chunks and merged as streams.
// Stop::None when it wrote the whole delta log, WriteFailed when the sink refused bytes; any
// other stop leaves the merge to SortMerge from the start.
Stop MergeInOrder(std::vector<MergeInput>& inputs, char decimalSeparator, MergeSink& sink,
                  const MergeTuning& tuning, unsigned threads, MergeResult& result,
                  std::vector<Kind>& kinds);

}  // namespace merging
