/*
 * Reads, writes, lists, imports and exports registry-style values by working on one root key's
 * tree at a time. Readers have the store fill a local RegKey and search that copy, so results are
 * copied out before the tree goes away. Writers pass Update a callback that edits the tree in
 * place and returns whether there is a change to keep. Numbers, texts and raw value bytes are
 * converted by small helpers shared between both directions, so the byte layout used when writing
 * has to match the one used when reading.
 */
#include "support/Registry.h"

#include <cmath>
#include <optional>

#include "logs/FileFunc.h"
#include "logs/NumberText.h"
#include "platform/Regedit4.h"
#include "platform/TextSearch.h"

namespace {

// The registry's result check: success, "not found" and "no more items" pass. The text of any
// other failure is dropped; no caller of the store expects one.
bool Passes(const StoreResult& result) {
    // Because "not found" passes, a reader goes on to search the root as Read left it, and the
    // path lookup that follows decides whether there is anything to return.
    return result.code == ERROR_SUCCESS || result.code == ERROR_FILE_NOT_FOUND ||
           result.code == ERROR_NO_MORE_ITEMS;
}

// Gives the class for keys that SetValue creates. An unknown type yields an empty class instead of
// an error, since SetValue creates the path before it refuses the type.
std::string_view ClassNameOf(std::int32_t type) {
    switch (type) {
        case REG_SZ:
            return "REG_SZ";
        case REG_EXPAND_SZ:
            return "REG_EXPAND_SZ";
        case REG_BINARY:
            return "REG_BINARY";
        case REG_DWORD:
            return "REG_DWORD";
        case REG_MULTI_SZ:
            return "REG_MULTI_SZ";
        default:
            return "";
    }
}

// The text of a value's bytes without the last one (for a string, its terminating NUL).
std::string TextOf(const std::string& data) {
    return data.empty() ? std::string() : data.substr(0, data.size() - 1);
}

// Needs four bytes at least, which both callers check first. The lowest byte is stored first, so
// the loop starts at data[3]: 00 00 00 80 builds up to 0x80000000, which is above the signed limit
// and returns as the double 2147483648.
RegVariant DwordOf(const std::string& data) {
    std::uint32_t n = 0;
    for (int i = 3; i >= 0; --i)
        n = (n << 8) | static_cast<unsigned char>(data[i]);
    if (n > 0x7FFFFFFFu)
        return static_cast<double>(n);
    return static_cast<std::int32_t>(n);
}

// Nothing counts as 0. A text goes through ParseLogNumber, and when that gives no number the empty
// result makes SetValue report the value as out of range.
std::optional<double> NumberOf(const RegVariant& value) {
    struct Visitor {
        std::optional<double> operator()(std::monostate) const { return 0.0; }
        std::optional<double> operator()(std::int16_t v) const { return v; }
        std::optional<double> operator()(std::int32_t v) const { return v; }
        std::optional<double> operator()(double v) const { return v; }
        std::optional<double> operator()(const std::string& v) const { return ParseLogNumber(v); }
    };
    return std::visit(Visitor{}, value);
}

// The full name of the key at path, with the names as they are stored.
std::string FullNameOf(const RegKey& root, std::string_view path) {
    std::string name = root.Name;
    const RegKey* at = &root;
    // A path that does not split leaves just the root's name, and a missing part ends the walk
    // with the name built so far. SaveToFile has already found the key by then, so it gets the
    // complete name.
    for (std::string_view part : SplitKeyPath(path).value_or(std::vector<std::string_view>{})) {
        at = at->FindSubKey(part);
        if (!at)
            break;
        name += "\\" + at->Name;
    }
    return name;
}

// Copies the values of a key first, then descends into its subkeys, creating each under the same
// name and class. Nothing is deleted here, so keys and values absent from the source stay in the
// target.
void Merge(RegKey& into, const RegKey& from) {
    for (const RegValue& v : from.Values())
        into.SetValue(v.Name, v.Type, v.Data);
    for (const RegKey& sub : from.SubKeys())
        Merge(*into.CreatePath(sub.Name, sub.Class), sub);
}

// Carries the result out of the Update callback in SetValue, where it is turned into an exception
// or passed over.
enum class WriteOutcome { Stored, Failed, UnsupportedType, OutOfRange };

}  // namespace

