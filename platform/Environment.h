#pragma once

#include <string>
#include <vector>

// The environment of the process, as NAME=value entries in Windows-1251.
struct EnvironmentEntry {
    std::string Name;
    std::string Value;
};

class Environment {
  public:
    virtual ~Environment() = default;
    // The entries as they are at the moment of the call.
    virtual std::vector<EnvironmentEntry> Entries() const = 0;
};
