/*
 * Exercises a settings store that keeps a registry root in a REGEDIT4 text file, by comparing what
 * its calls return with the bytes, names and kinds of the files on disk. Tests work in a temporary
 * folder: they plant a file or let the store write one, then go through Read and Update directly
 * or through a Registry laid over the store. Two parameterised suites repeat one scenario over
 * damaged files and over files that are not regular ones. The latter run in a forked child, so
 * only its exit status and its effects on disk come back to the test. The last test shares a
 * folder with a second process to show that neither one's writes are lost.
 */
#include "platform/SettingsFileStore.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include <QProcess>
#include <QString>

#include "platform/Regedit4.h"
#include "support/Registry.h"
#include "tests/common/TestFiles.h"
#include "tests/doubles/FixedEnvironment.h"

namespace {

// Sets an environment variable for the life of the object.
class ScopedEnv {
  public:
    ScopedEnv(const char* name, const char* value) : name_(name) {
        // The old value is copied into a string before the change, because setenv and unsetenv may
        // invalidate the pointer getenv returned.
        if (const char* old = ::getenv(name))
            old_ = old;
        // Null removes the variable, which is a different state from setting it to an empty
        // string.
        if (value)
            ::setenv(name, value, 1);
        else
            ::unsetenv(name);
    }
    // Objects in nested scopes restore in reverse order, so an inner one brings back what the
    // outer one had set.
    ~ScopedEnv() {
        if (old_)
            ::setenv(name_, old_->c_str(), 1);
        else
            ::unsetenv(name_);
    }

  private:
    // Only the pointer is kept, so the name must outlive the object; the tests pass string
    // literals.
    const char* name_;
    // Empty when the variable was not set at all, which tells the destructor to unset it instead
    // of restoring a value.
    std::optional<std::string> old_;
};

// Bare names, hidden files included, in a set because the iterator gives no fixed order. A missing
// folder throws.
std::set<std::string> FilesIn(const std::string& folder) {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.insert(entry.path().filename().string());
    return names;
}

// Stores the value as four bytes, low byte first, but fills only the first, so seconds must stay
// below 256: 30 becomes 1e 00 00 00.
bool SetTimer(SettingsStore& store, std::uint32_t seconds) {
    const StoreResult result = store.Update("HKEY_CURRENT_USER", [&](RegKey& root) {
        std::string data(4, '\0');
        data[0] = static_cast<char>(seconds);
        // The class name passed here shows up in the file as a ;Class line under both keys the
        // path creates, Software and Kordaxi.
        root.CreatePath("Software\\Kordaxi", "REG_DWORD")->SetValue("timer", REG_DWORD, data);
        return true;
    });
    return result.code == ERROR_SUCCESS;
}

// Null when either the key or the value is missing, so callers check the result before they look
// at Data.
const RegValue* Timer(const RegKey& root) {
    const RegKey* key = root.FindPath("Software\\Kordaxi");
    return key ? key->FindValue("timer") : nullptr;
}

TEST(SettingsFileStore, LivesInTheUsersConfigurationFolder) {
    TempDir home;
    // HOME stays replaced for both halves of the test; the first half shows that XDG_CONFIG_HOME
    // wins over it.
    const ScopedEnv setHome("HOME", home.path().c_str());
    {
        const ScopedEnv config("XDG_CONFIG_HOME", home.file("config").c_str());
        EXPECT_EQ(SettingsFileStore::DefaultFolder(), home.file("config/Kordaxi"));
    }
    // Removes the variable even if the machine running the test has it set, so that the fallback
    // to .config under HOME is what gets tested.
    const ScopedEnv noConfig("XDG_CONFIG_HOME", nullptr);
    EXPECT_EQ(SettingsFileStore::DefaultFolder(), home.file(".config/Kordaxi"));
    EXPECT_EQ(SettingsFileStore(home.file("x")).FileOf("HKEY_CURRENT_USER"),
              home.file("x/HKEY_CURRENT_USER.reg"));
}

// A root with no file, in a folder that does not exist either, counts as empty and not as an
// error; the tree still receives the root's name.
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
    // The second write finds a file already there. Its 31 appears below as 1f, and an append or a
    // merge would leave traces of the first write.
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
    // The lock file stays after a write, while any temporary file must be gone.
    EXPECT_EQ(FilesIn(dir.file("Kordaxi")),
              (std::set<std::string>{"HKEY_CURRENT_USER.reg", ".HKEY_CURRENT_USER.lock"}));
}

