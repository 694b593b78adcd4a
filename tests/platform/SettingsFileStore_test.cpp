#include "platform/SettingsFileStore.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <optional>
#include <ostream>
#include <set>
#include <string>

#include <QProcess>
#include <QString>

#include "platform/Regedit4.h"
#include "support/Registry.h"
#include "tests/common/TestFiles.h"

namespace {

// Sets an environment variable for the life of the object.
class ScopedEnv {
  public:
    ScopedEnv(const char* name, const char* value) : name_(name) {
        if (const char* old = ::getenv(name))
            old_ = old;
        if (value)
            ::setenv(name, value, 1);
        else
            ::unsetenv(name);
    }
    ~ScopedEnv() {
        if (old_)
            ::setenv(name_, old_->c_str(), 1);
        else
            ::unsetenv(name_);
    }

  private:
    const char* name_;
    std::optional<std::string> old_;
};

std::set<std::string> FilesIn(const std::string& folder) {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.insert(entry.path().filename().string());
    return names;
}

bool SetTimer(SettingsStore& store, std::uint32_t seconds) {
    const StoreResult result = store.Update("HKEY_CURRENT_USER", [&](RegKey& root) {
        std::string data(4, '\0');
        data[0] = static_cast<char>(seconds);
        root.CreatePath("Software\\Kordaxi", "REG_DWORD")->SetValue("timer", REG_DWORD, data);
        return true;
    });
    return result.code == ERROR_SUCCESS;
}

const RegValue* Timer(const RegKey& root) {
    const RegKey* key = root.FindPath("Software\\Kordaxi");
    return key ? key->FindValue("timer") : nullptr;
}

TEST(SettingsFileStore, LivesInTheUsersConfigurationFolder) {
    TempDir home;
    const ScopedEnv setHome("HOME", home.path().c_str());
    {
        const ScopedEnv config("XDG_CONFIG_HOME", home.file("config").c_str());
        EXPECT_EQ(SettingsFileStore::DefaultFolder(), home.file("config/Kordaxi"));
    }
    const ScopedEnv noConfig("XDG_CONFIG_HOME", nullptr);
    EXPECT_EQ(SettingsFileStore::DefaultFolder(), home.file(".config/Kordaxi"));
    EXPECT_EQ(SettingsFileStore(home.file("x")).FileOf("HKEY_CURRENT_USER"),
              home.file("x/HKEY_CURRENT_USER.reg"));
}

TEST(SettingsFileStore, ReadingANeverWrittenRootCreatesNothing) {
    TempDir dir;
    const SettingsFileStore store(dir.file("Kordaxi"));
    RegKey root;
    EXPECT_EQ(store.Read("HKEY_CURRENT_USER", root).code, ERROR_SUCCESS);
    EXPECT_EQ(root.Name, "HKEY_CURRENT_USER");
    EXPECT_TRUE(root.SubKeys().empty());
    EXPECT_FALSE(std::filesystem::exists(dir.file("Kordaxi")));
}

TEST(SettingsFileStore, AWriteReplacesTheFileWholeAndLeavesNothingElse) {
    TempDir dir;
    SettingsFileStore store(dir.file("Kordaxi"));
    ASSERT_TRUE(SetTimer(store, 30));
    ASSERT_TRUE(SetTimer(store, 31));
    EXPECT_EQ(ReadWholeFile(store.FileOf("HKEY_CURRENT_USER")),
              "REGEDIT4\r\n"
              "\r\n[HKEY_CURRENT_USER]\r\n"
              "\r\n[HKEY_CURRENT_USER\\Software]\r\n"
              ";Class=\"REG_DWORD\"\r\n"
              "\r\n[HKEY_CURRENT_USER\\Software\\Kordaxi]\r\n"
              ";Class=\"REG_DWORD\"\r\n"
              "\"timer\"=dword:0000001f\r\n"
              "\r\n");
    EXPECT_EQ(FilesIn(dir.file("Kordaxi")),
              (std::set<std::string>{"HKEY_CURRENT_USER.reg", ".HKEY_CURRENT_USER.lock"}));
}

TEST(SettingsFileStore, EveryReadSeesWhatIsOnDiskNow) {
    TempDir dir;
    const SettingsFileStore store(dir.path());
    WriteFile(store.FileOf("HKEY_CURRENT_USER"),
              "REGEDIT4\r\n[HKEY_CURRENT_USER\\Software\\Kordaxi]\r\n\"timer\"=dword:00000005\r\n");
    RegKey first, second;
    ASSERT_EQ(store.Read("HKEY_CURRENT_USER", first).code, ERROR_SUCCESS);
    WriteFile(store.FileOf("HKEY_CURRENT_USER"),
              "REGEDIT4\r\n[HKEY_CURRENT_USER\\Software\\Kordaxi]\r\n\"timer\"=dword:00000007\r\n");
    ASSERT_EQ(store.Read("HKEY_CURRENT_USER", second).code, ERROR_SUCCESS);
    ASSERT_NE(Timer(first), nullptr);
    ASSERT_NE(Timer(second), nullptr);
    EXPECT_EQ(Timer(first)->Data[0], 5);
    EXPECT_EQ(Timer(second)->Data[0], 7);
}

// A damaged file reads as what can be read; the next write leaves a well-formed file and keeps
// the damaged one beside it.
struct DamagedFile {
    const char* name;
    const char* bytes;
};

void PrintTo(const DamagedFile& f, std::ostream* os) {
    *os << f.name;
}

class SettingsFileDamaged : public ::testing::TestWithParam<DamagedFile> {};

TEST_P(SettingsFileDamaged, GivesWhatCanBeReadAndTheNextWriteMendsIt) {
    TempDir dir;
    SettingsFileStore store(dir.path());
    const std::string file = store.FileOf("HKEY_CURRENT_USER");
    WriteFile(file, GetParam().bytes);

    RegKey root;
    ASSERT_EQ(store.Read("HKEY_CURRENT_USER", root).code, ERROR_SUCCESS);
    EXPECT_EQ(Timer(root), nullptr);

    ASSERT_TRUE(store
                    .Update("HKEY_CURRENT_USER",
                            [](RegKey& r) {
                                r.CreatePath("Software\\Kordaxi", "")
                                    ->SetValue("host", REG_SZ, std::string("h") + '\0');
                                return true;
                            })
                    .code == ERROR_SUCCESS);
    const Regedit4Document doc = ParseRegedit4(ReadWholeFile(file));
    EXPECT_TRUE(doc.accepted);
    EXPECT_EQ(doc.skippedLines, 0u);
    ASSERT_EQ(doc.roots.size(), 1u);
    EXPECT_NE(doc.roots[0].FindPath("Software\\Kordaxi")->FindValue("host"), nullptr);
    ASSERT_TRUE(std::filesystem::exists(file + ".bad"));
    EXPECT_EQ(ReadWholeFile(file + ".bad"), GetParam().bytes);
}

INSTANTIATE_TEST_SUITE_P(
    Files, SettingsFileDamaged,
    ::testing::Values(
        DamagedFile{"Empty", ""},
        DamagedFile{"NoHeader", "garbage\r\n\"timer\"=dword:0000001e\r\n"},
        DamagedFile{
            "CutInAValue",
            "REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\Software\\Kordaxi]\r\n\"timer\"=dword:000"},
        DamagedFile{"CutInAKeyLine", "REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\Software\\Kord"},
        DamagedFile{"AnotherRoot",
                    "REGEDIT4\r\n[HKEY_LOCAL_MACHINE\\Software\\Kordaxi]\r\n"
                    "\"timer\"=dword:0000001e\r\n"},
        DamagedFile{"Utf8Mark",
                    "\xEF\xBB\xBFREGEDIT4\r\n[HKEY_CURRENT_USER\\Software\\Kordaxi]\r\n"
                    "\"timer\"=dword:0000001e\r\n"}));

TEST(SettingsFileStore, AFileThatCannotBeReadIsNeverReplaced) {
    TempDir dir;
    SettingsFileStore store(dir.path());
    std::filesystem::create_directory(store.FileOf("HKEY_CURRENT_USER"));  // not a file
    RegKey root;
    EXPECT_NE(store.Read("HKEY_CURRENT_USER", root).code, ERROR_SUCCESS);
    bool changed = false;
    const StoreResult result = store.Update("HKEY_CURRENT_USER", [&](RegKey&) {
        changed = true;
        return true;
    });
    EXPECT_NE(result.code, ERROR_SUCCESS);
    EXPECT_FALSE(result.text.empty());
    EXPECT_FALSE(changed);
    EXPECT_TRUE(std::filesystem::is_directory(store.FileOf("HKEY_CURRENT_USER")));
}

TEST(SettingsFileStore, AFolderThatCannotBeMadeFailsTheWrite) {
    TempDir dir;
    WriteFile(dir.file("file"), "x");
    SettingsFileStore store(dir.file("file/Kordaxi"));
    RegKey root;
    EXPECT_EQ(store.Read("HKEY_CURRENT_USER", root).code, ERROR_SUCCESS);
    EXPECT_NE(store.Update("HKEY_CURRENT_USER", [](RegKey&) { return true; }).code, ERROR_SUCCESS);
}

TEST(SettingsFileStore, TwoProcessesWritingAtOnceLoseNothing) {
    constexpr int kCount = 150;
    TempDir dir;
    const std::string folder = dir.file("Kordaxi");

    QProcess other;
    other.start(QStringLiteral(SETTINGS_WRITER),
                {QString::fromStdString(folder), QStringLiteral("b"), QString::number(kCount)});
    ASSERT_TRUE(other.waitForStarted(30000));
    while (!other.canReadLine())
        ASSERT_TRUE(other.waitForReadyRead(30000));
    ASSERT_EQ(other.readLine().trimmed(), "ready");

    SettingsFileStore store(folder);
    const FixedEnvironment environment;
    Registry registry(store, environment, '.');
    other.write("go\n");
    ASSERT_TRUE(other.waitForBytesWritten(30000));
    for (int n = 0; n < kCount; ++n)
        registry.SetValue(HKEY_CURRENT_USER, "Software\\Kordaxi", "a" + std::to_string(n),
                          REG_DWORD, RegVariant{}, RegVariant{static_cast<std::int32_t>(n)});
    ASSERT_TRUE(other.waitForFinished(120000));
    ASSERT_EQ(other.exitStatus(), QProcess::NormalExit);
    ASSERT_EQ(other.exitCode(), 0);

    for (const char* prefix : {"a", "b"})
        for (int n = 0; n < kCount; ++n) {
            const std::string name = prefix + std::to_string(n);
            EXPECT_EQ(registry.Value(HKEY_CURRENT_USER, "Software\\Kordaxi", name, REG_DWORD,
                                     RegVariant{}),
                      RegVariant{static_cast<std::int32_t>(n)})
                << name;
        }
}

}  // namespace
