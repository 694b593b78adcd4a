/*
 * Keeps a tree of named keys and values and finds, adds, sorts and removes them by path or name,
 * folding case byte by byte. A path is split and checked as a whole first, then walked one key at
 * a time through FindSubKey. The lists own the items, while a RegNameIndex beside each list holds
 * positions in it, so a list that grows, shrinks or is reordered must have its index brought up to
 * date before the next lookup. CreatePathUnsorted leaves out the ordering that CreatePath searches
 * by, so SortSubKeys has to run before CreatePath is used on the same tree.
 */
#include "platform/RegKey.h"

#include <algorithm>
#include <array>
#include <utility>

#include "platform/TextSearch.h"

namespace {

// RootKeyName hands out views of these literals, which stay good for the whole run.
constexpr std::array<std::pair<std::uint32_t, std::string_view>, 7> kRoots{{
    {HKEY_CLASSES_ROOT, "HKEY_CLASSES_ROOT"},
    {HKEY_CURRENT_USER, "HKEY_CURRENT_USER"},
    {HKEY_LOCAL_MACHINE, "HKEY_LOCAL_MACHINE"},
    {HKEY_USERS, "HKEY_USERS"},
    {HKEY_PERFORMANCE_DATA, "HKEY_PERFORMANCE_DATA"},
    {HKEY_CURRENT_CONFIG, "HKEY_CURRENT_CONFIG"},
    {HKEY_DYN_DATA, "HKEY_DYN_DATA"},
}};

// The case folding of the searches, copied here once: names are folded byte by byte on every
// lookup, and a call into the other unit for each byte costs more than the lookup itself.
const std::array<unsigned char, 256> kFold = [] {
    std::array<unsigned char, 256> t{};
    // The counter is an int because an unsigned char would wrap from 255 to 0 and the loop would
    // not end.
    for (int i = 0; i < 256; ++i)
        t[i] = FoldCase1251(static_cast<unsigned char>(i));
    return t;
}();

unsigned char Fold(char c) {
    // The cast matters where char is signed: the Cyrillic letters of Windows-1251 lie above 127
    // and would give a negative index.
    return kFold[static_cast<unsigned char>(c)];
}

// Negative, zero or positive as a sorts before, with or after b, without regard to case.
int CompareNames(std::string_view a, std::string_view b) {
    // Bytes are compared over the shared length; if they agree there, the shorter name sorts
    // first, so "Run" comes before "RunOnce".
    const std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) {
        const int x = Fold(a[i]);
        const int y = Fold(b[i]);
        if (x != y)
            return x - y;
    }
    if (a.size() == b.size())
        return 0;
    return a.size() < b.size() ? -1 : 1;
}

// One body for the const and the plain FindPath: Key is deduced as const RegKey or RegKey, and
// FindSubKey follows suit.
template <typename Key>
Key* FindIn(Key& key, std::string_view path) {
    const auto names = SplitKeyPath(path);
    if (!names)
        return nullptr;
    Key* at = &key;
    for (std::string_view name : *names) {
        at = at->FindSubKey(name);
        if (!at)
            return nullptr;
    }
    return at;
}

}  // namespace

bool SameRegName(std::string_view a, std::string_view b) {
    // Folding maps one byte to one byte, so names of different length cannot be equal and the
    // cheap size test goes first.
    return a.size() == b.size() && CompareNames(a, b) == 0;
}

bool IsValidKeyName(std::string_view name) {
    if (name.empty())
        return false;
    for (char c : name)
        if (c == '\\' || c == '\r' || c == '\n' || c == '\0')
            return false;
    return true;
}

bool IsValidValueName(std::string_view name) {
    for (char c : name)
        if (c == '\r' || c == '\n' || c == '\0')
            return false;
    return true;
}

