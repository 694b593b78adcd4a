/*
 * Checks the text form of registry trees in both directions: trees are formatted and compared with
 * exact text, or formatted, parsed and compared value by value. The rest feeds the parser
 * hand-written text and looks at whether the header was accepted, how many lines were skipped and
 * which roots came out. Damaged lines run through one parameterized test, so a new kind of damage
 * needs only a new table row. Pointers to keys and values point into the parsed document, which
 * therefore has to outlive them.
 */
#include "platform/Regedit4.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <ostream>
#include <string>
#include <vector>

namespace {

// Takes int so that values such as 0xff can be listed without a narrowing error; zero bytes are
// kept, where a C string would end at the first one.
std::string Bytes(std::initializer_list<int> bytes) {
    std::string s;
    for (int b : bytes)
        s.push_back(static_cast<char>(b));
    return s;
}

// Null when the root or the path is missing, so callers assert before they use the result.
const RegKey* Kordaxi(const Regedit4Document& doc) {
    for (const RegKey& root : doc.roots)
        if (root.Name == "HKEY_CURRENT_USER")
            return root.FindPath("Software\\Kordaxi");
    return nullptr;
}

TEST(Regedit4, WritesTheRegistryEditorsLayout) {
    RegKey root("HKEY_CURRENT_USER", "");
    // The class goes to the keys created on the way as well, so Software is expected with the same
    // Class line.
    RegKey* key = root.CreatePath("Software\\Kordaxi", "REG_DWORD");
    // Numbers are stored low byte first: 1e 00 00 00 is written as 0000001e.
    key->SetValue("timer", REG_DWORD, Bytes({0x1e, 0, 0, 0}));
    // String data includes its closing zero byte, which the quoted form leaves out.
    key->SetValue("host", REG_SZ, std::string("a\"b\\c") + '\0');
    key->SetValue("", REG_EXPAND_SZ, std::string("%X%") + '\0');

    EXPECT_EQ(FormatRegedit4(root, "HKEY_CURRENT_USER"),
              "REGEDIT4\r\n"
              "\r\n[HKEY_CURRENT_USER]\r\n"
              "\r\n[HKEY_CURRENT_USER\\Software]\r\n"
              ";Class=\"REG_DWORD\"\r\n"
              "\r\n[HKEY_CURRENT_USER\\Software\\Kordaxi]\r\n"
              ";Class=\"REG_DWORD\"\r\n"
              "\"timer\"=dword:0000001e\r\n"
              "\"host\"=\"a\\\"b\\\\c\"\r\n"
              "@=hex(2):25,58,25,00\r\n"
              "\r\n");
}

TEST(Regedit4, EveryTypeAndNameComesBackAsItWas) {
    std::string allBytes;
    for (int i = 0; i < 256; ++i)
        allBytes.push_back(static_cast<char>(i));
    RegKey root("HKEY_CURRENT_USER", "");
    RegKey* key = root.CreatePath("Software\\Kordaxi\\Ключ [1]", "REG_SZ");
    key->SetValue("timer", REG_DWORD, Bytes({0xff, 0xff, 0xff, 0xff}));
    key->SetValue("text", REG_SZ, std::string("Привет, \"мир\" \\ ;=[]") + '\0');
    // A lone zero byte is an empty string, a different thing from the value of no bytes at all
    // further down; both have to survive.
    key->SetValue("empty", REG_SZ, std::string(1, '\0'));
    key->SetValue("no nul", REG_SZ, "abc");                       // not a plain string
    key->SetValue("line", REG_SZ, std::string("a\r\nb") + '\0');  // would break the line
    key->SetValue("binary", REG_BINARY, allBytes);                // wraps over many lines
    key->SetValue("nothing", REG_BINARY, "");
    key->SetValue("multi", REG_MULTI_SZ, Bytes({'a', 0, 'b', 0, 0}));
    key->SetValue("qword", REG_QWORD, Bytes({1, 2, 3, 4, 5, 6, 7, 8}));
    // Two bytes cannot fill the eight digits of a dword line, yet the value must come back with
    // its odd length and its type.
    key->SetValue("short dword", REG_DWORD, Bytes({1, 2}));
    key->SetValue("quote\" and \\", REG_SZ, std::string("x") + '\0');
    root.CreatePath("Software\\Empty", "");

    const std::string text = FormatRegedit4(root, "HKEY_CURRENT_USER");
    for (std::size_t at = 0, end; (end = text.find("\r\n", at)) != std::string::npos; at = end + 2)
        EXPECT_LE(end - at, 80u) << text.substr(at, end - at);

    const Regedit4Document doc = ParseRegedit4(text);
    ASSERT_TRUE(doc.accepted);
    EXPECT_EQ(doc.skippedLines, 0u);
    ASSERT_EQ(doc.roots.size(), 1u);
    const RegKey* back = doc.roots[0].FindPath("Software\\Kordaxi\\Ключ [1]");
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->Class, "REG_SZ");
    // Asserted first because the loop indexes both lists alike; comparing by position also checks
    // that the order is kept.
    ASSERT_EQ(back->Values().size(), key->Values().size());
    for (std::size_t i = 0; i < key->Values().size(); ++i) {
        EXPECT_EQ(back->Values()[i].Name, key->Values()[i].Name);
        EXPECT_EQ(back->Values()[i].Type, key->Values()[i].Type) << key->Values()[i].Name;
        EXPECT_EQ(back->Values()[i].Data, key->Values()[i].Data) << key->Values()[i].Name;
    }
    EXPECT_NE(doc.roots[0].FindPath("software\\EMPTY"), nullptr);
}

