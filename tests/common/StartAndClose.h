#pragma once

#include <chrono>
#include <string>
#include <vector>

struct CloseOutcome {
    bool ended = false;  // ended within the bound after the close signal
    int exitCode = -1;   // when it exited
    int killedBy = 0;    // when a signal ended it instead
    std::string output;  // what it wrote on stdout and stderr
};

// Starts a program of this system as a user would, on the offscreen platform, in workFolder,
// with its own home, configuration and runtime folders under scratch and an xdg-open that opens
// nothing first on PATH; then asks it to close with SIGTERM and waits at most bound.
// The child starts with SIGTERM blocked: the signal sent right after the start waits until the
// program has its handler in place, instead of killing it before its window is up.
// extraEnvironment holds NAME=VALUE entries that win over everything else.
CloseOutcome StartAndClose(const std::string& program, const std::string& workFolder,
                           const std::string& scratch,
                           const std::vector<std::string>& extraEnvironment = {},
                           std::chrono::milliseconds bound = std::chrono::seconds(60));
