#include "support/Registry.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cmath>
#include <filesystem>
#include <functional>
#include <ostream>

#include "platform/ProcessEnvironment.h"
#include "platform/Regedit4.h"
#include "platform/SettingsFileStore.h"
#include "tests/common/TestFiles.h"
#include "tests/doubles/FixedEnvironment.h"
#include "tests/doubles/MemorySettingsStore.h"

namespace {

constexpr std::string_view kPath = "Software\\Kordaxi";

class RegistryTest : public ::testing::Test {
  protected:
    RegVariant Read(std::string_view name, const RegVariant& def = std::int16_t{10}) const {
        return registry.Value(HKEY_CURRENT_USER, kPath, name, REG_DWORD, def);
    }
    void Write(std::string_view name, std::int32_t type, const RegVariant& value) {
        registry.SetValue(HKEY_CURRENT_USER, kPath, name, type, std::int16_t{10000}, value);
    }
    // The store's file as another program left it.
    void Leave(std::string_view values) {
        const std::string file = store.FileOf("HKEY_CURRENT_USER");
        std::filesystem::create_directories(std::filesystem::path(file).parent_path());
        WriteFile(file, "REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\Software\\Kordaxi]\r\n" +
                            std::string(values) + "\r\n");
    }
    const RegKey* Key(std::string_view path = kPath) {
        root = RegKey();
        EXPECT_EQ(store.Read("HKEY_CURRENT_USER", root).code, ERROR_SUCCESS);
        return root.FindPath(path);
    }
    // The error a call raises; a number of 0 when it raises none.
    static RegistryError Raised(const std::function<void()>& call) {
        try {
            call();
        } catch (const RegistryError& e) {
            return e;
        }
        return RegistryError(0, "");
    }