std::string VariantText(const RegVariant& value, char decimalSeparator) {
    struct Visitor {
        char separator;
        std::string operator()(std::monostate) const { return {}; }
        std::string operator()(std::int16_t v) const { return std::to_string(v); }
        std::string operator()(std::int32_t v) const { return std::to_string(v); }
        std::string operator()(double v) const { return FormatGeneral(v, separator); }
        std::string operator()(const std::string& v) const { return v; }
    };
    return std::visit(Visitor{decimalSeparator}, value);
}

RegistryError::RegistryError(std::int32_t number, std::string_view description)
    : std::runtime_error(std::string(description)), number_(number) {}

RegVariant Registry::Value(std::uint32_t Root, std::string_view RegPath, std::string_view ValueName,
                           std::int32_t /*SaveAs*/, const RegVariant& Default) const {
    const auto rootName = RootKeyName(Root);
    if (!rootName)
        return Default;
    RegKey root;
    if (!Passes(store_.Read(*rootName, root)))
        return Default;
    const RegKey* key = root.FindPath(RegPath);
    if (!key)
        return Default;
    const RegValue* value = key->FindValue(ValueName);
    if (!value)
        return Default;
    switch (value->Type) {
        case REG_SZ:
        case REG_BINARY:
        case REG_MULTI_SZ:
            return TextOf(value->Data);
        case REG_EXPAND_SZ:
            return Expand(TextOf(value->Data));
        case REG_DWORD:
            // A value of another size cannot be read into four bytes.
            if (value->Data.size() != 4)
                return Default;
            return DwordOf(value->Data);
        default:
            return Default;
    }
}

void Registry::SetValue(std::uint32_t Root, std::string_view RegPath, std::string_view ValueName,
                        std::int32_t SaveAs, const RegVariant& /*Default*/,
                        const RegVariant& newValue) {
    // Has to come before the callback, so that a key created for type 0 gets the class "REG_SZ"
    // and the switch finds a type it writes.
    if (SaveAs == 0)
        SaveAs = REG_SZ;
    const auto rootName = RootKeyName(Root);
    if (!rootName)
        return;

    // Stays Failed when the path cannot be made or the value name is not valid; SetValue then
    // returns without raising anything.
    WriteOutcome outcome = WriteOutcome::Failed;
    store_.Update(*rootName, [&](RegKey& root) {
        bool created = false;
        // The path is made before type, name and number are checked. The refusing branches
        // therefore return created, not false, so that a new key is still reported as a change.
        RegKey* key = root.CreatePath(RegPath, ClassNameOf(SaveAs), &created);
        if (!key)
            return false;
        switch (SaveAs) {
            case REG_SZ:
            case REG_EXPAND_SZ:
            case REG_BINARY:
            case REG_MULTI_SZ: {
                if (!IsValidValueName(ValueName))
                    return created;
                std::string data = VariantText(newValue, decimalSeparator_);
                // All four types get this extra byte, binary included, because TextOf cuts one
                // byte off when reading: "ab" is stored as 61 62 00 and reads back as "ab".
                data.push_back('\0');
                key->SetValue(ValueName, static_cast<std::uint32_t>(SaveAs), std::move(data));
                outcome = WriteOutcome::Stored;
                return true;
            }
            case REG_DWORD: {
                // 4294967296 would wrap to 0, and a fraction may round up to it: both are out
                // of range like any other number that does not fit.
                const std::optional<double> v = NumberOf(newValue);
                const double rounded = v ? RoundHalfEven(*v) : 0;
                // The sign is tested before rounding, so -0.4 is refused although it would round
                // to 0. At the top the rounded number counts: 4294967295.4 is stored as
                // 4294967295, while 4294967295.5 rounds to 4294967296 and is refused. NaN needs
                // its own test because it compares false with everything.
                if (!v || std::isnan(*v) || *v < 0 || rounded > 4294967295.0) {
                    outcome = WriteOutcome::OutOfRange;
                    return created;
                }
                if (!IsValidValueName(ValueName))
                    return created;
                const auto n = static_cast<std::uint32_t>(rounded);
                std::string data(4, '\0');
                // Lowest byte first, the order DwordOf expects: 513 is 0x201 and becomes 01 02 00
                // 00.
                for (int i = 0; i < 4; ++i)
                    data[i] = static_cast<char>((n >> (8 * i)) & 0xFF);
                key->SetValue(ValueName, REG_DWORD, std::move(data));
                outcome = WriteOutcome::Stored;
                return true;
            }
            default:
                outcome = WriteOutcome::UnsupportedType;
                return created;
        }
    });
    // Thrown only after Update has returned; an exception from inside the callback would keep its
    // return value, and with it the news of a created key, from reaching Update.
    if (outcome == WriteOutcome::UnsupportedType)
        throw RegistryError(1, kRegistryError1);
    if (outcome == WriteOutcome::OutOfRange)
        throw RegistryError(2, kRegistryError2);
}

