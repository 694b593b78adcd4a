#pragma once

#include "merger/MergeParts.h"

namespace merging {

// Merges a segment's slices: by moment, a later run's group before an earlier one's at the same
// moment, a sample equal to the one before it dropped.
SegmentText MergeSegment(const Segment& segment, char decimalSeparator);

}  // namespace merging