TEST(Regedit4, ReadsWhatTheRegistryEditorWrites) {
    // Mixes forms that differ from the formatter's layout above: bare line feeds, spaces around a
    // value, an upper case digit and a short continued line.
    const Regedit4Document doc = ParseRegedit4(
        "REGEDIT4\n"
        "; a comment\n"
        "[HKEY_CURRENT_USER\\Software\\Kordaxi]\n"
        "  \"timer\" = dword:0000001E  \n"
        "\"data\"=hex:01,02,\\\n"
        "  03,04\n"
        "\"path\"=hex(2):25,00\n");
    ASSERT_TRUE(doc.accepted);
    EXPECT_EQ(doc.skippedLines, 0u);
    const RegKey* key = Kordaxi(doc);
    ASSERT_NE(key, nullptr);
    ASSERT_NE(key->FindValue("TIMER"), nullptr);
    EXPECT_EQ(key->FindValue("timer")->Data, Bytes({0x1e, 0, 0, 0}));
    EXPECT_EQ(key->FindValue("data")->Data, Bytes({1, 2, 3, 4}));
    EXPECT_EQ(key->FindValue("path")->Type, REG_EXPAND_SZ);
}

TEST(Regedit4, TextWithoutTheHeaderIsNotAccepted) {
    for (const char* text : {"", "REGEDIT5\r\n[HKEY_CURRENT_USER\\A]\r\n",
                             "Windows Registry Editor", "\r\nREGEDIT4\r\n"}) {
        const Regedit4Document doc = ParseRegedit4(text);
        EXPECT_FALSE(doc.accepted) << text;
        EXPECT_TRUE(doc.roots.empty()) << text;
    }
}

// A damaged line costs that line only; a cut value never passes for a shorter one, and the
// values under a damaged key line do not land in the key before it.
struct DamagedLine {
    const char* name;
    const char* line;
    // Lines the parser has to count; a value continued over two lines counts as one.
    std::size_t skipped;
};

// GoogleTest finds this by the argument type and shows the case name instead of the raw bytes of
// the struct.
void PrintTo(const DamagedLine& c, std::ostream* os) {
    *os << c.name;
}

