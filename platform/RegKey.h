#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// One key of the settings store with its values and subkeys, held whole in memory. Names are
// Windows-1251 text and compare without regard to case, as the registry compares them; they
// keep the case they were created with.

// Value types by their registry codes.
inline constexpr std::uint32_t REG_NONE = 0;
inline constexpr std::uint32_t REG_SZ = 1;
inline constexpr std::uint32_t REG_EXPAND_SZ = 2;
inline constexpr std::uint32_t REG_BINARY = 3;
inline constexpr std::uint32_t REG_DWORD = 4;
inline constexpr std::uint32_t REG_MULTI_SZ = 7;
inline constexpr std::uint32_t REG_QWORD = 11;

struct RegValue {
    std::string Name;  // empty: the key's default value
    std::uint32_t Type = REG_NONE;
    std::string Data;  // the raw bytes; a string's terminating NUL included
};

class RegKey {
  public:
    RegKey() = default;
    RegKey(std::string name, std::string className)
        : Name(std::move(name)), Class(std::move(className)) {}

    std::string Name;
    std::string Class;
    std::vector<RegValue> Values;  // in the order they were first set
    std::vector<RegKey> SubKeys;   // ordered by name, without regard to case

    // A path of subkey names joined by "\"; the empty path is this key. nullptr when a key on
    // the path is missing or the path is not a valid one.
    RegKey* FindPath(std::string_view path);
    const RegKey* FindPath(std::string_view path) const;

    // Opens the path, creating every missing key on it with the given class. nullptr for a
    // path that is not valid. created (when given) tells whether the last key was made here.
    RegKey* CreatePath(std::string_view path, std::string_view className, bool* created = nullptr);

    RegKey* FindSubKey(std::string_view name);
    const RegKey* FindSubKey(std::string_view name) const;
    // False when there is no such subkey.
    bool DeleteSubKey(std::string_view name);

    RegValue* FindValue(std::string_view name);
    const RegValue* FindValue(std::string_view name) const;
    // Replaces a value of the same name in place, or adds it at the end.
    void SetValue(std::string_view name, std::uint32_t type, std::string data);
    // False when there is no such value.
    bool DeleteValue(std::string_view name);
};

bool SameRegName(std::string_view a, std::string_view b);

// A key name is not empty and holds no "\" and none of CR, LF and NUL, which would break a
// line of the text file.
bool IsValidKeyName(std::string_view name);
// Value names may be empty (the default value) but hold no CR, LF or NUL.
bool IsValidValueName(std::string_view name);

// The names of a "\"-separated path; the empty path gives no names. nullopt when a name is
// empty or not valid.
std::optional<std::vector<std::string_view>> SplitKeyPath(std::string_view path);

// The predefined root keys: handle to full name and back.
std::optional<std::string_view> RootKeyName(std::uint32_t root);
std::optional<std::uint32_t> RootKeyHandle(std::string_view name);

inline constexpr std::uint32_t HKEY_CLASSES_ROOT = 0x80000000u;
inline constexpr std::uint32_t HKEY_CURRENT_USER = 0x80000001u;
inline constexpr std::uint32_t HKEY_LOCAL_MACHINE = 0x80000002u;
inline constexpr std::uint32_t HKEY_USERS = 0x80000003u;
inline constexpr std::uint32_t HKEY_PERFORMANCE_DATA = 0x80000004u;
inline constexpr std::uint32_t HKEY_CURRENT_CONFIG = 0x80000005u;
inline constexpr std::uint32_t HKEY_DYN_DATA = 0x80000006u;
