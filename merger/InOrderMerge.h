#pragma once

#include <vector>

#include "merger/MergeParts.h"

namespace merging {

// The streaming merge; Stop::None when it wrote the whole delta log.
Stop StreamMerge(std::vector<MergeInput>& inputs, char decimalSeparator, MergeSink& sink,
                 const MergeTuning& tuning, unsigned threads, MergeResult& result,
                 std::vector<Kind>& kinds);

}  // namespace merging