bool Registry::IsThere(std::uint32_t Root, std::string_view RegPath,
                       std::string_view ValueName) const {
    const auto rootName = RootKeyName(Root);
    if (!rootName)
        return false;
    RegKey root;
    if (!Passes(store_.Read(*rootName, root)))
        return false;
    const RegKey* key = root.FindPath(RegPath);
    if (!key)
        return false;
    // An empty name ends the check at the key, so a value whose own name is empty cannot be asked
    // for here; ValueType does look it up.
    return ValueName.empty() || key->FindValue(ValueName) != nullptr;
}

bool Registry::DeleteKey(std::uint32_t Root, std::string_view RegPath) {
    const auto rootName = RootKeyName(Root);
    const auto names = SplitKeyPath(RegPath);
    // The root itself cannot be deleted.
    if (!rootName || !names || names->empty())
        return true;
    store_.Update(*rootName, [&](RegKey& root) {
        // Cuts the last name and, if there is more than one, the separator before it.
        // "Software\App" has 12 characters, and 12 - 3 - 1 leaves "Software"; a lone "App" leaves
        // the empty path, which stands for the root.
        const std::string_view parentPath =
            RegPath.substr(0, RegPath.size() - names->back().size() - (names->size() > 1));
        RegKey* parent = root.FindPath(parentPath);
        const RegKey* key = parent ? parent->FindSubKey(names->back()) : nullptr;
        // A key that still has subkeys is refused, as the registry refuses it.
        if (!key || !key->SubKeys().empty())
            return false;
        return parent->DeleteSubKey(names->back());
    });
    return true;
}

bool Registry::DeleteValue(std::uint32_t Root, std::string_view RegPath,
                           std::string_view ValueName) {
    if (ValueName.empty())
        return false;
    if (const auto rootName = RootKeyName(Root)) {
        store_.Update(*rootName, [&](RegKey& root) {
            RegKey* key = root.FindPath(RegPath);
            // The null test comes first, so a missing key reports no change.
            return key && key->DeleteValue(ValueName);
        });
    }
    return true;
}

// Lists direct subkeys only. An unknown root, a missing key and a key without subkeys all give the
// same empty list.
std::vector<std::string> Registry::SubKeys(std::uint32_t Root, std::string_view RegPath) const {
    std::vector<std::string> names;
    const auto rootName = RootKeyName(Root);
    RegKey root;
    if (!rootName || !Passes(store_.Read(*rootName, root)))
        return names;
    if (const RegKey* key = root.FindPath(RegPath))
        for (const RegKey& sub : key->SubKeys())
            names.push_back(sub.Name);
    return names;
}