TEST(SettingsFileStore, AWriteByRootLeavesTheFileTheUsers) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "only root may give a file to another user";
    TempDir dir;
    SettingsFileStore store(dir.file("Kordaxi"));
    ASSERT_TRUE(SetTimer(store, 30));
    const std::string file = store.FileOf("HKEY_CURRENT_USER");
    // The ids only have to differ from those of the root user running the test, so that a second
    // write which gave the file to its writer would show.
    ASSERT_EQ(::chown(file.c_str(), 65534, 65534), 0);
    ASSERT_EQ(::chmod(file.c_str(), 0600), 0);
    ASSERT_TRUE(SetTimer(store, 31));
    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, 65534u);
    EXPECT_EQ(st.st_gid, 65534u);
    // The mask drops the file type bits and keeps the permissions with setuid, setgid and sticky.
    EXPECT_EQ(st.st_mode & 07777, 0600u);
}

TEST(SettingsFileStore, EveryReadSeesWhatIsOnDiskNow) {
    TempDir dir;
    const SettingsFileStore store(dir.path());
    WriteFile(store.FileOf("HKEY_CURRENT_USER"),
              "REGEDIT4\r\n[HKEY_CURRENT_USER\\Software\\Kordaxi]\r\n\"timer\"=dword:00000005\r\n");
    // Two separate trees: the second must hold the new 7, and the first must keep its 5 although
    // the file has changed under it.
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
    // Compared and written as a C string, so a case cannot contain a zero byte.
    const char* bytes;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// DamagedFile; without it a failing case prints as raw bytes.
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
    // No case may yield a timer. In CutInAValue the number breaks off after three digits, and it
    // must be dropped rather than read as 0.
    EXPECT_EQ(Timer(root), nullptr);

    ASSERT_TRUE(store
                    .Update("HKEY_CURRENT_USER",
                            [](RegKey& r) {
                                // The data of a REG_SZ carries its terminating zero, so the text h
                                // is stored as two bytes.
                                r.CreatePath("Software\\Kordaxi", "")
                                    ->SetValue("host", REG_SZ, std::string("h") + '\0');
                                return true;
                            })
                    .code == ERROR_SUCCESS);
    // Parsing the result directly shows that no unreadable line survived and that only one root is
    // left, so the foreign root of AnotherRoot is gone from the mended file.
    const Regedit4Document doc = ParseRegedit4(ReadWholeFile(file));
    EXPECT_TRUE(doc.accepted);
    EXPECT_EQ(doc.skippedLines, 0u);
    ASSERT_EQ(doc.roots.size(), 1u);
    EXPECT_NE(doc.roots[0].FindPath("Software\\Kordaxi")->FindValue("host"), nullptr);
    ASSERT_TRUE(std::filesystem::exists(file + ".bad"));
    EXPECT_EQ(ReadWholeFile(file + ".bad"), GetParam().bytes);
}

// Empty is a file of no bytes, which counts as damaged, unlike a missing file. AnotherRoot and
// Utf8Mark hold complete lines, but under a different root and behind a three-byte mark before the
// header.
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

#if defined(__SANITIZE_ADDRESS__)
// GCC announces the sanitizer with a macro and Clang through __has_feature. The feature test sits
// in a nested #if because a preprocessor without __has_feature could not parse the call.
constexpr bool kAddressSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kAddressSanitizer = true;
#else
constexpr bool kAddressSanitizer = false;
#endif
#else
constexpr bool kAddressSanitizer = false;
#endif

