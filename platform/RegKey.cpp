#include "platform/RegKey.h"

#include <algorithm>
#include <array>
#include <utility>

#include "poller/TextSearch.h"

namespace {

constexpr std::array<std::pair<std::uint32_t, std::string_view>, 7> kRoots{{
    {HKEY_CLASSES_ROOT, "HKEY_CLASSES_ROOT"},
    {HKEY_CURRENT_USER, "HKEY_CURRENT_USER"},
    {HKEY_LOCAL_MACHINE, "HKEY_LOCAL_MACHINE"},
    {HKEY_USERS, "HKEY_USERS"},
    {HKEY_PERFORMANCE_DATA, "HKEY_PERFORMANCE_DATA"},
    {HKEY_CURRENT_CONFIG, "HKEY_CURRENT_CONFIG"},
    {HKEY_DYN_DATA, "HKEY_DYN_DATA"},
}};

// Negative, zero or positive as a sorts before, with or after b, without regard to case.
int CompareNames(std::string_view a, std::string_view b) {
    const std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) {
        const int x = FoldCase1251(static_cast<unsigned char>(a[i]));
        const int y = FoldCase1251(static_cast<unsigned char>(b[i]));
        if (x != y)
            return x - y;
    }
    if (a.size() == b.size())
        return 0;
    return a.size() < b.size() ? -1 : 1;
}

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

template <typename Key>
auto FindSub(Key& key, std::string_view name) -> decltype(&key.SubKeys.front()) {
    auto it = std::lower_bound(
        key.SubKeys.begin(), key.SubKeys.end(), name,
        [](const RegKey& k, std::string_view n) { return CompareNames(k.Name, n) < 0; });
    if (it == key.SubKeys.end() || CompareNames(it->Name, name) != 0)
        return nullptr;
    return &*it;
}

template <typename Key>
auto FindVal(Key& key, std::string_view name) -> decltype(&key.Values.front()) {
    for (auto& v : key.Values)
        if (SameRegName(v.Name, name))
            return &v;
    return nullptr;
}

}  // namespace

bool SameRegName(std::string_view a, std::string_view b) {
    return a.size() == b.size() && CompareNames(a, b) == 0;
}

bool IsValidKeyName(std::string_view name) {
    return !name.empty() && name.find_first_of(std::string_view("\\\r\n\0", 4)) == name.npos;
}

bool IsValidValueName(std::string_view name) {
    return name.find_first_of(std::string_view("\r\n\0", 3)) == name.npos;
}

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

RegKey* RegKey::CreatePath(std::string_view path, std::string_view className, bool* created) {
    if (created)
        *created = false;
    const auto names = SplitKeyPath(path);
    if (!names)
        return nullptr;
    RegKey* at = this;
    bool made = false;
    for (std::string_view name : *names) {
        auto it = std::lower_bound(
            at->SubKeys.begin(), at->SubKeys.end(), name,
            [](const RegKey& k, std::string_view n) { return CompareNames(k.Name, n) < 0; });
        made = it == at->SubKeys.end() || CompareNames(it->Name, name) != 0;
        if (made)
            it = at->SubKeys.insert(it, RegKey(std::string(name), std::string(className)));
        at = &*it;
    }
    if (created)
        *created = made;
    return at;
}

RegKey* RegKey::FindSubKey(std::string_view name) {
    return FindSub(*this, name);
}

const RegKey* RegKey::FindSubKey(std::string_view name) const {
    return FindSub(*this, name);
}

bool RegKey::DeleteSubKey(std::string_view name) {
    const RegKey* sub = FindSubKey(name);
    if (!sub)
        return false;
    SubKeys.erase(SubKeys.begin() + (sub - SubKeys.data()));
    return true;
}

RegValue* RegKey::FindValue(std::string_view name) {
    return FindVal(*this, name);
}

const RegValue* RegKey::FindValue(std::string_view name) const {
    return FindVal(*this, name);
}

void RegKey::SetValue(std::string_view name, std::uint32_t type, std::string data) {
    if (RegValue* v = FindValue(name)) {
        v->Type = type;
        v->Data = std::move(data);
        return;
    }
    Values.push_back(RegValue{std::string(name), type, std::move(data)});
}

bool RegKey::DeleteValue(std::string_view name) {
    const RegValue* v = FindValue(name);
    if (!v)
        return false;
    Values.erase(Values.begin() + (v - Values.data()));
    return true;
}
