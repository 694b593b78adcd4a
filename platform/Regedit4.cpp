/*
 * Turns a key tree into REGEDIT4 text and back. FormatRegedit4 writes a key before its subkeys and
 * picks for each value a short form where that loses no byte, hex otherwise. ParseRegedit4 goes
 * line by line: a key line sets the current key, and the class and value lines after it fill that
 * key. Lines it cannot read are counted in skippedLines and do not end the reading. Subkeys are
 * added in file order and sorted once at the end.
 */
#include "platform/Regedit4.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <optional>

#include "support/TextTrim.h"

namespace {

constexpr std::string_view kHeader = "REGEDIT4";
constexpr std::string_view kClassComment = ";Class=";
constexpr std::string_view kEol = "\r\n";
constexpr std::size_t kLineWidth = 80;

// ---- writing ----

void AppendQuoted(std::string& out, std::string_view text) {
    // Backslash and quote are the two characters escaped: C:\a is written "C:\\a", and TakeQuoted
    // takes the character after a backslash as it is.
    out.push_back('"');
    for (char c : text) {
        if (c == '\\' || c == '"')
            out.push_back('\\');
        out.push_back(c);
    }
    out.push_back('"');
}

bool IsPlainString(std::string_view data) {
    // "text" holds one terminating NUL and nothing that would end the line or the string early.
    if (data.empty() || data.back() != '\0')
        return false;
    // The length 3 is given because the set begins with a NUL, which would end it as a C string.
    // Text without its own NUL, such as the two bytes ab, does not get this far and goes out as
    // hex(1).
    return data.substr(0, data.size() - 1).find_first_of(std::string_view("\0\r\n", 3)) ==
           data.npos;
}

// Writes the bytes as comma-separated pairs of digits. With a short prefix a continuation line
// takes 25 bytes: 2 + 25 * 3 = 77, and 3 more plus the "\" would make 81. The last byte has no
// comma, so it still fits as a 26th: 77 + 2 + 1 = 80.
void AppendHex(std::string& out, std::string_view prefix, std::string_view data) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string line(prefix);
    for (std::size_t i = 0; i < data.size(); ++i) {
        const auto byte = static_cast<unsigned char>(data[i]);
        char piece[3] = {kDigits[byte >> 4], kDigits[byte & 15], ','};
        const std::size_t pieceSize = i + 1 < data.size() ? 3 : 2;
        // Room for the piece and the continuation mark.
        if (line.size() + pieceSize + 1 > kLineWidth && line.size() > prefix.size()) {
            // The line is not broken before its first byte, however long the name in the prefix.
            out += line;
            out += "\\";
            out += kEol;
            line = "  ";
        }
        line.append(piece, pieceSize);
    }
    out += line;
    out += kEol;
}

void AppendValue(std::string& out, const RegValue& value) {
    std::string name;
    if (value.Name.empty())
        name = "@=";
    else {
        AppendQuoted(name, value.Name);
        name += "=";
    }
    // The short forms are used only where reading them gives back the same bytes: a REG_SZ that is
    // not plain goes on to hex(1), a REG_DWORD not of four bytes to hex(4).
    if (value.Type == REG_SZ && IsPlainString(value.Data)) {
        out += name;
        AppendQuoted(out, std::string_view(value.Data).substr(0, value.Data.size() - 1));
        out += kEol;
    } else if (value.Type == REG_DWORD && value.Data.size() == 4) {
        std::uint32_t n = 0;
        // The data is little-endian, so the highest byte is taken first: 2a 00 00 00 gives 0x2a,
        // written as 0000002a.
        for (int i = 3; i >= 0; --i)
            n = (n << 8) | static_cast<unsigned char>(value.Data[i]);
        static constexpr char kDigits[] = "0123456789abcdef";
        char hex[8];
        for (int i = 7; i >= 0; --i, n >>= 4)
            hex[i] = kDigits[n & 15];
        out += name;
        out += "dword:";
        out.append(hex, 8);
        out += kEol;
    } else if (value.Type == REG_BINARY) {
        AppendHex(out, name + "hex:", value.Data);
    } else {
        char type[24];
        std::snprintf(type, sizeof type, "hex(%x):", static_cast<unsigned>(value.Type));
        AppendHex(out, name + type, value.Data);
    }
}

