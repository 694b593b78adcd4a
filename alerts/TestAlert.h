#pragma once

#include "support/CommandLine.h"

// `Kordaxi --test-alert`: one test alert through every channel that is set (the stored settings
// with the command line's in their place; the desktop when a session bus runs), then the end:
// 0 when each delivered it, 1 with each failure named on standard error (and when none is
// set). Needs no display.
int RunTestAlert(int argc, char** argv, const ParsedCommandLine& parsed);
