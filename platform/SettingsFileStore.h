#pragma once

#include <string>

#include "platform/SettingsStore.h"

// The settings store on disk: each root key in one REGEDIT4 file named after it
// ("HKEY_CURRENT_USER.reg") in one folder. Reads take the file as it is; an update locks the
// root's lock file beside it, reads, changes and replaces the file atomically, so two
// processes writing at once lose nothing and a reader never sees half a file. A file that
// cannot be read whole gives what can be read; the update that replaces it keeps the old bytes
// beside it as "<root>.reg.bad".
class SettingsFileStore final : public SettingsStore {
  public:
    explicit SettingsFileStore(std::string folder) : folder_(std::move(folder)) {}

    // $XDG_CONFIG_HOME/Kordaxi, or ~/.config/Kordaxi when that is not set.
    static std::string DefaultFolder();

    std::string FileOf(std::string_view rootName) const;

    StoreResult Read(std::string_view rootName, RegKey& root) const override;
    StoreResult Update(std::string_view rootName,
                       const std::function<bool(RegKey&)>& change) override;

  private:
    std::string folder_;
};
