#pragma once

#include "support/CommandLine.h"

// Kordaxi's options, for the parser and for --help.
CommandLineSpec KordaxiCommandLine();
