#pragma once

#include <cstddef>
#include <string_view>

#include "logs/LogReader.h"

// The in-memory reading of a log in pieces, cut where the file reader cuts: the reference that
// the file reader's blocks and the merge's buffers are checked against. pieces: how many to
// cut it into; 0 for as many as its size is worth.
LogBlocks ReadLogBlocks(std::string_view text, unsigned threads, std::size_t pieces = 0);