std::vector<RegValueRow> Registry::SubValues(std::uint32_t Root, std::string_view RegPath) const {
    std::vector<RegValueRow> rows;
    const auto rootName = RootKeyName(Root);
    RegKey root;
    if (!rootName || !Passes(store_.Read(*rootName, root)))
        return rows;
    const RegKey* key = root.FindPath(RegPath);
    if (!key)
        return rows;
    for (const RegValue& v : key->Values()) {
        RegValueRow row{v.Name, static_cast<std::int32_t>(v.Type), {}};
        // A REG_DWORD of another size is not dropped but falls through to the text branch, so its
        // row holds the raw bytes.
        if (v.Type == REG_DWORD && v.Data.size() == 4) {
            row.Data = DwordOf(v.Data);
        } else {
            std::string text = v.Data;
            // Unlike TextOf, this removes the last byte only if it is NUL, and just one of them.
            // The bytes 41 42 appear as "AB" here, while Value returns "A". REG_EXPAND_SZ texts
            // are listed with their %NAME% parts unexpanded.
            if (!text.empty() && text.back() == '\0')
                text.pop_back();
            row.Data = std::move(text);
        }
        rows.push_back(std::move(row));
    }
    return rows;
}

std::int32_t Registry::ValueType(std::uint32_t Root, std::string_view RegPath,
                                 std::string_view ValueName) const {
    const auto rootName = RootKeyName(Root);
    RegKey root;
    if (!rootName || !Passes(store_.Read(*rootName, root)))
        return 0;
    const RegKey* key = root.FindPath(RegPath);
    const RegValue* value = key ? key->FindValue(ValueName) : nullptr;
    // 0 is also the code of REG_NONE, so a value stored with that type looks the same as a missing
    // one.
    return value ? static_cast<std::int32_t>(value->Type) : 0;
}

bool Registry::SaveToFile(std::uint32_t Root, std::string_view RegPath,
                          const std::string& SaveTo) const {
    if (SaveTo.empty())
        return false;
    const auto rootName = RootKeyName(Root);
    RegKey root;
    if (!rootName || !Passes(store_.Read(*rootName, root)))
        return false;
    const RegKey* key = root.FindPath(RegPath);
    if (!key)
        return false;
    // The file is touched only once the key has been found, so a wrong path leaves an existing
    // file as it was.
    return ReplaceFileContent(SaveTo, FormatRegedit4(*key, FullNameOf(root, RegPath)));
}

bool Registry::LoadFromFile(const std::string& filename) {
    std::string text;
    if (!ReadFileBytes(filename, text))
        return false;
    const Regedit4Document doc = ParseRegedit4(text);
    // Checked before the first Update, so a refused document changes nothing in the store.
    if (!doc.accepted)
        return false;
    bool stored = true;
    for (const RegKey& from : doc.roots) {
        // Each root is its own update: when one fails, the roots before it stay merged and the
        // later ones are still tried.
        const StoreResult result = store_.Update(from.Name, [&](RegKey& root) {
            Merge(root, from);
            return true;
        });
        // Stricter than Passes: only ERROR_SUCCESS counts, and one failure makes the final answer
        // false.
        stored = stored && result.code == ERROR_SUCCESS;
    }
    return stored;
}

std::string Registry::Expand(std::string text) const {
    for (const EnvironmentEntry& entry : environment_.Entries()) {
        // A variable with an empty value is skipped, so its %NAME% stays in the text instead of
        // vanishing.
        if (entry.Name.empty() || entry.Value.empty())
            continue;
        const std::string needle = "%" + entry.Name + "%";
        std::size_t at = 0;
        while ((at = FindNoCase(text, needle, at)) != std::string::npos) {
            text.replace(at, needle.size(), entry.Value);
            // Resumes behind the inserted value, otherwise a value containing its own %NAME% would
            // be replaced without end. With DIR as C:\win, "%DIR%\x" has its first 5 characters
            // replaced by 6 and the search goes on at 6. The next entry starts again at 0, so it
            // can still expand names brought in by earlier values, and the order of the entries
            // matters.
            at += entry.Value.size();
        }
    }
    return text;
}