    // The order of these members matters. They are built from the top down, the store from the
    // folder's path and the registry from the store and the environment, and destroyed in reverse,
    // so the folder outlives its users.
    TempDir dir;
    SettingsFileStore store{dir.file("Kordaxi")};
    FixedEnvironment environment{{{"TEMP", "C:\\Temp"}, {"Empty", ""}, {"", "nameless"}}};
    // The comma is the decimal separator used when a number is written as text.
    Registry registry{store, environment, ','};
    RegKey root;
};

TEST_F(RegistryTest, FirstStartReadsTheDefaultAndCreatesNothing) {
    const RegVariant value = Read("timer");
    // Stops here on a wrong type, since std::get would throw.
    ASSERT_TRUE(std::holds_alternative<std::int16_t>(value));
    EXPECT_EQ(std::get<std::int16_t>(value), 10);
    EXPECT_FALSE(registry.IsThere(HKEY_CURRENT_USER, kPath));
    // Neither the read nor the existence check may create the store's folder.
    EXPECT_FALSE(std::filesystem::exists(dir.file("Kordaxi")));
}

TEST_F(RegistryTest, TheIntervalComesBackAsA32BitInteger) {
    Write("timer", REG_DWORD, std::int32_t{30});
    EXPECT_EQ(Read("timer"), RegVariant{std::int32_t{30}});
    ASSERT_NE(Key(), nullptr);
    // The key's class takes the type name of the write that created it.
    EXPECT_EQ(Key()->Class, "REG_DWORD");  // the write made the key
    EXPECT_EQ(registry.ValueType(HKEY_CURRENT_USER, kPath, "timer"), REG_DWORD);

    // A later write of another type leaves the class of the key as it was made.
    Write("host", REG_SZ, std::string("example.org"));
    EXPECT_EQ(Key()->Class, "REG_DWORD");
}

// What is written as REG_DWORD, and what it reads back as.
struct DwordCase {
    const char* name;
    RegVariant written;
    RegVariant read;
};

void PrintTo(const DwordCase& c, std::ostream* os) {
    *os << c.name;
}

class RegistryDword : public RegistryTest, public ::testing::WithParamInterface<DwordCase> {};

// The stored type is unsigned, but the variant's integers are signed, so the result's type depends
// on its size and not on the type that was written: a 16-bit 65 and the text 25 both return as
// 32-bit integers.
TEST_P(RegistryDword, ReadsBackAsItsUnsignedValue) {
    Write("timer", REG_DWORD, GetParam().written);
    EXPECT_EQ(Read("timer"), GetParam().read);
}

INSTANTIATE_TEST_SUITE_P(
    Values, RegistryDword,
    ::testing::Values(DwordCase{"Zero", std::int32_t{0}, std::int32_t{0}},
                      DwordCase{"Short", std::int16_t{65}, std::int32_t{65}},
                      DwordCase{"LargestSigned", 2147483647.0, std::int32_t{2147483647}},
                      DwordCase{"SmallestAboveSigned", 2147483648.0, 2147483648.0},
                      DwordCase{"LargestUnsigned", 4294967295.0, 4294967295.0},
                      DwordCase{"HalfDown", 12.5, std::int32_t{12}},  // halves to the even one
                      DwordCase{"HalfUp", 13.5, std::int32_t{14}},
                      DwordCase{"NegativeZero", -0.0, std::int32_t{0}},
                      DwordCase{"Text", std::string("25"), std::int32_t{25}},
                      DwordCase{"Nothing", RegVariant{}, std::int32_t{0}}));

TEST_F(RegistryTest, AllOnesReadsAsADouble) {
    // The same bits would be -1 in a signed integer; the read gives 4294967295 instead.
    Leave("\"timer\"=dword:ffffffff");
    EXPECT_EQ(Read("timer"), RegVariant{4294967295.0});
}

// A value that cannot be stored as REG_DWORD, by sign, by size or because it is no number.
struct OutOfRange {
    const char* name;
    RegVariant value;
};

void PrintTo(const OutOfRange& c, std::ostream* os) {
    *os << c.name;
}

class RegistryOutOfRange : public RegistryTest, public ::testing::WithParamInterface<OutOfRange> {};

// Writing 30 first shows that a refusal leaves the old value in place. The sign counts before
// rounding: -0.25 is refused although it would round to 0. The upper end counts after it:
// 4294967295.5 lies halfway and goes to the even 4294967296, which is too large.
TEST_P(RegistryOutOfRange, RaisesError2AndStoresNothing) {
    Write("timer", REG_DWORD, std::int32_t{30});
    const RegistryError e = Raised([&] { Write("timer", REG_DWORD, GetParam().value); });
    EXPECT_EQ(e.Number(), 2);
    EXPECT_EQ(e.Description(), "The value must be from 0 to 4294967296");
    EXPECT_EQ(e.Source(), "RegistryClass");
    EXPECT_EQ(Read("timer"), RegVariant{std::int32_t{30}});
}

// 4294967296 is refused like every other number that does not fit, and so is a fraction that
// would round up to it.
INSTANTIATE_TEST_SUITE_P(
    Values, RegistryOutOfRange,
    ::testing::Values(OutOfRange{"MinusOne", std::int32_t{-1}},
                      OutOfRange{"NegativeFraction", -0.25}, OutOfRange{"TwoToThe32", 4294967296.0},
                      OutOfRange{"RoundsUpToTwoToThe32", 4294967295.5}, OutOfRange{"Huge", 1e300},
                      OutOfRange{"NotANumber", std::nan("")}, OutOfRange{"Infinity", INFINITY},
                      OutOfRange{"NoNumber", std::string("abc")}));

TEST_F(RegistryTest, AnOutOfRangeWriteStillMakesTheKey) {
    // The key is created before the value is checked, so a refused write leaves the key behind
    // without the value.
    EXPECT_EQ(Raised([&] { Write("timer", REG_DWORD, std::int32_t{-1}); }).Number(), 2);
    EXPECT_TRUE(registry.IsThere(HKEY_CURRENT_USER, kPath));
    EXPECT_FALSE(registry.IsThere(HKEY_CURRENT_USER, kPath, "timer"));
}

TEST_F(RegistryTest, AnUnsupportedTypeRaisesError1AfterMakingTheKey) {
    // The type is judged after the key is made, as the last checks show: the key exists but holds
    // no values.
    const RegistryError e = Raised([&] { Write("timer", REG_QWORD, std::int32_t{1}); });
    EXPECT_EQ(e.Number(), 1);
    EXPECT_EQ(e.Description(),
              "Sorry! Win98 doesn't support this (i guess), and since i got one, you have to "
              "write this code by yourself!");
    EXPECT_EQ(e.Source(), "RegistryClass");
    ASSERT_NE(Key(), nullptr);
    EXPECT_EQ(Key()->Class, "");
    EXPECT_TRUE(Key()->Values().empty());
}

TEST_F(RegistryTest, TextReadsAsText) {
    Leave("\"timer\"=\"25\"");
    // The read asks for REG_DWORD, yet the type found in the store decides what comes back.
    EXPECT_EQ(Read("timer"), RegVariant{std::string("25")});
}

TEST_F(RegistryTest, TypeZeroWritesText) {
    // The number becomes text with the registry's separator, so 12.5 is stored as "12,5".
    Write("timer", 0, 12.5);
    EXPECT_EQ(registry.ValueType(HKEY_CURRENT_USER, kPath, "timer"), REG_SZ);
    EXPECT_EQ(Read("timer"), RegVariant{std::string("12,5")});  // the given separator
    ASSERT_NE(Key(), nullptr);
    // The stored data ends with a NUL, five bytes for "12,5", and reading takes it off again.
    EXPECT_EQ(Key()->FindValue("timer")->Data, std::string("12,5") + '\0');
}

// Values of every type as the store holds them, and what they read as.
struct ReadCase {
    const char* name;
    const char* line;
    RegVariant read;
};

void PrintTo(const ReadCase& c, std::ostream* os) {
    *os << c.name;
}

class RegistryRead : public RegistryTest, public ::testing::WithParamInterface<ReadCase> {};

// Text-like types lose their last byte on reading, which is normally the closing NUL. So 41,42,43
// gives "AB", and the five bytes of the hex(7) line give four, whose length must be passed to
// std::string because it holds NULs. Types the read does not support, a dword with too few bytes
// and a cut line all fall back to the default.
TEST_P(RegistryRead, GivesTheTextOfTheBytesOrTheDefault) {
    Leave(GetParam().line);
    EXPECT_EQ(Read("v", std::int16_t{10}), GetParam().read) << GetParam().line;
}

INSTANTIATE_TEST_SUITE_P(
    Lines, RegistryRead,
    ::testing::Values(
        ReadCase{"EmptyText", "\"v\"=\"\"", std::string()},
        ReadCase{"TextInAnyCase", "\"V\"=\"Привет\"", std::string("Привет")},
        ReadCase{"Binary", "\"v\"=hex:41,42,43", std::string("AB")},  // the last byte dropped
        ReadCase{"EmptyBinary", "\"v\"=hex:", std::string()},
        ReadCase{"MultiText", "\"v\"=hex(7):61,00,62,00,00", std::string("a\0b\0", 4)},
        ReadCase{"TextWithoutNul", "\"v\"=hex(1):61", std::string()},
        // %NAME% of the environment, without regard to case; entries with an empty name or
        // value are passed over.
        ReadCase{"Expanded", "\"v\"=hex(2):25,74,65,6d,70,25,5c,25,54,45,4d,50,25,00",
                 std::string("C:\\Temp\\C:\\Temp")},
        ReadCase{"NotExpanded", "\"v\"=hex(2):25,45,6d,70,74,79,25,25,25,00",
                 std::string("%Empty%%%")},
        ReadCase{"Qword", "\"v\"=hex(b):01,00,00,00,00,00,00,00", std::int16_t{10}},
        ReadCase{"TypeNone", "\"v\"=hex(0):", std::int16_t{10}},
        ReadCase{"DwordOfTwoBytes", "\"v\"=hex(4):01,00", std::int16_t{10}},
        ReadCase{"CutLine", "\"v\"=dword:0000001", std::int16_t{10}},
        ReadCase{"Absent", "\"other\"=dword:00000001", std::int16_t{10}}));

TEST_F(RegistryTest, TheDefaultComesBackUnchanged) {
    // The default is handed back with its own type, not converted to the requested REG_DWORD.
    for (const RegVariant& def :
         {RegVariant{}, RegVariant{std::int16_t{10}}, RegVariant{std::int32_t{-5}}, RegVariant{2.5},
          RegVariant{std::string("x")}})
        EXPECT_EQ(Read("timer", def), def);
    EXPECT_EQ(registry.Value(0x80000042u, kPath, "timer", REG_DWORD, std::int16_t{10}),
              RegVariant{std::int16_t{10}});
    // A path starting with a backslash finds nothing, so the default comes back, here as a double.
    EXPECT_EQ(registry.Value(HKEY_CURRENT_USER, "\\Software", "timer", REG_DWORD, 1.5),
              RegVariant{1.5});
}

TEST_F(RegistryTest, ADamagedFileGivesDefaultsAndTheNextWriteMendsIt) {
    // The file breaks off after four of the eight digits and has no line end.
    WriteFile(store.FileOf("HKEY_CURRENT_USER"),
              "REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\Software\\Kordaxi]\r\n\"timer\"=dword:0000");
    EXPECT_EQ(Read("timer"), RegVariant{std::int16_t{10}});
    Write("timer", REG_DWORD, std::int32_t{20});
    EXPECT_EQ(Read("timer"), RegVariant{std::int32_t{20}});
    // Parses the raw file instead of asking the registry, because a reader that skips bad lines
    // would hide a leftover. No skipped lines means the write replaced the broken text.
    const Regedit4Document doc = ParseRegedit4(ReadWholeFile(store.FileOf("HKEY_CURRENT_USER")));
    EXPECT_TRUE(doc.accepted);
    EXPECT_EQ(doc.skippedLines, 0u);
}

TEST_F(RegistryTest, AFailingStoreIsPassedOver) {
    // A store in memory that can be told to fail; the setting lasts until it is changed.
    MemorySettingsStore failing;
    Registry onFailing(failing, environment, '.');
    failing.FailWith(ERROR_REGISTRY_IO_FAILED);
    EXPECT_EQ(onFailing.Value(HKEY_CURRENT_USER, kPath, "timer", REG_DWORD, std::int16_t{10}),
              RegVariant{std::int16_t{10}});
    // Neither error is raised when the key could not even be made.
    EXPECT_NO_THROW(
        onFailing.SetValue(HKEY_CURRENT_USER, kPath, "timer", REG_DWORD, {}, std::int32_t{-1}));
    // The store works again from here, so a false answer below means the key is absent and not
    // that the lookup failed.
    failing.FailWith(ERROR_SUCCESS);
    EXPECT_FALSE(onFailing.IsThere(HKEY_CURRENT_USER, kPath));
    EXPECT_EQ(failing.Writes(), 0);
}

TEST_F(RegistryTest, ExistenceAndDeletion) {
    Write("timer", REG_DWORD, std::int32_t{1});
    Write("host", REG_SZ, std::string("h"));
    EXPECT_TRUE(registry.IsThere(HKEY_CURRENT_USER, kPath));
    // Key and value names are both matched without regard to case.
    EXPECT_TRUE(registry.IsThere(HKEY_CURRENT_USER, "software\\KORDAXI", "TIMER"));
    EXPECT_FALSE(registry.IsThere(HKEY_CURRENT_USER, kPath, "nothing"));

    EXPECT_FALSE(registry.DeleteValue(HKEY_CURRENT_USER, kPath, ""));
    EXPECT_TRUE(registry.DeleteValue(HKEY_CURRENT_USER, kPath, "timer"));
    EXPECT_TRUE(registry.DeleteValue(HKEY_CURRENT_USER, kPath, "timer"));  // gone already
    EXPECT_FALSE(registry.IsThere(HKEY_CURRENT_USER, kPath, "timer"));
    EXPECT_TRUE(registry.IsThere(HKEY_CURRENT_USER, kPath, "host"));

    // A key with subkeys stays; a leaf goes; the answer is true either way.
    EXPECT_TRUE(registry.DeleteKey(HKEY_CURRENT_USER, "Software"));
    EXPECT_TRUE(registry.IsThere(HKEY_CURRENT_USER, "Software"));
    EXPECT_TRUE(registry.DeleteKey(HKEY_CURRENT_USER, kPath));
    EXPECT_FALSE(registry.IsThere(HKEY_CURRENT_USER, kPath));
    EXPECT_TRUE(registry.IsThere(HKEY_CURRENT_USER, "Software"));
    EXPECT_TRUE(registry.DeleteKey(HKEY_CURRENT_USER, kPath));
    EXPECT_TRUE(registry.DeleteKey(HKEY_CURRENT_USER, ""));
    EXPECT_TRUE(registry.IsThere(HKEY_CURRENT_USER, ""));
}

TEST_F(RegistryTest, ListsSubkeysAndValues) {
    // Written as b and then A, but listed as A and then b: subkeys come back sorted. Values, in
    // contrast, keep the order in which they were written.
    registry.SetValue(HKEY_CURRENT_USER, "Software\\Kordaxi\\b", "x", REG_SZ, {}, std::string());
    registry.SetValue(HKEY_CURRENT_USER, "Software\\Kordaxi\\A", "x", REG_SZ, {}, std::string());
    Write("timer", REG_DWORD, 4294967295.0);
    Write("small", REG_DWORD, std::int32_t{7});
    Write("host", REG_SZ, std::string("h"));
    Write("data", REG_BINARY, std::string("bin"));

    EXPECT_EQ(registry.SubKeys(HKEY_CURRENT_USER, kPath), (std::vector<std::string>{"A", "b"}));
    EXPECT_TRUE(registry.SubKeys(HKEY_CURRENT_USER, "Software\\Nothing").empty());

    const std::vector<RegValueRow> rows = registry.SubValues(HKEY_CURRENT_USER, kPath);
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows[0].Name, "timer");
    EXPECT_EQ(rows[0].Type, REG_DWORD);
    // Rows use the same types as single reads: a double above the signed range, a 32-bit integer
    // for 7.
    EXPECT_EQ(rows[0].Data, RegVariant{4294967295.0});
    EXPECT_EQ(rows[1].Data, RegVariant{std::int32_t{7}});
    EXPECT_EQ(rows[2].Type, REG_SZ);
    EXPECT_EQ(rows[2].Data, RegVariant{std::string("h")});
    EXPECT_EQ(rows[3].Type, REG_BINARY);
    EXPECT_EQ(rows[3].Data, RegVariant{std::string("bin")});
    EXPECT_TRUE(registry.SubValues(HKEY_CURRENT_USER, "Software\\Nothing").empty());
    // Type 0 stands for a value that is not there, whether the key or just the name is missing.
    EXPECT_EQ(registry.ValueType(HKEY_CURRENT_USER, "Software\\Nothing", "timer"), 0);
    EXPECT_EQ(registry.ValueType(HKEY_CURRENT_USER, kPath, "nothing"), 0);
}

