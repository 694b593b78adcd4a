#pragma once

#include <cstdio>
#include <memory>
#include <string>

#include "alerts/AlertCenter.h"
#include "alerts/AlertSettings.h"
#include "logs/cGMT.h"
#include "support/CommandLine.h"
#include "support/Registry.h"

// The alerts of a run without a window: the stored settings with the command line's options in
// their place, each refused value named on err, and, when any rule is on, the rules with their
// channels, every alert one line on out.
class HeadlessAlerts {
  public:
    HeadlessAlerts(const ParsedCommandLine& parsed, const Registry& registry, const cGMT& gmt,
                   char decimalSeparator, std::FILE* out = stdout, std::FILE* err = stderr,
                   AlertTiming timing = {});

    const AlertSettings& Settings() const { return settings_; }
    // None when every rule is off.
    AlertCenter* Center() const { return center_.get(); }
    // "; alerts: lead (hold 2), ...; to stdout, ..." for the start line; empty when none is on.
    std::string StartText() const;

  private:
    AlertSettings settings_;
    char separator_;
    std::unique_ptr<AlertCenter> center_;
};

// The command line with its options' values in Windows-1251, as the stored settings are.
ParsedCommandLine WithAnsiValues(const ParsedCommandLine& parsed);

// "Kordaxi: " and the line in UTF-8, flushed: the channel that always works.
void PrintAlertLine(std::FILE* out, const std::string& line);