void AppendKey(std::string& out, const RegKey& key, const std::string& fullName) {
    out += kEol;
    out += "[";
    out += fullName;
    out += "]";
    out += kEol;
    if (!key.Class.empty()) {
        out += kClassComment;
        AppendQuoted(out, key.Class);
        out += kEol;
    }
    for (const RegValue& v : key.Values())
        AppendValue(out, v);
    // Depth first, so a parent's line stands before its subkeys' lines, which lets OpenKeyLine go
    // on from the key before.
    for (const RegKey& sub : key.SubKeys())
        AppendKey(out, sub, fullName + "\\" + sub.Name);
}

// ---- reading ----

// A line's end may keep the CR of a CR LF file.
std::string_view TrimLineEnd(std::string_view s) {
    return TrimRight(s, " \t\r");
}

// A quoted text at the start of s; s is left after the closing quote.
std::optional<std::string> TakeQuoted(std::string_view& s) {
    // A failure leaves s as it was; only a closing quote moves it on.
    if (s.empty() || s.front() != '"')
        return std::nullopt;
    std::string text;
    for (std::size_t i = 1; i < s.size(); ++i) {
        const char c = s[i];
        if (c == '"') {
            s.remove_prefix(i + 1);
            return text;
        }
        if (c == '\\') {
            if (++i == s.size())
                break;
            text.push_back(s[i]);
        } else {
            text.push_back(c);
        }
    }
    return std::nullopt;  // no closing quote: a cut line
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

std::optional<std::uint32_t> ParseHexNumber(std::string_view s, std::size_t minDigits,
                                            std::size_t maxDigits) {
    // The callers allow at most 8 digits, so the 32-bit number cannot overflow.
    if (s.size() < minDigits || s.size() > maxDigits)
        return std::nullopt;
    std::uint32_t n = 0;
    for (char c : s) {
        const int d = HexDigit(c);
        if (d < 0)
            return std::nullopt;
        n = (n << 4) | static_cast<std::uint32_t>(d);
    }
    return n;
}

// "xx,xx,...": every byte exactly two digits, so a cut line does not pass for a shorter value.
std::optional<std::string> ParseHexBytes(std::string_view s) {
    std::string bytes;
    s = TrimLineEnd(TrimLeft(s));
    // No bytes at all is a value of length zero, as AppendHex writes empty data. An empty token
    // after a comma is refused, since each token needs two digits.
    if (s.empty())
        return bytes;
    for (;;) {
        const std::size_t comma = s.find(',');
        const std::string_view token = TrimLineEnd(TrimLeft(s.substr(0, comma)));
        const auto byte = ParseHexNumber(token, 2, 2);
        if (!byte)
            return std::nullopt;
        bytes.push_back(static_cast<char>(*byte));
        if (comma == s.npos)
            return bytes;
        s.remove_prefix(comma + 1);
    }
}

// Takes the name, the "=" and the data off the front of line in turn; nullopt when one of them is
// malformed. The line must not be empty, since its first character is read at once.
std::optional<RegValue> ParseValueLine(std::string_view line) {
    RegValue value;
    if (line.front() == '@') {
        line.remove_prefix(1);
    } else {
        auto name = TakeQuoted(line);
        if (!name || !IsValidValueName(*name))
            return std::nullopt;
        value.Name = std::move(*name);
    }
    line = TrimLeft(line);
    if (line.empty() || line.front() != '=')
        return std::nullopt;
    line = TrimLineEnd(TrimLeft(line.substr(1)));

    if (!line.empty() && line.front() == '"') {
        auto text = TakeQuoted(line);
        if (!text || !TrimLeft(line).empty())
            return std::nullopt;
        value.Type = REG_SZ;
        value.Data = std::move(*text);
        // The NUL that AppendValue left off is put back, so Data holds the raw bytes again.
        value.Data.push_back('\0');
        return value;
    }
    if (line.starts_with("dword:")) {
        const auto n = ParseHexNumber(line.substr(6), 8, 8);
        if (!n)
            return std::nullopt;
        value.Type = REG_DWORD;
        for (int i = 0; i < 4; ++i)
            value.Data.push_back(static_cast<char>((*n >> (8 * i)) & 0xFF));
        return value;
    }
    if (line.starts_with("hex:")) {
        value.Type = REG_BINARY;
        line.remove_prefix(4);
    } else if (line.starts_with("hex(")) {
        const std::size_t close = line.find("):");
        if (close == line.npos)
            return std::nullopt;
        // The code may be one the short forms also cover, so a value written as hex(1) or hex(4)
        // comes back with its type.
        const auto type = ParseHexNumber(line.substr(4, close - 4), 1, 8);
        if (!type)
            return std::nullopt;
        value.Type = *type;
        line.remove_prefix(close + 2);
    } else {
        return std::nullopt;
    }
    auto bytes = ParseHexBytes(line);
    if (!bytes)
        return std::nullopt;
    value.Data = std::move(*bytes);
    return value;
}

bool IsHexValueLine(std::string_view line) {
    if (line.front() == '@')
        line.remove_prefix(1);
    else if (!TakeQuoted(line))
        return false;
    line = TrimLeft(line);
    return !line.empty() && line.front() == '=' && TrimLeft(line.substr(1)).starts_with("hex");
}

// The last key line that opened a key: its name as written, the key and how deep it lies.
struct OpenedKey {
    // A view into the text given to ParseRegedit4, good only as long as that text.
    std::string_view fullName;
    RegKey* key = nullptr;
    std::size_t depth = 0;
};

// Gives the key of the line, created where missing, or nullptr when the line cannot be read; last
// moves on only on success.
RegKey* OpenKeyLine(Regedit4Document& doc, std::string_view line, OpenedKey& last) {
    // "[ROOT\path]"; the last "]" closes it, since key names may hold one.
    const std::size_t close = line.rfind(']');
    if (close == line.npos || !TrimLeft(line.substr(close + 1)).empty())
        return nullptr;
    const std::string_view full = line.substr(1, close - 1);
    // A file names a key's parent before it, so a key line mostly goes on from the one before:
    // then only the rest of the path is walked, and a deep tree reads in time linear in its
    // text instead of in the square of its depth.
    if (last.key && full.starts_with(last.fullName)) {
        if (full.size() == last.fullName.size())
            return last.key;
        // The next character must be the separator: after a key ending in \A, one ending in \AB
        // shares the letters but is no subkey, and takes the full walk below.
        if (full[last.fullName.size()] == '\\') {
            const std::string_view rest = full.substr(last.fullName.size() + 1);
            // CreatePathUnsorted is given only the rest, so the limit for the whole path is kept
            // here: from depth 1, a rest of B\C adds 2 levels and gives 3.
            const auto levels =
                static_cast<std::size_t>(std::count(rest.begin(), rest.end(), '\\')) + 1;
            if (last.depth + levels > kMostKeyLevels)
                return nullptr;
            RegKey* key = last.key->CreatePathUnsorted(rest, "");
            if (key)
                last = OpenedKey{full, key, last.depth + levels};
            return key;
        }
    }
    const std::size_t slash = full.find('\\');
    const std::string_view rootName = full.substr(0, slash);
    const std::string_view path = slash == full.npos ? std::string_view() : full.substr(slash + 1);
    const auto handle = RootKeyHandle(rootName);
    if (!handle || (slash != full.npos && path.empty()))
        return nullptr;
    const std::string_view canonical = *RootKeyName(*handle);
    RegKey* root = nullptr;
    for (RegKey& r : doc.roots)
        if (r.Name == canonical)
            root = &r;
    if (!root) {
        // Checked before the root is added, so an unreadable path leaves no empty root behind.
        // Adding may also move the roots and outdate a last.key that points at one; last is set
        // anew below.
        if (!SplitKeyPath(path))
            return nullptr;
        doc.roots.emplace_back(std::string(canonical), std::string());
        root = &doc.roots.back();
    }
    RegKey* key = root->CreatePathUnsorted(path, "");
    if (key)
        last = OpenedKey{
            full, key,
            path.empty()
                ? 0
                : static_cast<std::size_t>(std::count(path.begin(), path.end(), '\\')) + 1};
    return key;
}

}  // namespace