TEST_F(RegistryTest, ExportAndImportSpeakTheStoresFormat) {
    Write("timer", REG_DWORD, std::int32_t{30});
    Write("host", REG_SZ, std::string("example.org:8080"));
    registry.SetValue(HKEY_CURRENT_USER, "Software\\Kordaxi\\Sub", "", REG_EXPAND_SZ, {},
                      std::string("%TEMP%"));
    const std::string exported = dir.file("export.reg");
    EXPECT_FALSE(registry.SaveToFile(HKEY_CURRENT_USER, kPath, ""));
    EXPECT_FALSE(registry.SaveToFile(HKEY_CURRENT_USER, "Software\\Nothing", exported));
    // Missing folders are not created for an export; the call returns false.
    EXPECT_FALSE(registry.SaveToFile(HKEY_CURRENT_USER, kPath, dir.file("no/such/folder.reg")));
    // The path is given in lower case, while the file carries the spelling under which the key was
    // made.
    ASSERT_TRUE(registry.SaveToFile(HKEY_CURRENT_USER, "software\\kordaxi", exported));
    const std::string text = ReadWholeFile(exported);
    // The 50 characters are the 10 of the first line, 2 for the blank line, 36 for the key in
    // brackets and 2 for its line end.
    EXPECT_EQ(text.substr(0, 50), "REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\Software\\Kordaxi]\r\n");
    EXPECT_NE(text.find("[HKEY_CURRENT_USER\\Software\\Kordaxi\\Sub]"), std::string::npos);

    // Into a fresh store the file brings back every key, value and type.
    SettingsFileStore other(dir.file("Other"));
    Registry fresh(other, environment, ',');
    ASSERT_TRUE(fresh.LoadFromFile(exported));
    EXPECT_EQ(fresh.Value(HKEY_CURRENT_USER, kPath, "timer", 0, {}), RegVariant{std::int32_t{30}});
    EXPECT_EQ(fresh.Value(HKEY_CURRENT_USER, kPath, "host", 0, {}),
              RegVariant{std::string("example.org:8080")});
    // The type survives the trip as REG_EXPAND_SZ, and expansion takes place on reading.
    EXPECT_EQ(fresh.ValueType(HKEY_CURRENT_USER, "Software\\Kordaxi\\Sub", ""), REG_EXPAND_SZ);
    EXPECT_EQ(fresh.Value(HKEY_CURRENT_USER, "Software\\Kordaxi\\Sub", "", 0, {}),
              RegVariant{std::string("C:\\Temp")});

    // The first line must name the REGEDIT4 format; another header makes the import fail as a
    // missing file does.
    WriteFile(dir.file("not.reg"), "Windows Registry Editor Version 5.00\r\n");
    EXPECT_FALSE(fresh.LoadFromFile(dir.file("not.reg")));
    EXPECT_FALSE(fresh.LoadFromFile(dir.file("missing.reg")));
}

