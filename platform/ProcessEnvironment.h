#pragma once

#include "platform/Environment.h"

// The environment of this process, read afresh on every call, in Windows-1251 (characters the
// code page lacks become "?").
class ProcessEnvironment final : public Environment {
  public:
    std::vector<EnvironmentEntry> Entries() const override;
};
