#pragma once

#include <map>
#include <string>

#include "platform/SettingsStore.h"

// A settings store that keeps its roots in memory, for tests of the windows that use one. It
// can be told to fail, as a store on a full or read-only disk does.
class MemorySettingsStore final : public SettingsStore {
  public:
    StoreResult Read(std::string_view rootName, RegKey& root) const override;
    StoreResult Update(std::string_view rootName,
                       const std::function<bool(RegKey&)>& change) override;

    // From now on every call fails with this code (ERROR_SUCCESS: works again).
    void FailWith(std::int32_t code) { failure_ = code; }
    // How many times a root was stored.
    int Writes() const { return writes_; }

  private:
    std::map<std::string, RegKey, std::less<>> roots_;
    std::int32_t failure_ = ERROR_SUCCESS;
    int writes_ = 0;
};