TEST_F(RegistryTest, ImportGoesToEachRootsOwnFile) {
    WriteFile(dir.file("two.reg"),
              "REGEDIT4\r\n[HKEY_LOCAL_MACHINE\\Software\\Kordaxi]\r\n\"a\"=dword:00000001\r\n"
              "[HKEY_CURRENT_USER\\Software\\Kordaxi]\r\n\"b\"=dword:00000002\r\n");
    // One file may hold keys of several roots, and the import sorts them into one store file per
    // root.
    ASSERT_TRUE(registry.LoadFromFile(dir.file("two.reg")));
    EXPECT_EQ(registry.Value(HKEY_LOCAL_MACHINE, kPath, "a", 0, {}), RegVariant{std::int32_t{1}});
    EXPECT_EQ(registry.Value(HKEY_CURRENT_USER, kPath, "b", 0, {}), RegVariant{std::int32_t{2}});
    EXPECT_TRUE(std::filesystem::exists(store.FileOf("HKEY_LOCAL_MACHINE")));
}

// Uses the real process environment in place of the fixture's fixed one, so it builds its own
// registry.
TEST(ProcessEnvironment, ExpandsFromTheEnvironmentOfTheMomentIn1251) {
    TempDir dir;
    SettingsFileStore store(dir.path());
    const ProcessEnvironment environment;
    Registry registry(store, environment, '.');
    // Written before the variable exists, which shows that the text is stored unexpanded.
    registry.SetValue(HKEY_CURRENT_USER, kPath, "p", REG_EXPAND_SZ, {},
                      std::string("%KORDAXI_TEST_DIR%\\x"));
    ::setenv("KORDAXI_TEST_DIR", "Папка", 1);
    // The variable is set in UTF-8 but the result is in code page 1251, with one byte per Cyrillic
    // letter: 7 bytes for the whole path instead of 12.
    EXPECT_EQ(registry.Value(HKEY_CURRENT_USER, kPath, "p", 0, {}), RegVariant{To1251("Папка\\x")});
    ::unsetenv("KORDAXI_TEST_DIR");
    // The variable is looked up anew on each read; once it is gone, the name stays in the text
    // with its percent signs.
    EXPECT_EQ(registry.Value(HKEY_CURRENT_USER, kPath, "p", 0, {}),
              RegVariant{std::string("%KORDAXI_TEST_DIR%\\x")});
}

}  // namespace
