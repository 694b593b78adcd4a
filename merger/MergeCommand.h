#pragma once

#include <string>
#include <vector>

#include "support/CommandLine.h"

struct MergeResult;

// `Confluo --merge FILE...`: the window's merge of the named logs (relative to the working
// folder, or with a path) into the working folder's delta log, with no display. Unlike the
// window it refuses a file it cannot read, so a script never gets a partial merge. Prints the
// window's message and the counts; 0 when the new delta log is in place, 1 when the merge
// failed and the delta log is unchanged, 2 for a call without files (told with SPEC's usage).
int RunMergeCommand(const CommandLineSpec& spec, const std::vector<std::string>& files, int argc,
                    char** argv);

// On standard error, one line for each file that had lines the merge passed over, as every
// reader of logs does (not of seven fields), with their count: the merge and the export agree
// on what they leave out, and neither leaves it out without a word.
void TellPassedOver(const MergeResult& result);