// Runs body in a child process that an alarm ends after 20 s and that may map no more than
// 1 GiB, so a call that blocks on a FIFO, or reads a device that never ends, fails the test
// instead of hanging the suite or taking the machine's memory.
::testing::AssertionResult InWatchedChild(const std::function<std::string()>& body) {
    // Text still in the stdio buffers would be copied by fork and could then be printed twice.
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    if (pid < 0)
        return ::testing::AssertionFailure() << "fork: " << std::strerror(errno);
    if (pid == 0) {
        ::alarm(20);
        if (!kAddressSanitizer) {  // its shadow memory alone is far beyond any such limit
            const rlimit memory{rlim_t{1} << 30, rlim_t{1} << 30};
            ::setrlimit(RLIMIT_AS, &memory);
        }
        // The body reports through its return value, empty for a pass, because a GoogleTest
        // failure recorded in the child would never reach the parent's results.
        const std::string failure = body();
        if (!failure.empty())
            std::fprintf(stderr, "%s\n", failure.c_str());
        // _exit does not flush stdio, hence the flush before it. Returning instead would run the
        // rest of the test and its destructors a second time in the child.
        std::fflush(stderr);
        ::_exit(failure.empty() ? 0 : 1);
    }
    int status = 0;
    // A signal can interrupt the wait; without the retry, status would still be 0, which decodes
    // as a normal exit with code 0.
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // Tested first because a child ended by a signal has no exit code. An allocation refused by
    // the memory limit typically ends here too, as an uncaught exception aborts the child.
    if (WIFSIGNALED(status))
        return ::testing::AssertionFailure()
               << (WTERMSIG(status) == SIGALRM
                       ? "blocked: ended by the alarm"
                       : "ended by signal " + std::to_string(WTERMSIG(status)));
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return ::testing::AssertionFailure() << "a check failed in the child (see its output)";
    return ::testing::AssertionSuccess();
}

// The device is reached through a link because creating a device node needs privileges; /dev/zero
// can be read without end.
enum class Odd { Fifo, Socket, LinkToDevZero };
enum class Place { SettingsFile, LockFile, BadFile };

// Puts a non-regular file at path; false when it could not be made.
bool MakeOdd(Odd kind, const std::string& path) {
    switch (kind) {
        case Odd::Fifo:
            // Fails if the path is already taken, as bind and symlink do, so the caller must leave
            // the place free.
            return ::mkfifo(path.c_str(), 0600) == 0;
        case Odd::Socket: {
            sockaddr_un address{};
            address.sun_family = AF_UNIX;
            // sun_path is a fixed array and the copy includes the terminating zero, so a path
            // exactly as long as the array is already too long.
            if (path.size() >= sizeof address.sun_path)
                return false;
            std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
            const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
            // It is bind that creates the socket file; the file stays in the folder after the
            // descriptor is closed.
            const bool bound =
                fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
            if (fd >= 0)
                ::close(fd);
            return bound;
        }
        case Odd::LinkToDevZero:
            return ::symlink("/dev/zero", path.c_str()) == 0;
    }
    return false;
}

// The kind of file at path, the link itself for a link.
mode_t KindOf(const std::string& path) {
    struct stat st {};
    // lstat, so that a link replaced by a regular file or by its target is noticed. A missing file
    // gives 0, which matches no file kind.
    return ::lstat(path.c_str(), &st) == 0 ? (st.st_mode & S_IFMT) : 0;
}

struct OddFile {
    const char* name;
    Odd kind;
    Place place;
};

void PrintTo(const OddFile& f, std::ostream* os) {
    *os << f.name;
}

class SettingsFileOdd : public ::testing::TestWithParam<OddFile> {};

