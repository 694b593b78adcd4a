// A settings file's text through the parser: whatever it reads must come back the same when
// written out and read again, every value and subkey must be found by its name in any case,
// and nothing it is given may crash it.
#include <cstdint>
#include <string>

#include "fuzz/FuzzSupport.h"
#include "platform/Regedit4.h"

namespace {

void CheckSameKey(const RegKey& a, const RegKey& b) {
    FUZZ_CHECK(a.Name == b.Name);
    FUZZ_CHECK(a.Values().size() == b.Values().size());
    for (std::size_t i = 0; i < a.Values().size() && i < b.Values().size(); ++i) {
        FUZZ_CHECK(a.Values()[i].Name == b.Values()[i].Name);
        FUZZ_CHECK(a.Values()[i].Type == b.Values()[i].Type);
        FUZZ_CHECK(a.Values()[i].Data == b.Values()[i].Data);
    }
    FUZZ_CHECK(a.SubKeys().size() == b.SubKeys().size());
    for (std::size_t i = 0; i < a.SubKeys().size() && i < b.SubKeys().size(); ++i)
        CheckSameKey(a.SubKeys()[i], b.SubKeys()[i]);
}

std::string UpperAscii(std::string name) {
    for (char& c : name)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return name;
}

// The index finds each entry itself, under its own name and under the name upper-cased.
void CheckFound(const RegKey& key) {
    for (const RegValue& v : key.Values()) {
        FUZZ_CHECK(key.FindValue(v.Name) == &v);
        FUZZ_CHECK(key.FindValue(UpperAscii(v.Name)) == &v);
    }
    for (const RegKey& sub : key.SubKeys()) {
        FUZZ_CHECK(key.FindSubKey(sub.Name) == &sub);
        FUZZ_CHECK(key.FindSubKey(UpperAscii(sub.Name)) == &sub);
        CheckFound(sub);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const Regedit4Document first = ParseRegedit4(AsText(data, size));
    if (!first.accepted)
        return 0;
    for (const RegKey& root : first.roots) {
        CheckFound(root);
        const std::string text = FormatRegedit4(root, root.Name);
        const Regedit4Document again = ParseRegedit4(text);
        FUZZ_CHECK(again.accepted);
        FUZZ_CHECK(again.skippedLines == 0);
        FUZZ_CHECK(again.roots.size() == 1);
        if (again.roots.size() == 1)
            CheckSameKey(root, again.roots[0]);
    }
    return 0;
}