// The names are views into path, so its text must outlive them. For "a\b" the first "\" is at 1,
// giving "a"; the search goes on from 2 and finds no other, so "b" is the last. A leading,
// trailing or doubled "\" gives an empty name, which fails the whole path.
std::optional<std::vector<std::string_view>> SplitKeyPath(std::string_view path) {
    std::vector<std::string_view> names;
    if (path.empty())
        return names;
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = path.find('\\', start);
        const std::string_view name =
            path.substr(start, end == path.npos ? path.npos : end - start);
        if (!IsValidKeyName(name))
            return std::nullopt;
        // Tested before the name is added, so 512 names pass and the 513th fails.
        if (names.size() == kMostKeyLevels)
            return std::nullopt;
        names.push_back(name);
        if (end == path.npos)
            break;
        start = end + 1;
    }
    return names;
}

std::optional<std::string_view> RootKeyName(std::uint32_t root) {
    for (const auto& [handle, name] : kRoots)
        if (handle == root)
            return name;
    return std::nullopt;
}

std::optional<std::uint32_t> RootKeyHandle(std::string_view name) {
    // Full names alone are in the table, so a short form such as HKLM gives nullopt.
    for (const auto& [handle, rootName] : kRoots)
        if (SameRegName(rootName, name))
            return handle;
    return std::nullopt;
}

RegKey* RegKey::FindPath(std::string_view path) {
    return FindIn(*this, path);
}

const RegKey* RegKey::FindPath(std::string_view path) const {
    return FindIn(*this, path);
}

std::uint32_t RegNameIndex::Hash(std::string_view name) {
    // FNV-1a on the folded bytes, so names that differ in case alone meet in one slot.
    std::uint64_t h = 14695981039346656037ull;
    for (char c : name) {
        h ^= Fold(c);
        h *= 1099511628211ull;
    }
    // Mixes the upper half into the lower, since the table takes its slot from the low bits.
    return static_cast<std::uint32_t>(h ^ (h >> 32));
}

void RegNameIndex::Grow(std::size_t count) {
    // Kept at most half full, so a search ends after a step or two.
    std::size_t size = slots_.empty() ? 16 : slots_.size();
    // Doubling from 16 keeps the size a power of two, which the masks in Place and Find need. Nine
    // items need 18 slots and get 32; the 17th needs 34 and brings 64.
    while (size < 2 * count)
        size *= 2;
    if (size == slots_.size())
        return;
    std::vector<Slot> old(size);
    // After the swap slots_ is the new empty table, and the stored hashes let the old entries be
    // placed again without their names.
    old.swap(slots_);
    for (const Slot& slot : old)
        if (slot.position != 0)
            Place(slot.hash, slot.position - 1);
}

// Takes the first empty slot from the hash on, wrapping at the end. The table must have an empty
// slot, which Grow sees to, or the loop would not stop. It does not look for duplicates; callers
// add a name only after a lookup has missed.
void RegNameIndex::Place(std::uint32_t hash, std::size_t position) {
    const std::size_t mask = slots_.size() - 1;
    std::size_t at = hash & mask;
    while (slots_[at].position != 0)
        at = (at + 1) & mask;
    slots_[at] = Slot{static_cast<std::uint32_t>(position + 1), hash};
}

RegKey* RegKey::CreatePath(std::string_view path, std::string_view className, bool* created) {
    return CreatePathIn(path, className, true, created);
}

RegKey* RegKey::CreatePathUnsorted(std::string_view path, std::string_view className) {
    return CreatePathIn(path, className, false, nullptr);
}

