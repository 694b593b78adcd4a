/*
 * Hands back the list of entries it was built with, as a new copy on each call; built without a
 * list, it is empty.
 */
#pragma once

#include <utility>
#include <vector>

#include "platform/Environment.h"

// The entries a test gives.
class FixedEnvironment final : public Environment {
  public:
    FixedEnvironment() = default;
    explicit FixedEnvironment(std::vector<EnvironmentEntry> entries)
        : entries_(std::move(entries)) {}
    std::vector<EnvironmentEntry> Entries() const override { return entries_; }

  private:
    std::vector<EnvironmentEntry> entries_;
};
