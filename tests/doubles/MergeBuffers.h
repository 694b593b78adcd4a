#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "merger/MergeEngine.h"

// The merge on bytes in memory; an input without bytes stands for a file that cannot be read.
struct MergeBufferInput {
    std::string name;
    bool readable = true;
    std::string_view bytes;
};
MergeResult MergeBuffers(const std::vector<MergeBufferInput>& inputs, char decimalSeparator,
                         std::string& deltaLog, const MergeTuning& tuning = {},
                         MergePath* path = nullptr);
