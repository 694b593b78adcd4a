#pragma once

#include <gtest/gtest.h>

#include <string_view>

// Whether a text the programs show or print (UTF-8) is Russian: no two Latin words in a row
// once the names are taken out. Names are URLs, paths and file names, option names ("--x",
// "-o"), what stands in quotes or brackets of a name ("host", [ADDR:]PORT), words in capitals
// (FILE, KORDAXI_HOST, HTTP), the contestants' names, the products' names (Prometheus,
// OpenMetrics, ...), and the texts the programs keep from their first version ("Time out").
// A failure names the Latin run found.
::testing::AssertionResult IsRussian(std::string_view text);

// The same for every line of a program's output; an empty output passes.
::testing::AssertionResult IsRussianLines(std::string_view lines);