class Regedit4Damaged : public ::testing::TestWithParam<DamagedLine> {};

TEST_P(Regedit4Damaged, CostsOnlyItself) {
    // The case goes at the end with no line break after it, so the last line also ends where the
    // text does.
    const std::string text = std::string(
                                 "REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\Software\\Kordaxi]\r\n"
                                 "\"before\"=dword:00000001\r\n") +
                             GetParam().line;
    const Regedit4Document doc = ParseRegedit4(text);
    ASSERT_TRUE(doc.accepted);
    EXPECT_EQ(doc.skippedLines, GetParam().skipped);
    const RegKey* key = Kordaxi(doc);
    ASSERT_NE(key, nullptr);
    EXPECT_NE(key->FindValue("before"), nullptr);
    // For the cases with a bad key line this is where a stray value would turn up, since that key
    // is the last good one.
    EXPECT_EQ(key->FindValue("timer"), nullptr);
}

// Seven or nine digits are refused like none at all, rather than padded or cut. The rows with 2
// count the key line and the orphaned value below it.
INSTANTIATE_TEST_SUITE_P(
    Lines, Regedit4Damaged,
    ::testing::Values(
        DamagedLine{"DwordCutInItsDigits", "\"timer\"=dword:0000001", 1},
        DamagedLine{"DwordTooLong", "\"timer\"=dword:0000001e0", 1},
        DamagedLine{"DwordEmpty", "\"timer\"=dword:", 1},
        DamagedLine{"DwordNotHex", "\"timer\"=dword:0000001g", 1},
        DamagedLine{"StringUnclosed", "\"timer\"=\"abc", 1},
        DamagedLine{"StringTrailer", "\"timer\"=\"abc\" x", 1},
        DamagedLine{"HexCutInAByte", "\"timer\"=hex:01,0", 1},
        DamagedLine{"HexCutAfterAComma", "\"timer\"=hex:01,", 1},
        DamagedLine{"HexEndsInsideAContinuation", "\"timer\"=hex:01,02,\\\r\n  03,\\", 1},
        DamagedLine{"HexTypeUnclosed", "\"timer\"=hex(:01", 1},
        DamagedLine{"UnknownType", "\"timer\"=word:1", 1}, DamagedLine{"NoData", "\"timer\"", 1},
        DamagedLine{"NameUnclosed", "\"tim", 1}, DamagedLine{"NameUnquoted", "timer=1", 1},
        DamagedLine{"KeyUnclosed",
                    "[HKEY_CURRENT_USER\\Software\\Kordaxi\r\n\"timer\"=dword:00000002", 2},
        DamagedLine{"KeyUnknownRoot", "[HKEY_NOWHERE\\Software]\r\n\"timer\"=dword:00000002", 2},
        DamagedLine{"KeyEmptyName", "[HKEY_CURRENT_USER\\\\Kordaxi]\r\n\"timer\"=dword:00000002",
                    2},
        DamagedLine{"KeyDeletion", "[-HKEY_CURRENT_USER\\Software]\r\n\"timer\"=dword:00000002", 2},
        DamagedLine{"ClassUnclosed", ";Class=\"REG_SZ", 1}));

TEST(Regedit4, ValuesBeforeTheFirstKeyAreSkipped) {
    const Regedit4Document doc = ParseRegedit4("REGEDIT4\r\n\"timer\"=dword:00000001\r\n");
    EXPECT_TRUE(doc.accepted);
    EXPECT_EQ(doc.skippedLines, 1u);
    EXPECT_TRUE(doc.roots.empty());
}

