#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "platform/RegKey.h"

// Result codes of the settings store, by the numbers the registry functions use.
inline constexpr std::int32_t ERROR_SUCCESS = 0;
inline constexpr std::int32_t ERROR_FILE_NOT_FOUND = 2;
inline constexpr std::int32_t ERROR_ACCESS_DENIED = 5;
inline constexpr std::int32_t ERROR_INVALID_HANDLE = 6;
inline constexpr std::int32_t ERROR_INVALID_PARAMETER = 87;
inline constexpr std::int32_t ERROR_BAD_PATHNAME = 161;
inline constexpr std::int32_t ERROR_NO_MORE_ITEMS = 259;
inline constexpr std::int32_t ERROR_REGISTRY_IO_FAILED = 1016;

struct StoreResult {
    std::int32_t code = ERROR_SUCCESS;
    std::string text;  // what went wrong, for a code other than ERROR_SUCCESS
};

// Where the root keys live. Each root is read and written whole; every call reads it afresh,
// so what another process stored in the meantime is seen.
class SettingsStore {
  public:
    virtual ~SettingsStore() = default;

    // The root as stored now, Name set to rootName; a root never written is an empty key.
    virtual StoreResult Read(std::string_view rootName, RegKey& root) const = 0;

    // Reads the root afresh and hands it to change; when change returns true the root is
    // stored whole. No other Update of the same root, in this process or another, comes in
    // between, so concurrent writers lose nothing.
    virtual StoreResult Update(std::string_view rootName,
                               const std::function<bool(RegKey&)>& change) = 0;
};