RegKey* RegKey::CreatePathIn(std::string_view path, std::string_view className, bool sorted,
                             bool* created) {
    if (created)
        *created = false;
    // The whole path is checked before anything is made, so an invalid one leaves no half-built
    // branch.
    const auto names = SplitKeyPath(path);
    if (!names)
        return nullptr;
    RegKey* at = this;
    bool made = false;
    for (std::string_view name : *names) {
        RegKey* sub = at->FindSubKey(name);
        // Overwritten at each level, so what remains tells of the last key; for the empty path it
        // stays false.
        made = sub == nullptr;
        if (made) {
            auto& subs = at->subKeys_;
            // Keys mostly come in order (the files are written so): those go at the end.
            if (!sorted || subs.empty() || CompareNames(subs.back().Name, name) < 0) {
                subs.emplace_back(std::string(name), std::string(className));
                // The item must already be in the list, as Append reads its name to hash it.
                at->subKeyIndex_.Append(
                    [&subs](std::size_t i) -> std::string_view { return subs[i].Name; });
                sub = &subs.back();
            } else {
                // The binary search needs the siblings in order, and the insertion moves those
                // behind the new key up by one, so the whole index is rebuilt.
                auto it = std::lower_bound(subs.begin(), subs.end(), name,
                                           [](const RegKey& k, std::string_view n) {
                                               return CompareNames(k.Name, n) < 0;
                                           });
                it = subs.insert(it, RegKey(std::string(name), std::string(className)));
                const std::size_t position = static_cast<std::size_t>(it - subs.begin());
                at->ReindexSubKeys();
                sub = &subs[position];
            }
        }
        at = sub;
    }
    if (created)
        *created = made;
    return at;
}

void RegKey::SortSubKeys() {
    // Without recursion: a file may nest keys as deep as the registry allows.
    std::vector<RegKey*> pending{this};
    while (!pending.empty()) {
        RegKey* key = pending.back();
        pending.pop_back();
        auto& subs = key->subKeys_;
        if (!std::is_sorted(subs.begin(), subs.end(), [](const RegKey& a, const RegKey& b) {
                return CompareNames(a.Name, b.Name) < 0;
            })) {
            std::stable_sort(subs.begin(), subs.end(), [](const RegKey& a, const RegKey& b) {
                return CompareNames(a.Name, b.Name) < 0;
            });
            key->ReindexSubKeys();
        }
        // Pointers to the subkeys are taken after the sort, since sorting moves the keys within
        // their list.
        for (RegKey& sub : subs)
            pending.push_back(&sub);
    }
}

void RegKey::ReindexSubKeys() {
    subKeyIndex_.Rebuild(subKeys_.size(),
                         [this](std::size_t i) -> std::string_view { return subKeys_[i].Name; });
}

RegKey* RegKey::FindSubKey(std::string_view name) {
    const std::size_t at = subKeyIndex_.Find(
        name, [this](std::size_t i) -> std::string_view { return subKeys_[i].Name; });
    return at == RegNameIndex::npos ? nullptr : &subKeys_[at];
}

const RegKey* RegKey::FindSubKey(std::string_view name) const {
    // The other overload changes nothing, so casting const away is harmless here.
    return const_cast<RegKey*>(this)->FindSubKey(name);
}

bool RegKey::DeleteSubKey(std::string_view name) {
    const RegKey* sub = FindSubKey(name);
    if (!sub)
        return false;
    // The pointer's distance from the start of the list is its position. The keys after it move
    // down by one, which makes their indexed positions stale.
    subKeys_.erase(subKeys_.begin() + (sub - subKeys_.data()));
    ReindexSubKeys();
    return true;
}

RegValue* RegKey::FindValue(std::string_view name) {
    const std::size_t at = valueIndex_.Find(
        name, [this](std::size_t i) -> std::string_view { return values_[i].Name; });
    return at == RegNameIndex::npos ? nullptr : &values_[at];
}

const RegValue* RegKey::FindValue(std::string_view name) const {
    return const_cast<RegKey*>(this)->FindValue(name);
}

void RegKey::SetValue(std::string_view name, std::uint32_t type, std::string data) {
    if (RegValue* v = FindValue(name)) {
        // Name and position stay as they were, so the index needs no change and the name keeps its
        // first spelling.
        v->Type = type;
        v->Data = std::move(data);
        return;
    }
    values_.push_back(RegValue{std::string(name), type, std::move(data)});
    valueIndex_.Append([this](std::size_t i) -> std::string_view { return values_[i].Name; });
}

bool RegKey::DeleteValue(std::string_view name) {
    const RegValue* v = FindValue(name);
    if (!v)
        return false;
    values_.erase(values_.begin() + (v - values_.data()));
    valueIndex_.Rebuild(values_.size(),
                        [this](std::size_t i) -> std::string_view { return values_[i].Name; });
    return true;
}
