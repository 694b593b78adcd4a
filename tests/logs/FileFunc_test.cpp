/*
 * Exercises the file helpers on real files, links, folders and FIFOs, each test inside its own
 * TempDir so that no state passes between tests. Readers report failure by their return value or
 * an empty text, replacements by a bool with an error text, and appends pass over failure
 * silently. The replacement tests also count the folder's entries, which reveals a temporary file
 * left behind. Tests that need root or a particular device skip themselves where it is not
 * available.
 */
#include "logs/FileFunc.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "tests/common/TestFiles.h"

namespace fs = std::filesystem;

namespace {

// Counts direct children only, without "." and "..". Links, folders and FIFOs count as one each,
// so a forgotten temporary raises the number.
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
    // The whole name must match, so a name cut short by one letter fails. Only * and ? act as
    // wildcards here: [K]* finds nothing, although a shell pattern would match the K. Folders
    // count as existing, by name and by pattern.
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
    // The append does not create the missing parent folder either.
    EXPECT_FALSE(FileExists(dir.file("nodir")));
}

// The third argument has three cases, and leaving it out is not the same as false. Omitted creates
// the file or appends to it, false appends only to a file that already exists, and true replaces
// the content or creates the file.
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
    // The length is given because a plain literal would end at its first zero byte. Zero and high
    // bytes must come back unchanged.
    WriteBytesToFile(dir.file("other.txt"), std::string("\0\xFF", 2), true);
    EXPECT_EQ(ReadWholeFile(dir.file("other.txt")), std::string("\0\xFF", 2));
}

TEST(FileFunc, Readers) {
    TempDir dir;
    // Starts filled, to prove that a failed read empties the buffer instead of leaving old content
    // in it.
    std::string bytes = "stale";
    EXPECT_FALSE(ReadFileBytes(dir.file("missing"), bytes));
    EXPECT_TRUE(bytes.empty());
    EXPECT_EQ(ReadFileText(dir.file("missing")), "");

    WriteFile(dir.file("empty"), "");
    // An empty file is a successful read. Only the return value tells it from a missing one, since
    // the buffer is empty in both cases.
    EXPECT_TRUE(ReadFileBytes(dir.file("empty"), bytes));
    EXPECT_TRUE(bytes.empty());

    fs::create_directory(dir.file("folder.log"));
    EXPECT_FALSE(ReadFileBytes(dir.file("folder.log"), bytes));
    EXPECT_EQ(ReadFileText(dir.file("folder.log")), "");

    // The factor 7 is odd, so i * 7 cut to a byte runs through all 256 values before it repeats.
    // Zero bytes and line ends therefore occur throughout, and a reader that stops at one or
    // returns only its first block fails.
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
    // The mask drops the file type bits and keeps the permissions, which must be those of the
    // replaced file.
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(CountEntries(dir.path()), 1);  // no temporary left behind

    // A target that does not exist yet is created, and the error argument may be left out.
    ASSERT_TRUE(ReplaceFileContent(dir.file("fresh.log"), "x"));
    EXPECT_EQ(ReadWholeFile(dir.file("fresh.log")), "x");

    // A directory where the file should be: refused, the directory stays.
    fs::create_directory(dir.file("folder.log"));
    EXPECT_FALSE(ReplaceFileContent(dir.file("folder.log"), "x", &error));
    EXPECT_FALSE(error.empty());
    EXPECT_TRUE(fs::is_directory(dir.file("folder.log")));

    // A missing folder: refused with a reason.
    error.clear();
    // The text was cleared just before, so a reason found afterwards comes from this call.
    EXPECT_FALSE(ReplaceFileContent(dir.file("nodir/x.log"), "x", &error));
    EXPECT_FALSE(error.empty());
    // The three are the replaced log, fresh.log and folder.log. The refused calls added neither a
    // temporary nor the folder nodir.
    EXPECT_EQ(CountEntries(dir.path()), 3);
}

TEST(FileFunc, ReplaceRefusesADeviceInThePlaceOfTheFile) {
    if (!fs::exists("/dev/full"))
        GTEST_SKIP() << "no /dev/full";
    TempDir dir;
    // Writes to /dev/full fail as if the disk were full, and the link puts that device where the
    // log should be.
    fs::create_symlink("/dev/full", dir.file("sink.log"));
    AppendTextToFile(dir.file("sink.log"), "x");  // the device takes nothing: passed over
    std::string error;
    EXPECT_FALSE(ReplaceFileContent(dir.file("sink.log"), "x", &error));
    EXPECT_FALSE(error.empty());
    // The refusal must leave the link itself in place, not swap it for a regular file.
    EXPECT_TRUE(fs::is_symlink(dir.file("sink.log")));
    EXPECT_EQ(CountEntries(dir.path()), 1);
}