// A FIFO, a socket or a device in the place of the settings file, of its lock file or of the
// ".bad" copy: nothing blocks, reading gives the defaults (or what the readable file holds), a
// write stores nothing and fails, and every file is left as it was.
TEST_P(SettingsFileOdd, IsRefusedWithoutBlockingAndLeftAlone) {
    TempDir dir;
    const std::string folder = dir.file("Kordaxi");
    std::filesystem::create_directories(folder);
    SettingsFileStore store(folder);
    const std::string file = store.FileOf("HKEY_CURRENT_USER");
    const std::string odd = GetParam().place == Place::SettingsFile ? file
                            : GetParam().place == Place::LockFile
                                ? folder + "/.HKEY_CURRENT_USER.lock"
                                : file + ".bad";
    // A readable file with a line that cannot be read, so an update would keep a ".bad" copy.
    const std::string damaged =
        "REGEDIT4\r\n[HKEY_CURRENT_USER\\Software\\Kordaxi]\r\n\"timer\"=dword:0000001e\r\n"
        "garbage\r\n";
    // For the settings place the path has to stay free, since MakeOdd cannot create over an
    // existing file.
    if (GetParam().place != Place::SettingsFile)
        WriteFile(file, damaged);
    ASSERT_TRUE(MakeOdd(GetParam().kind, odd)) << std::strerror(errno);
    // Taken before the store runs, to be compared once the child has ended.
    const mode_t kind = KindOf(odd);
    // The lock file is the store's own; nothing else may appear.
    std::set<std::string> expectedFiles = FilesIn(folder);
    // Changes nothing when the odd file is itself the lock file, as the name is then already in
    // the set.
    expectedFiles.insert(".HKEY_CURRENT_USER.lock");

    const bool oddSettings = GetParam().place == Place::SettingsFile;
    EXPECT_TRUE(InWatchedChild([&]() -> std::string {
        RegKey root;
        const StoreResult read = store.Read("HKEY_CURRENT_USER", root);
        // Reading must fail exactly when the settings file is the odd one; a bad lock file or .bad
        // copy must not stop it.
        if (oddSettings != (read.code != ERROR_SUCCESS))
            return "read: " + std::to_string(read.code) + " " + read.text;
        const FixedEnvironment environment;
        Registry registry(store, environment, '.');
        // 10 is the default handed to Value below, and 30 is the 0x1e in the damaged but readable
        // file.
        const RegVariant expected =
            oddSettings ? RegVariant{std::int32_t{10}} : RegVariant{std::int32_t{30}};
        auto timer = [&] {
            return registry.Value(HKEY_CURRENT_USER, "Software\\Kordaxi", "timer", REG_DWORD,
                                  RegVariant{std::int32_t{10}});
        };
        if (timer() != expected)
            return "the timer before the write";
        registry.SetValue(HKEY_CURRENT_USER, "Software\\Kordaxi", "timer", REG_DWORD, RegVariant{},
                          RegVariant{std::int32_t{5}});
        // The 5 must not be seen: the refused write may not linger in the registry's memory
        // either.
        if (timer() != expected)
            return "the timer after the write";
        // SetValue is not checked for a result, so the store is called directly to see that the
        // failure comes with both a code and a text.
        const StoreResult update = store.Update("HKEY_CURRENT_USER", [](RegKey& r) {
            r.CreatePath("Software\\Kordaxi", "")->SetValue("x", REG_SZ, std::string(1, '\0'));
            return true;
        });
        if (update.code == ERROR_SUCCESS || update.text.empty())
            return "the update passed";
        return {};
    }));

    EXPECT_EQ(KindOf(odd), kind);
    EXPECT_EQ(FilesIn(folder), expectedFiles);
    // Skipped for an odd settings file, since reading it here, outside the watched child, could
    // block or never end.
    if (!oddSettings) {
        EXPECT_EQ(ReadWholeFile(file), damaged);
    }
}

// Each of the three kinds in each of the three places, nine cases.
INSTANTIATE_TEST_SUITE_P(
    Files, SettingsFileOdd,
    ::testing::Values(OddFile{"FifoSettings", Odd::Fifo, Place::SettingsFile},
                      OddFile{"SocketSettings", Odd::Socket, Place::SettingsFile},
                      OddFile{"DevZeroSettings", Odd::LinkToDevZero, Place::SettingsFile},
                      OddFile{"FifoLock", Odd::Fifo, Place::LockFile},
                      OddFile{"SocketLock", Odd::Socket, Place::LockFile},
                      OddFile{"DevZeroLock", Odd::LinkToDevZero, Place::LockFile},
                      OddFile{"FifoBad", Odd::Fifo, Place::BadFile},
                      OddFile{"SocketBad", Odd::Socket, Place::BadFile},
                      OddFile{"DevZeroBad", Odd::LinkToDevZero, Place::BadFile}));

// Equal bytes, or where they part: a diff of two large texts would take gigabytes.
::testing::AssertionResult SameBytes(const std::string& actual, const std::string& expected) {
    if (actual == expected)
        return ::testing::AssertionSuccess();
    std::size_t at = 0;
    while (at < actual.size() && at < expected.size() && actual[at] == expected[at])
        ++at;
    // Shows up to 80 bytes before the difference and 80 from it on: at 200 the excerpt starts at
    // 120. The test for 80 keeps the unsigned subtraction from wrapping, and from never passes the
    // end of either text, so substr does not throw.
    const std::size_t from = at < 80 ? 0 : at - 80;
    return ::testing::AssertionFailure()
           << "sizes " << actual.size() << " and " << expected.size() << ", first difference at "
           << at << ":\n  actual:   ..." << actual.substr(from, 160) << "\n  expected: ..."
           << expected.substr(from, 160);
}

