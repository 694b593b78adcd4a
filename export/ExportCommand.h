#pragma once

#include "support/CommandLine.h"

// `Confluo --export csv|openmetrics FILE... [-o OUT]`: the samples a merge of the named logs
// keeps, in its order, as CSV or OpenMetrics on standard output or in OUT (replaced whole).
// No log is written. 0 when all is out, 1 when a file or a line cannot be read or OUT cannot
// be written (OUT then untouched and nothing on standard output), 2 for a wrong call.
int RunExportCommand(const CommandLineSpec& spec, const ParsedCommandLine& parsed);