TEST(Regedit4, OneFileMayNameSeveralRoots) {
    const Regedit4Document doc =
        ParseRegedit4("REGEDIT4\r\n[HKEY_LOCAL_MACHINE\\A]\r\n[hkey_current_user\\B]\r\n");
    ASSERT_EQ(doc.roots.size(), 2u);
    EXPECT_EQ(doc.roots[0].Name, "HKEY_LOCAL_MACHINE");
    // Root names match in any case and come out in their standard upper case spelling.
    EXPECT_EQ(doc.roots[1].Name, "HKEY_CURRENT_USER");
    EXPECT_NE(doc.roots[1].FindPath("b"), nullptr);
}

}  // namespace

// Keys in any order and case are put in order by name once read: the tree, and the file
// written from it, are those of the same keys read in order. Many keys at one level and one
// key deep down take the same path as a few.
TEST(Regedit4, KeysInAnyOrderReadAsTheOrderedFile) {
    std::string ordered = "REGEDIT4\r\n";
    std::vector<std::string> names;
    for (int i = 0; i < 3000; ++i) {
        char name[16];
        // 7919 and 3000 share no factor, so i * 7919 % 3000 gives each number from 0 to 2999 once,
        // in scattered order: 0, 1919, 838 and so on.
        std::snprintf(name, sizeof name, "k%05d", i * 7919 % 3000);
        names.push_back(name);
    }
    std::string mixed = "REGEDIT4\r\n";
    for (std::size_t i = 0; i < names.size(); ++i) {
        std::string name = names[i];
        if (i % 2)
            name[0] = 'K';
        mixed += "[HKEY_CURRENT_USER\\S\\" + name + "]\r\n\"v\"=\"" + names[i] + "\"\r\n";
    }
    // Five digits with leading zeros make text order and number order the same.
    std::sort(names.begin(), names.end());
    for (const std::string& name : names)
        ordered += "[HKEY_CURRENT_USER\\S\\" + name + "]\r\n\"v\"=\"" + name + "\"\r\n";

    const Regedit4Document a = ParseRegedit4(mixed);
    const Regedit4Document b = ParseRegedit4(ordered);
    ASSERT_EQ(a.roots.size(), 1u);
    ASSERT_EQ(b.roots.size(), 1u);
    const RegKey* s = a.roots[0].FindPath("s");
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(s->SubKeys().size(), names.size());
    for (std::size_t i = 0; i < names.size(); ++i)
        EXPECT_TRUE(SameRegName(s->SubKeys()[i].Name, names[i])) << i;
    EXPECT_NE(s->FindSubKey("K01234"), nullptr);
    // Keys keep the case they were read with, so the upper case K of every second name is lowered
    // before the texts are compared.
    std::string lowered = FormatRegedit4(a.roots[0], "HKEY_CURRENT_USER");
    for (std::size_t at = lowered.find("\\K"); at != std::string::npos;
         at = lowered.find("\\K", at + 1))
        lowered[at + 1] = 'k';
    EXPECT_EQ(lowered, FormatRegedit4(b.roots[0], "HKEY_CURRENT_USER"));
}

// The registry nests keys 512 deep at most; a key line deeper than that is not read.
TEST(Regedit4, AKeyDeeperThanTheRegistryAllowsIsSkipped) {
    auto keyLine = [](int depth) {
        std::string line = "[HKEY_CURRENT_USER";
        for (int i = 0; i < depth; ++i)
            line += "\\k";
        return line + "]\r\n\"v\"=\"x\"\r\n";
    };
    // One key line at the limit and one just past it: the second is refused whole rather than cut
    // to 512 keys.
    const Regedit4Document deep = ParseRegedit4("REGEDIT4\r\n" + keyLine(512) + keyLine(513));
    EXPECT_EQ(deep.skippedLines, 2u);  // the key line and its value
    ASSERT_EQ(deep.roots.size(), 1u);
    const RegKey* at = &deep.roots[0];
    int depth = 0;
    while (!at->SubKeys().empty()) {
        at = &at->SubKeys()[0];
        ++depth;
    }
    EXPECT_EQ(depth, 512);
    EXPECT_NE(at->FindValue("v"), nullptr);
}