// The registry editor's lines for value i of a large key: texts with quotes and backslashes,
// numbers, and binary data long enough to go on over a second line.
std::string LargeKeyLine(int i) {
    char name[16];
    std::snprintf(name, sizeof name, "v%07d", i);
    char line[256];
    // The remainder picks the type, and the test relies on it: 54321 gives a text, 99997 and 50002
    // give numbers, 99998 gives binary data.
    switch (i % 3) {
        case 0:
            std::snprintf(line, sizeof line, "\"%s\"=\"a \\\"quoted\\\" \\\\ text %d\"\r\n", name,
                          i);
            break;
        case 1:
            std::snprintf(line, sizeof line, "\"%s\"=dword:%08x\r\n", name, i);
            break;
        default:
            // 23 bytes in all: 00 to 14 on the first line, then 15 and the low byte of i after the
            // backslash and the two-space indent.
            std::snprintf(line, sizeof line,
                          "\"%s\"=hex:00,01,02,03,04,05,06,07,08,09,0a,0b,0c,0d,0e,0f,10,11,12,13,"
                          "14,\\\r\n  15,%02x\r\n",
                          name, i & 0xFF);
            break;
    }
    return line;
}

// A file of 100,000 values: each reads as written, in any case of its name; a change, an
// addition and a removal each rewrite the file with every other byte as it was.
TEST(SettingsFileStore, ALargeFileKeepsEveryOtherValueByteForByte) {
    constexpr int kCount = 100000;
    TempDir dir;
    SettingsFileStore store(dir.path());
    const std::string file = store.FileOf("HKEY_CURRENT_USER");
    const std::string head =
        "REGEDIT4\r\n\r\n[HKEY_CURRENT_USER]\r\n\r\n[HKEY_CURRENT_USER\\Software]\r\n"
        "\r\n[HKEY_CURRENT_USER\\Software\\Kordaxi]\r\n;Class=\"REG_DWORD\"\r\n";
    std::vector<std::string> lines;
    for (int i = 0; i < kCount; ++i)
        lines.push_back(LargeKeyLine(i));
    // A second key after the large one, so a rewrite must also keep what follows the changed key.
    const std::string tail = "\r\n[HKEY_CURRENT_USER\\Software\\Other]\r\n\"x\"=\"y\"\r\n\r\n";
    // Builds the expected file anew from lines at each call, so every registry change below is
    // mirrored by the same edit to lines.
    auto fileOf = [&] {
        std::string text = head;
        for (const std::string& line : lines)
            text += line;
        return text + tail;
    };
    WriteFile(file, fileOf());

    const FixedEnvironment environment;
    Registry registry(store, environment, '.');
    const char* key = "Software\\Kordaxi";
    // The capital V differs from the file, so this also tests lookup without regard to case; the
    // escaped quotes and backslash come back plain.
    EXPECT_EQ(registry.Value(HKEY_CURRENT_USER, key, "V0054321", 0, RegVariant{}),
              RegVariant{std::string("a \"quoted\" \\ text 54321")});
    EXPECT_EQ(registry.Value(HKEY_CURRENT_USER, key, "v0099997", 0, RegVariant{}),
              RegVariant{std::int32_t{99997}});
    EXPECT_EQ(registry.ValueType(HKEY_CURRENT_USER, key, "v0099998"), REG_BINARY);
    EXPECT_EQ(registry.SubValues(HKEY_CURRENT_USER, key).size(), std::size_t{kCount});

    registry.SetValue(HKEY_CURRENT_USER, key, "V0050002", REG_DWORD, RegVariant{},
                      RegVariant{std::int32_t{7}});
    lines[50002] = "\"v0050002\"=dword:00000007\r\n";  // the name keeps its first case
    ASSERT_TRUE(SameBytes(ReadWholeFile(file), fileOf()));

    registry.SetValue(HKEY_CURRENT_USER, key, "timer", REG_DWORD, RegVariant{},
                      RegVariant{std::int32_t{30}});
    // A new value goes to the end of its own key, ahead of the tail, and not to the end of the
    // file.
    lines.push_back("\"timer\"=dword:0000001e\r\n");
    ASSERT_TRUE(SameBytes(ReadWholeFile(file), fileOf()));

    registry.DeleteValue(HKEY_CURRENT_USER, key, "v0000007");
    // Erasing shifts the later indexes, so this has to come after the edit of lines[50002].
    lines.erase(lines.begin() + 7);
    ASSERT_TRUE(SameBytes(ReadWholeFile(file), fileOf()));
    EXPECT_EQ(registry.Value(HKEY_CURRENT_USER, key, "v0000007", 0, RegVariant{}), RegVariant{});
    EXPECT_EQ(registry.Value(HKEY_CURRENT_USER, key, "v0099997", 0, RegVariant{}),
              RegVariant{std::int32_t{99997}});
    EXPECT_EQ(registry.Value(HKEY_CURRENT_USER, key, "TIMER", 0, RegVariant{}),
              RegVariant{std::int32_t{30}});
}

