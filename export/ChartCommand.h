#pragma once

#include "support/CommandLine.h"

// `Confluo --chart FILE.log --png OUT.png [--time] [--hour-width N] [--size WxH]
// [--at oldest|newest]`: the chart window's picture of the log, drawn with no display (the
// offscreen platform, whatever the environment says) and written to OUT.png whole. 0 when
// written (a partly readable log is drawn as far as it reads, told on standard error), 1 when
// the log cannot be read or OUT.png cannot be written (nothing written then), 2 for a wrong
// call.
int RunChartCommand(const CommandLineSpec& spec, const ParsedCommandLine& parsed, int argc,
                    char** argv);