// For ParseRegedit4 to open the keys again, fullName must begin with a root name that
// RootKeyHandle knows.
std::string FormatRegedit4(const RegKey& key, std::string_view fullName) {
    std::string out(kHeader);
    out += kEol;
    AppendKey(out, key, std::string(fullName));
    out += kEol;
    return out;
}

Regedit4Document ParseRegedit4(std::string_view text) {
    Regedit4Document doc;
    std::size_t pos = 0;
    auto nextLine = [&](std::string_view& line) {
        // A last line without a line feed is still given, while a line feed at the very end adds
        // no empty line.
        if (pos >= text.size())
            return false;
        const std::size_t end = text.find('\n', pos);
        line = text.substr(pos, end == text.npos ? text.npos : end - pos);
        pos = end == text.npos ? text.size() : end + 1;
        line = TrimLineEnd(line);
        return true;
    };

    std::string_view line;
    if (!nextLine(line) || line != kHeader)
        return doc;
    doc.accepted = true;

    RegKey* key = nullptr;  // none before the first key line and after an unreadable one
    OpenedKey lastKey;
    while (nextLine(line)) {
        line = TrimLeft(line);
        if (line.empty())
            continue;
        // Tested before the general ";" below, which would pass the class over as a comment.
        if (line.starts_with(kClassComment)) {
            std::string_view rest = line.substr(kClassComment.size());
            auto className = TakeQuoted(rest);
            if (key && className && TrimLeft(rest).empty())
                key->Class = std::move(*className);
            else
                ++doc.skippedLines;
            continue;
        }
        if (line.front() == ';')
            continue;
        if (line.front() == '[') {
            // An unreadable key line leaves key null, so the values after it are counted as
            // skipped instead of landing in the key before. lastKey is kept, and a later line may
            // still go on from it.
            key = OpenKeyLine(doc, line, lastKey);
            if (!key)
                ++doc.skippedLines;
            continue;
        }

        // A value line; hex data may go on over lines ending in "\".
        std::string joined;
        std::string_view valueLine = line;
        if (line.back() == '\\' && IsHexValueLine(line)) {
            joined.assign(line.substr(0, line.size() - 1));
            std::string_view more;
            bool open = true;
            while (open && nextLine(more)) {
                more = TrimLeft(more);
                open = !more.empty() && more.back() == '\\';
                joined.append(open ? more.substr(0, more.size() - 1) : more);
            }
            // The comma leaves an empty last token, which ParseHexBytes refuses, so the value
            // counts as one skipped line.
            if (open)
                joined += ",";  // the file ended inside the value: it cannot be read
            valueLine = joined;
        }
        auto value = ParseValueLine(valueLine);
        if (!value || !key) {
            ++doc.skippedLines;
            continue;
        }
        // A name given twice under a key keeps its first place and takes the later type and data.
        key->SetValue(value->Name, value->Type, std::move(value->Data));
    }
    // Done last, since sorting moves keys about and outdates the pointers in key and lastKey.
    for (RegKey& root : doc.roots)
        root.SortSubKeys();
    return doc;
}