TEST(SettingsFileStore, AFileThatCannotBeReadIsNeverReplaced) {
    TempDir dir;
    SettingsFileStore store(dir.path());
    std::filesystem::create_directory(store.FileOf("HKEY_CURRENT_USER"));  // not a file
    RegKey root;
    EXPECT_NE(store.Read("HKEY_CURRENT_USER", root).code, ERROR_SUCCESS);
    // Records whether the callback ran: it must not be offered an empty tree in place of settings
    // that could not be read.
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

// A regular file stands where a parent folder is needed. Unlike missing permissions, this stops
// root as well, so the test holds for any user.
TEST(SettingsFileStore, AFolderThatCannotBeMadeFailsTheWrite) {
    TempDir dir;
    WriteFile(dir.file("file"), "x");
    SettingsFileStore store(dir.file("file/Kordaxi"));
    RegKey root;
    // Reading treats the impossible folder like one never written; only the write reports an
    // error.
    EXPECT_EQ(store.Read("HKEY_CURRENT_USER", root).code, ERROR_SUCCESS);
    EXPECT_NE(store.Update("HKEY_CURRENT_USER", [](RegKey&) { return true; }).code, ERROR_SUCCESS);
}

// Each write reads the whole file, changes one value and stores it again, so without a lock
// between the processes one could overwrite the other's latest value.
TEST(SettingsFileStore, TwoProcessesWritingAtOnceLoseNothing) {
    constexpr int kCount = 150;
    TempDir dir;
    const std::string folder = dir.file("Kordaxi");

    QProcess other;
    // The helper gets the same folder, its own name prefix and the count; the final loop looks for
    // its values under b.
    other.start(QStringLiteral(SETTINGS_WRITER),
                {QString::fromStdString(folder), QStringLiteral("b"), QString::number(kCount)});
    ASSERT_TRUE(other.waitForStarted(30000));
    // Data may arrive in pieces, so the wait goes on until a whole line is there.
    while (!other.canReadLine())
        ASSERT_TRUE(other.waitForReadyRead(30000));
    ASSERT_EQ(other.readLine().trimmed(), "ready");

    SettingsFileStore store(folder);
    const FixedEnvironment environment;
    Registry registry(store, environment, '.');
    other.write("go\n");
    // QProcess buffers writes and no event loop runs during the loop below, so the line has to be
    // pushed out here for both sides to write at the same time.
    ASSERT_TRUE(other.waitForBytesWritten(30000));
    for (int n = 0; n < kCount; ++n)
        registry.SetValue(HKEY_CURRENT_USER, "Software\\Kordaxi", "a" + std::to_string(n),
                          REG_DWORD, RegVariant{}, RegVariant{static_cast<std::int32_t>(n)});
    // The other process must have ended before the check, or values it had not yet written would
    // look lost.
    ASSERT_TRUE(other.waitForFinished(120000));
    ASSERT_EQ(other.exitStatus(), QProcess::NormalExit);
    ASSERT_EQ(other.exitCode(), 0);

    for (const char* prefix : {"a", "b"})
        for (int n = 0; n < kCount; ++n) {
            // Covers a0 to a149 and b0 to b149. The default is an empty variant, so a lost value
            // differs even from a stored 0.
            const std::string name = prefix + std::to_string(n);
            EXPECT_EQ(registry.Value(HKEY_CURRENT_USER, "Software\\Kordaxi", name, REG_DWORD,
                                     RegVariant{}),
                      RegVariant{static_cast<std::int32_t>(n)})
                << name;
        }
}

}  // namespace
