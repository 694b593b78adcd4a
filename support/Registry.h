#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/Environment.h"
#include "platform/RegKey.h"
#include "platform/SettingsStore.h"

// What a value reads as, or what the caller hands in: nothing, a 16-bit or 32-bit integer, a
// double or a text (Windows-1251).
using RegVariant = std::variant<std::monostate, std::int16_t, std::int32_t, double, std::string>;

// The variant as text: integers in decimal, doubles in the general form with the given
// decimal separator, nothing as the empty text.
std::string VariantText(const RegVariant& value, char decimalSeparator);

inline constexpr std::string_view kRegistryErrorSource = "RegistryClass";
inline constexpr std::string_view kRegistryError1 =
    "Sorry! Win98 doesn't support this (i guess), and since i got one, you have to write this "
    "code by yourself!";
inline constexpr std::string_view kRegistryError2 = "The value must be from 0 to 4294967296";

// Raised by writing a value: 1 for a type the store does not write, 2 for a REG_DWORD out of
// range.
class RegistryError : public std::runtime_error {
  public:
    RegistryError(std::int32_t number, std::string_view description);
    std::int32_t Number() const { return number_; }
    std::string Description() const { return what(); }
    std::string Source() const { return std::string(kRegistryErrorSource); }

  private:
    std::int32_t number_;
};

struct RegValueRow {
    std::string Name;
    std::int32_t Type = 0;
    RegVariant Data;  // a REG_DWORD as its unsigned number, anything else as text
};

// A wrapper over the settings store with the registry's rules. It keeps nothing between calls:
// every operation reads the store afresh, and every change is one read-and-replace of the root.
// Texts are Windows-1251. Key paths are "\"-separated and relative to the root.
class Registry {
  public:
    // environment: for expanding %NAME% in REG_EXPAND_SZ values; decimalSeparator: for
    // writing a double as text.
    Registry(SettingsStore& store, const Environment& environment, char decimalSeparator)
        : store_(store), environment_(environment), decimalSeparator_(decimalSeparator) {}

    // Never fails and never creates anything: Default comes back unchanged when there is
    // nothing to read. REG_SZ, REG_BINARY and REG_MULTI_SZ read as the text of their bytes
    // without the last one, REG_EXPAND_SZ so with the environment's %NAME% expanded, REG_DWORD
    // as its unsigned value (a 32-bit integer up to 2147483647, a double above). SaveAs is
    // ignored.
    RegVariant Value(std::uint32_t Root, std::string_view RegPath, std::string_view ValueName,
                     std::int32_t SaveAs, const RegVariant& Default) const;

    // Stores newValue as the type SaveAs (0: REG_SZ), creating the key path when it is
    // missing; a key created here gets the type's name as its class. Raises RegistryError 1
    // for a type other than the five it writes and 2 for a REG_DWORD outside 0 to 4294967295,
    // in both cases after the key path was made, storing nothing. Default is ignored. Other
    // failures of the store are passed over: nothing is stored.
    void SetValue(std::uint32_t Root, std::string_view RegPath, std::string_view ValueName,
                  std::int32_t SaveAs, const RegVariant& Default, const RegVariant& newValue);

    // The key exists and, when a value name is given (not empty), so does that value.
    bool IsThere(std::uint32_t Root, std::string_view RegPath,
                 std::string_view ValueName = {}) const;
    // Deletes the key when it has no subkeys. Always true.
    bool DeleteKey(std::uint32_t Root, std::string_view RegPath);
    // False for an empty value name; otherwise the value is gone afterwards and the answer is
    // true.
    bool DeleteValue(std::uint32_t Root, std::string_view RegPath, std::string_view ValueName);
    // The names of the key's subkeys; none when the key does not open.
    std::vector<std::string> SubKeys(std::uint32_t Root, std::string_view RegPath) const;
    // One row per value of the key; none when the key does not open.
    std::vector<RegValueRow> SubValues(std::uint32_t Root, std::string_view RegPath) const;
    // The value's type code; 0 when the key or the value is missing.
    std::int32_t ValueType(std::uint32_t Root, std::string_view RegPath,
                           std::string_view ValueName) const;

    // Writes the key and its subkeys to a REGEDIT4 file, replacing it whole. False for an
    // empty file name, a key that does not open or a file that cannot be written.
    bool SaveToFile(std::uint32_t Root, std::string_view RegPath, const std::string& SaveTo) const;
    // Reads a REGEDIT4 file into the store: every key line creates its key, every value line
    // below it sets its value. False when the file is missing, does not start with "REGEDIT4"
    // or could not be stored.
    bool LoadFromFile(const std::string& filename);

  private:
    std::string Expand(std::string text) const;

    SettingsStore& store_;
    const Environment& environment_;
    char decimalSeparator_;
};