// Nothing but a regular file is read, and nothing waits on what is there instead: a FIFO with
// no writer would hold an open for reading for ever.
TEST(FileFunc, ReadersRefuseWhatIsNotARegularFileWithoutWaiting) {
    TempDir dir;
    ASSERT_EQ(::mkfifo(dir.file("fifo.log").c_str(), 0600), 0);
    // The two links point at each other, so resolving either one never reaches a file.
    fs::create_symlink(dir.file("loop2.log"), dir.file("loop1.log"));
    fs::create_symlink(dir.file("loop1.log"), dir.file("loop2.log"));
    WriteFile(dir.file("real.log"), "data");
    fs::create_symlink(dir.file("real.log"), dir.file("link.log"));
    // An empty refusal does not mean readable: missing.log cannot be read, yet no reason is given
    // for it.
    const struct {
        const char* name;
        bool readable;
        const char* refusal;
    } cases[] = {
        {"fifo.log", false, "not a regular file"},
        {"loop1.log", false, "Too many levels of symbolic links"},
        {"missing.log", false, ""},
        {"link.log", true, ""},  // a link to a regular file is read
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string bytes;
        EXPECT_EQ(ReadFileBytes(dir.file(c.name), bytes), c.readable);
        EXPECT_EQ(ReadRefusal(dir.file(c.name)), c.refusal);
        // This comes after the read checks because it can change what they look at: it creates
        // missing.log and writes through link.log into real.log.
        AppendTextToFile(dir.file(c.name), "x");  // refused or written, never waiting
    }
    if (fs::exists("/dev/null")) {
        EXPECT_EQ(ReadRefusal("/dev/null"), "not a regular file");
    }
}

// A root job that replaces a user's file leaves it the user's.
TEST(FileFunc, AReplaceKeepsTheOwnerGroupAndMode) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "only root may give a file to another user";
    TempDir dir;
    const std::string f = dir.file("Kordaxi_Project_delta.log");
    // Both replacing functions must keep owner, group and mode, so each gets a round on a file
    // prepared afresh. The values differ from what a new file of root's would normally have, so
    // losing them shows.
    for (const bool orLink : {false, true}) {
        WriteFile(f, "old");
        ASSERT_EQ(::chown(f.c_str(), 65534, 65534), 0);
        ASSERT_EQ(::chmod(f.c_str(), 0620), 0);
        std::string error;
        ASSERT_TRUE(orLink ? ReplaceFileOrLink(f, "new", &error)
                           : ReplaceFileContent(f, "new", &error))
            << error;
        struct stat st {};
        ASSERT_EQ(::stat(f.c_str(), &st), 0);
        EXPECT_EQ(st.st_uid, 65534u) << orLink;
        EXPECT_EQ(st.st_gid, 65534u) << orLink;
        EXPECT_EQ(st.st_mode & 07777, 0620u) << orLink;
        EXPECT_EQ(ReadWholeFile(f), "new");
    }
}

TEST(FileFunc, ReplaceFileOrLinkReplacesALinkAndRefusesAFifo) {
    TempDir dir;
    const std::string readme = dir.file("readme.txt");
    WriteFile(dir.file("target"), "someone else's");
    ::chmod(dir.file("target").c_str(), 0600);
    // Unlike a write through the link, the replacement takes the place of the link itself, and the
    // target keeps its content.
    fs::create_symlink(dir.file("target"), readme);
    std::string error;
    ASSERT_TRUE(ReplaceFileOrLink(readme, "text", &error)) << error;
    EXPECT_FALSE(fs::is_symlink(readme));
    EXPECT_EQ(ReadWholeFile(readme), "text");
    EXPECT_EQ(ReadWholeFile(dir.file("target")), "someone else's");

    fs::remove(readme);
    fs::create_symlink(dir.file("nowhere"), readme);  // dangling: replaced, nothing created
    ASSERT_TRUE(ReplaceFileOrLink(readme, "again", &error)) << error;
    EXPECT_FALSE(fs::exists(dir.file("nowhere")));
    EXPECT_EQ(ReadWholeFile(readme), "again");

    // Removing a link leaves its target alone, so "target" still counts in the final number of
    // entries, next to the FIFO.
    fs::remove(readme);
    ASSERT_EQ(::mkfifo(readme.c_str(), 0600), 0);
    EXPECT_FALSE(ReplaceFileOrLink(readme, "x", &error));
    EXPECT_NE(error.find("not a regular file"), std::string::npos);
    EXPECT_EQ(fs::status(readme).type(), fs::file_type::fifo);
    EXPECT_EQ(CountEntries(dir.path()), 2);  // no temporary left behind
}
