#include "logs/FileFunc.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "tests/common/TestFiles.h"

namespace fs = std::filesystem;

namespace {

int CountEntries(const std::string& dir) {
    int n = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir))
        ++n;
    return n;
}

}  // namespace

TEST(FileFunc, FileExistsWithWildcards) {
    TempDir dir;
    WriteFile(dir.file("Kordaxi_Project.log"), "x");
    fs::create_directory(dir.file("sub"));
    const struct {
        const char* name;
        bool exists;
    } cases[] = {
        {"Kordaxi_Project.log", true},
        {"*.log", true},
        {"Kordaxi_*", true},
        {"K?rdaxi_Project.log", true},
        {"*.txt", false},
        {"missing.log", false},
        {"sub", true},
        {"s?b", true},
        {"Kordaxi_Project.lo", false},
        {"*Project*", true},
        {"[K]*", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FileExists(dir.file(c.name)), c.exists) << c.name;
    EXPECT_FALSE(FileExists(""));
    EXPECT_FALSE(FileExists(dir.file("nodir/*.log")));
}

TEST(FileFunc, AppendCreatesThenAppends) {
    TempDir dir;
    const std::string f = dir.file("a.log");
    AppendTextToFile(f, "one\r\n");
    AppendTextToFile(f, "two\r\n");
    EXPECT_EQ(ReadWholeFile(f), "one\r\ntwo\r\n");
    AppendTextToFile(dir.file("nodir/a.log"), "lost");  // passed over
    EXPECT_FALSE(FileExists(dir.file("nodir")));
}

TEST(FileFunc, WriteBytesFlagCases) {
    TempDir dir;
    const std::string f = dir.file("readme.txt");
    WriteBytesToFile(f, "abc", false);  // never creates
    EXPECT_FALSE(FileExists(f));
    WriteBytesToFile(f, "abc");  // omitted: creates
    WriteBytesToFile(f, "def");  // omitted: at the end
    EXPECT_EQ(ReadWholeFile(f), "abcdef");
    WriteBytesToFile(f, "gh", false);  // existing: at the end
    EXPECT_EQ(ReadWholeFile(f), "abcdefgh");
    WriteBytesToFile(f, "new", true);  // replaces the whole content
    EXPECT_EQ(ReadWholeFile(f), "new");
    WriteBytesToFile(dir.file("other.txt"), std::string("\0\xFF", 2), true);
    EXPECT_EQ(ReadWholeFile(dir.file("other.txt")), std::string("\0\xFF", 2));
}

TEST(FileFunc, Readers) {
    TempDir dir;
    std::string bytes = "stale";
    EXPECT_FALSE(ReadFileBytes(dir.file("missing"), bytes));
    EXPECT_TRUE(bytes.empty());
    EXPECT_EQ(ReadFileText(dir.file("missing")), "");

    WriteFile(dir.file("empty"), "");
    EXPECT_TRUE(ReadFileBytes(dir.file("empty"), bytes));
    EXPECT_TRUE(bytes.empty());

    fs::create_directory(dir.file("folder.log"));
    EXPECT_FALSE(ReadFileBytes(dir.file("folder.log"), bytes));
    EXPECT_EQ(ReadFileText(dir.file("folder.log")), "");

    std::string big(300000, '\0');
    for (std::size_t i = 0; i < big.size(); ++i)
        big[i] = static_cast<char>(i * 7);
    WriteFile(dir.file("big"), big);
    EXPECT_TRUE(ReadFileBytes(dir.file("big"), bytes));
    EXPECT_EQ(bytes, big);
    EXPECT_EQ(ReadFileText(dir.file("big")), big);
}

TEST(FileFunc, ReplaceFileContentIsWholeOrNothing) {
    TempDir dir;
    const std::string f = dir.file("Kordaxi_Project_delta.log");
    WriteFile(f, "old content");
    ::chmod(f.c_str(), 0640);
    std::string error;
    ASSERT_TRUE(ReplaceFileContent(f, "new content", &error)) << error;
    EXPECT_EQ(ReadWholeFile(f), "new content");
    struct stat st {};
    ::stat(f.c_str(), &st);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(CountEntries(dir.path()), 1);  // no temporary left behind

    ASSERT_TRUE(ReplaceFileContent(dir.file("fresh.log"), "x"));
    EXPECT_EQ(ReadWholeFile(dir.file("fresh.log")), "x");

    // A directory where the file should be: refused, the directory stays.
    fs::create_directory(dir.file("folder.log"));
    EXPECT_FALSE(ReplaceFileContent(dir.file("folder.log"), "x", &error));
    EXPECT_FALSE(error.empty());
    EXPECT_TRUE(fs::is_directory(dir.file("folder.log")));

    // A missing folder: refused with a reason.
    error.clear();
    EXPECT_FALSE(ReplaceFileContent(dir.file("nodir/x.log"), "x", &error));
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(CountEntries(dir.path()), 3);
}

TEST(FileFunc, ReplaceRefusesADeviceInThePlaceOfTheFile) {
    if (!fs::exists("/dev/full"))
        GTEST_SKIP() << "no /dev/full";
    TempDir dir;
    fs::create_symlink("/dev/full", dir.file("sink.log"));
    AppendTextToFile(dir.file("sink.log"), "x");  // the device takes nothing: passed over
    std::string error;
    EXPECT_FALSE(ReplaceFileContent(dir.file("sink.log"), "x", &error));
    EXPECT_FALSE(error.empty());
    EXPECT_TRUE(fs::is_symlink(dir.file("sink.log")));
    EXPECT_EQ(CountEntries(dir.path()), 1);
}
