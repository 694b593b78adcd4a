#pragma once

#include <cstddef>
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

// Positions in a list of named items by name without regard to case, so a key with a million
// values finds one at once: an open-addressed table of positions, hashed on the case-folded
// name, the names themselves staying in the list. A short list is searched as it is, and costs
// no table.
class RegNameIndex {
  public:
    // The position of the item named so, or npos; nameAt(i) gives the name of item i.
    template <class NameAt>
    std::size_t Find(std::string_view name, NameAt&& nameAt) const;
    // The list grew by one item at its end, whose name is not there yet.
    template <class NameAt>
    void Append(NameAt&& nameAt);
    // Indexes items 0 to count - 1 afresh, after the list was reordered or an item removed.
    template <class NameAt>
    void Rebuild(std::size_t count, NameAt&& nameAt);

    static constexpr std::size_t npos = static_cast<std::size_t>(-1);

  private:
    static constexpr std::size_t kScanned = 8;  // lists up to this long have no table
    struct Slot {
        std::uint32_t position = 0;  // the item's position + 1; 0 for an empty slot
        std::uint32_t hash = 0;      // of its name, to grow the table without the names
    };
    static std::uint32_t Hash(std::string_view name);
    void Grow(std::size_t count);
    void Place(std::uint32_t hash, std::size_t position);

    std::vector<Slot> slots_;
    std::size_t count_ = 0;
};

class RegKey {
  public:
    RegKey() = default;
    RegKey(std::string name, std::string className)
        : Name(std::move(name)), Class(std::move(className)) {}

    std::string Name;
    std::string Class;

    const std::vector<RegValue>& Values() const { return values_; }  // in the order first set
    const std::vector<RegKey>& SubKeys() const { return subKeys_; }  // by name, without case

    // A path of subkey names joined by "\"; the empty path is this key. nullptr when a key on
    // the path is missing or the path is not a valid one.
    RegKey* FindPath(std::string_view path);
    const RegKey* FindPath(std::string_view path) const;

    // Opens the path, creating every missing key on it with the given class. nullptr for a
    // path that is not valid. created (when given) tells whether the last key was made here.
    // A pointer into the tree stays good until a key is added to or removed from its parent.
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

    // For reading a whole file: CreatePath that adds new keys after their siblings in the
    // order they come, leaving the subkeys out of order until SortSubKeys is called on the
    // tree. Sorting once at the end keeps a file whose keys are in no order linear to read.
    RegKey* CreatePathUnsorted(std::string_view path, std::string_view className);
    // Puts the subkeys of this key and of every key below it in order by name.
    void SortSubKeys();

  private:
    RegKey* CreatePathIn(std::string_view path, std::string_view className, bool sorted,
                         bool* created);
    void ReindexSubKeys();

    std::vector<RegValue> values_;
    std::vector<RegKey> subKeys_;
    RegNameIndex valueIndex_;
    RegNameIndex subKeyIndex_;
};

bool SameRegName(std::string_view a, std::string_view b);

// How deep the registry nests keys below a root.
inline constexpr std::size_t kMostKeyLevels = 512;

template <class NameAt>
std::size_t RegNameIndex::Find(std::string_view name, NameAt&& nameAt) const {
    if (slots_.empty()) {
        for (std::size_t i = 0; i < count_; ++i)
            if (SameRegName(nameAt(i), name))
                return i;
        return npos;
    }
    const std::uint32_t hash = Hash(name);
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t at = hash & mask;; at = (at + 1) & mask) {
        const Slot& slot = slots_[at];
        if (slot.position == 0)
            return npos;
        if (slot.hash == hash && SameRegName(nameAt(slot.position - 1), name))
            return slot.position - 1;
    }
}

template <class NameAt>
void RegNameIndex::Append(NameAt&& nameAt) {
    if (slots_.empty() && count_ + 1 > kScanned) {
        Rebuild(count_ + 1, nameAt);
        return;
    }
    if (!slots_.empty()) {
        Grow(count_ + 1);
        Place(Hash(nameAt(count_)), count_);
    }
    ++count_;
}

template <class NameAt>
void RegNameIndex::Rebuild(std::size_t count, NameAt&& nameAt) {
    slots_.clear();
    count_ = count;
    if (count <= kScanned) {
        slots_.shrink_to_fit();
        return;
    }
    Grow(count);
    for (std::size_t i = 0; i < count; ++i)
        Place(Hash(nameAt(i)), i);
}

// A key name is not empty and holds no "\" and none of CR, LF and NUL, which would break a
// line of the text file.
bool IsValidKeyName(std::string_view name);
// Value names may be empty (the default value) but hold no CR, LF or NUL.
bool IsValidValueName(std::string_view name);

// The names of a "\"-separated path; the empty path gives no names. nullopt when a name is
// empty or not valid, or for more names than the registry nests keys deep (512).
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
