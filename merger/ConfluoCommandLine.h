#pragma once

#include "support/CommandLine.h"

// Confluo's options, for the parser and for --help.
CommandLineSpec ConfluoCommandLine();
