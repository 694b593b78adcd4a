#include "merger/MergeLogs.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <sched.h>

#include <algorithm>
#include <filesystem>
#include <random>
#include <set>

#include "logs/DateText.h"
#include "logs/LogLine.h"
#include "logs/LogReader.h"
#include "tests/common/PlainMerge.h"
#include "tests/common/TestFiles.h"

// POSIX leaves this declaration to the program. It is handed to posix_spawn so the child runs with
// this process's environment.
extern char** environ;

namespace {

// Opens most input files and is expected at the start of every merged log. It ends in a
// two-character line end, which one case below cuts off.
const std::string kHeader(HeaderLine());

// "d hh:mm p" in, a data line out: date 27.09.2007 + d days.
std::string Line(int day, const char* time, const char* values) {
    // The first ten characters are the date alone, dd.mm.yyyy. For a line to count as a sample,
    // values must hold five tab-separated numbers; with only two the merge passes the line over.
    return cGMT::GetText(39351 + day, 0).substr(0, 10) + "\t" + time + "\t" + values + "\r\n";
}

std::vector<minime> ReadSamples(const std::string& path) {
    std::vector<minime> out;
    ReadLogLines(ReadWholeFile(path), 0, [&out](const minime& s) { out.push_back(s); });
    return out;
}

// Gives a test a folder of its own, so delta logs and leftovers of one test cannot reach another.
// Names passed to Merge are relative to this folder.
struct MergeDir {
    TempDir dir;
    // Initialised from dir, so it must stay declared after it: members are built in the order of
    // declaration.
    std::string delta = dir.file(kDeltaLogName);
    MergeResult Merge(const std::vector<std::string>& names, const MergeOptions& options = {}) {
        // The comma is the decimal separator of the output. Input may use a dot as well: 35.5
        // comes out as 35,5.
        return MergeLogs(names, dir.path(), ',', options);
    }
};

}  // namespace

// The first value of each line is its place in the expected order, 1 to 6. The files take turns on
// day 1, and on day 2 the second file's 08:00:00 comes before the first file's 09:00:00, so
// neither appending the files nor strict alternation would pass.
TEST(MergeLogs, WorkedOrderAcrossTwoFiles) {
    MergeDir m;
    WriteFile(m.dir.file("a.log"), kHeader + Line(1, "10:00:00", "1\t0\t0\t0\t0") +
                                       Line(1, "12:00:00", "3\t0\t0\t0\t0") +
                                       Line(2, "09:00:00", "6\t0\t0\t0\t0"));
    WriteFile(m.dir.file("b.log"), kHeader + Line(1, "11:00:00", "2\t0\t0\t0\t0") +
                                       Line(1, "13:00:00", "4\t0\t0\t0\t0") +
                                       Line(2, "08:00:00", "5\t0\t0\t0\t0"));
    const MergeResult r = m.Merge({"a.log", "b.log"});
    ASSERT_EQ(r.status, MergeResult::Status::Merged);
    // No two neighbours in the merged order are equal, so nothing is dropped and the count written
    // equals the count read.
    EXPECT_EQ(r.samplesRead, 6u);
    EXPECT_EQ(r.samplesWritten, 6u);
    EXPECT_EQ(ReadWholeFile(m.delta),
              kHeader + Line(1, "10:00:00", "1\t0\t0\t0\t0") +
                  Line(1, "11:00:00", "2\t0\t0\t0\t0") + Line(1, "12:00:00", "3\t0\t0\t0\t0") +
                  Line(1, "13:00:00", "4\t0\t0\t0\t0") + Line(2, "08:00:00", "5\t0\t0\t0\t0") +
                  Line(2, "09:00:00", "6\t0\t0\t0\t0"));
}

// Each case is one log under a header. In the first, the reading at 10:00:01 equals the one kept
// at 10:00:00 and is dropped, while the one at 10:00:03 stays because a different reading stands
// between. A repeat is thus judged by the five values against the last kept sample, not by its
// time or against the whole log.
TEST(MergeLogs, OrderAndRepeats) {
    const struct {
        const char* what;
        std::string content;
        std::string expected;
    } cases[] = {
        {"A, A, B, A gives A, B, A",
         Line(1, "10:00:00", "1\t2\t3\t4\t5") + Line(1, "10:00:01", "1\t2\t3\t4\t5") +
             Line(1, "10:00:02", "2\t2\t3\t4\t5") + Line(1, "10:00:03", "1\t2\t3\t4\t5"),
         Line(1, "10:00:00", "1\t2\t3\t4\t5") + Line(1, "10:00:02", "2\t2\t3\t4\t5") +
             Line(1, "10:00:03", "1\t2\t3\t4\t5")},
        {"the same moment: both kept, the later-read first",
         Line(1, "10:00:00", "1\t1\t1\t1\t1") + Line(1, "10:00:00", "2\t2\t2\t2\t2"),
         Line(1, "10:00:00", "2\t2\t2\t2\t2") + Line(1, "10:00:00", "1\t1\t1\t1\t1")},
        {"a date between two present dates goes between them",
         Line(1, "10:00:00", "1\t0\t0\t0\t0") + Line(3, "10:00:00", "3\t0\t0\t0\t0") +
             Line(2, "10:00:00", "2\t0\t0\t0\t0"),
         Line(1, "10:00:00", "1\t0\t0\t0\t0") + Line(2, "10:00:00", "2\t0\t0\t0\t0") +
             Line(3, "10:00:00", "3\t0\t0\t0\t0")},
        {"fixed-form numbers come out in the general form",
         Line(1, "10:00:00", "35,50\t20,00\t0,50\t12,25\t31,75"),
         Line(1, "10:00:00", "35,5\t20\t0,5\t12,25\t31,75")},
        {"dot decimals from another machine", Line(1, "10:00:00", "35.5\t20\t0.5\t12.25\t31.75"),
         Line(1, "10:00:00", "35,5\t20\t0,5\t12,25\t31,75")},
        {"stray lines passed over",
         std::string("\r\nno tabs\r\n") + "27.09.2007\t10:00:00\t1\t2\r\n" +
             Line(1, "10:00:00", "1\t2\t3\t4\t5"),
         Line(1, "10:00:00", "1\t2\t3\t4\t5")},
    };
    for (const auto& c : cases) {
        // A new folder for each case, so no case can pass on the delta log of the one before.
        MergeDir m;
        WriteFile(m.dir.file("x.log"), kHeader + c.content);
        ASSERT_EQ(m.Merge({"x.log"}).status, MergeResult::Status::Merged) << c.what;
        EXPECT_EQ(ReadWholeFile(m.delta), kHeader + c.expected) << c.what;
    }
}

// The first line is skipped by position, not by content: here it is a proper sample, and the
// 10:00:00 reading is lost from the result.
TEST(MergeLogs, LineZeroOfEveryFileIsPassedOver) {
    MergeDir m;
    WriteFile(m.dir.file("a.log"),
              Line(1, "10:00:00", "1\t0\t0\t0\t0") + Line(1, "11:00:00", "2\t0\t0\t0\t0"));
    ASSERT_EQ(m.Merge({"a.log"}).status, MergeResult::Status::Merged);
    EXPECT_EQ(ReadWholeFile(m.delta), kHeader + Line(1, "11:00:00", "2\t0\t0\t0\t0"));
}

// The old delta log counts as input only when its own name is in the list. With an empty list the
// merge still succeeds and replaces it, so its sample is gone and the header remains.
TEST(MergeLogs, NothingCheckedLeavesTheHeaderAlone) {
    MergeDir m;
    WriteFile(m.delta, kHeader + Line(1, "10:00:00", "1\t2\t3\t4\t5"));
    const MergeResult r = m.Merge({});
    EXPECT_EQ(r.status, MergeResult::Status::Merged);
    EXPECT_EQ(ReadWholeFile(m.delta), kHeader);
}

// A file counts as a log if it has the header as its first line or at least one sample. One such
// file is enough for the merge to go ahead; with none the status is NotLogs and the delta log
// keeps its bytes.
TEST(MergeLogs, FilesThatAreNoLogsOfTheSystem) {
    // The delta log is never in a checked list here, so this sample survives only where nothing is
    // replaced.
    const std::string old = kHeader + Line(1, "10:00:00", "1\t2\t3\t4\t5");
    const std::string requests = "127.0.0.1 GET / 200\r\n127.0.0.1 GET / 200\r\n";
    const struct {
        const char* what;
        std::vector<std::pair<std::string, std::string>> files;  // written before the merge
        std::vector<std::string> checked;
        MergeResult::Status status;
        // Expected only with NotLogs. In the merged cases it is empty even though site.log holds
        // nothing but requests, and a missing file is not named here either.
        std::vector<std::string> notLogs;
        std::string delta;  // after the merge
    } cases[] = {
        {"a request log and a text file: nothing replaced, both named",
         {{"site.log", requests}, {"notes.log", "a note\n"}},
         {"site.log", "notes.log"},
         MergeResult::Status::NotLogs,
         {"site.log", "notes.log"},
         old},
        {"an empty file is no log",
         {{"empty.log", ""}},
         {"empty.log"},
         MergeResult::Status::NotLogs,
         {"empty.log"},
         old},
        {"a missing file is told apart, as one that cannot be read",
         {{"site.log", requests}},
         {"gone.log", "site.log"},
         MergeResult::Status::NotLogs,
         {"site.log"},
         old},
        {"a log holding its header alone takes part",
         {{"site.log", requests}, {"new.log", kHeader}},
         {"site.log", "new.log"},
         MergeResult::Status::Merged,
         {},
         kHeader},
        {"a header without its line end is still a header",
         {{"new.log", kHeader.substr(0, kHeader.size() - 2)}},
         {"new.log"},
         MergeResult::Status::Merged,
         {},
         kHeader},
        {"one sample is enough, even after a line 0 that is no header",
         {{"site.log", requests + Line(1, "11:00:00", "1\t1\t1\t1\t1")}},
         {"site.log"},
         MergeResult::Status::Merged,
         {},
         kHeader + Line(1, "11:00:00", "1\t1\t1\t1\t1")},
    };
    for (const auto& c : cases) {
        MergeDir m;
        WriteFile(m.delta, old);
        for (const auto& [name, content] : c.files)
            WriteFile(m.dir.file(name), content);
        const MergeResult r = m.Merge(c.checked);
        EXPECT_EQ(r.status, c.status) << c.what;
        EXPECT_EQ(r.notLogFiles, c.notLogs) << c.what;
        EXPECT_EQ(ReadWholeFile(m.delta), c.delta) << c.what;
        // Whatever the outcome, no file with .tmp in its name may be left in the folder.
        for (const auto& e : std::filesystem::directory_iterator(m.dir.path()))
            EXPECT_EQ(e.path().filename().string().find(".tmp"), std::string::npos) << c.what;
    }
}

// The delta log is input and output at once, so its samples have to be read before it is replaced.
// Its own lines are out of order too, and the main log's 11:00:00 must land between them.
TEST(MergeLogs, TheDeltaLogMergedIntoItself) {
    MergeDir m;
    WriteFile(m.delta, kHeader + Line(1, "12:00:00", "2\t0\t0\t0\t0") +
                           Line(1, "10:00:00", "1\t0\t0\t0\t0"));
    // Written in fixed form on purpose: 1,50 must come out as 1,5 and 0,00 as 0.
    WriteFile(m.dir.file(kMainLogName), kHeader + Line(1, "11:00:00", "1,50\t0,00\t0\t0\t0"));
    const MergeResult r = m.Merge({kMainLogName, kDeltaLogName});
    ASSERT_EQ(r.status, MergeResult::Status::Merged);
    EXPECT_EQ(ReadWholeFile(m.delta), kHeader + Line(1, "10:00:00", "1\t0\t0\t0\t0") +
                                          Line(1, "11:00:00", "1,5\t0\t0\t0\t0") +
                                          Line(1, "12:00:00", "2\t0\t0\t0\t0"));
}

// A line with too few fields is passed over, but one with all seven whose last is no number stops
// the whole merge. The good file read before it must not reach the delta log either.
TEST(MergeLogs, UnreadableLineLeavesTheDeltaLogAsItWas) {
    MergeDir m;
    const std::string old = kHeader + Line(1, "10:00:00", "1\t2\t3\t4\t5");
    WriteFile(m.delta, old);
    WriteFile(m.dir.file("good.log"), kHeader + Line(1, "11:00:00", "1\t2\t3\t4\t6"));
    WriteFile(m.dir.file("bad.log"), kHeader + Line(1, "11:00:00", "1\t2\t3\t4\t6") +
                                         "27.09.2007\t11:00:01\t1\t2\t3\t4\tfive\r\n");
    const MergeResult r = m.Merge({"good.log", "bad.log"});
    EXPECT_EQ(r.status, MergeResult::Status::Unreadable);
    EXPECT_EQ(r.file, "bad.log");
    EXPECT_EQ(r.lineNumber, 3u);
    // The text is reported without its line end.
    EXPECT_EQ(r.lineText, "27.09.2007\t11:00:01\t1\t2\t3\t4\tfive");
    EXPECT_EQ(ReadWholeFile(m.delta), old);
}

// Names that cannot be read as files do not stop the merge as long as a log remains. They are
// reported in the order they were asked for.
TEST(MergeLogs, MissingFilesAreSkippedAndNamed) {
    MergeDir m;
    WriteFile(m.dir.file("a.log"), kHeader + Line(1, "10:00:00", "1\t2\t3\t4\t5"));
    std::filesystem::create_directory(m.dir.file("folder.log"));
    // Opening a pipe for reading normally waits for a writer, and none ever comes. A merge that
    // did so would hang here instead of failing.
    ASSERT_EQ(::mkfifo(m.dir.file("pipe.log").c_str(), 0600), 0);  // no writer: never blocks
    const MergeResult r = m.Merge({"gone.log", "a.log", "folder.log", "pipe.log"});
    EXPECT_EQ(r.status, MergeResult::Status::Merged);
    EXPECT_EQ(r.unreadableFiles, (std::vector<std::string>{"gone.log", "folder.log", "pipe.log"}));
    EXPECT_EQ(ReadWholeFile(m.delta), kHeader + Line(1, "10:00:00", "1\t2\t3\t4\t5"));
}

TEST(MergeLogs, UnwritableDeltaLogIsReportedAndKept) {
    MergeDir m;
    WriteFile(m.dir.file("a.log"), kHeader + Line(1, "10:00:00", "1\t2\t3\t4\t5"));
    // A directory stops the replacement for root as well, which taking away write permission would
    // not do.
    std::filesystem::create_directory(m.delta);  // something that is no file stands in the way
    const MergeResult r = m.Merge({"a.log"});
    EXPECT_EQ(r.status, MergeResult::Status::WriteFailed);
    EXPECT_FALSE(r.error.empty());
    EXPECT_TRUE(std::filesystem::is_directory(m.delta));
}

// A file newly created by root would belong to root, and the user could then lose write access to
// their own log. The merged delta log must therefore carry over the owner, group and mode of the
// one it replaces.
TEST(MergeLogs, ARootMergeLeavesTheDeltaLogTheUsers) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "only root may give a file to another user";
    MergeDir m;
    WriteFile(m.dir.file("a.log"), kHeader + Line(1, "10:00:00", "1\t2\t3\t4\t5"));
    WriteFile(m.delta, kHeader);
    ASSERT_EQ(::chown(m.delta.c_str(), 65534, 65534), 0);
    // Group write is the telling bit: under the common umask 022 a newly created file would get at
    // most 0644, so finding 0664 shows the mode was carried over.
    ASSERT_EQ(::chmod(m.delta.c_str(), 0664), 0);
    ASSERT_EQ(m.Merge({"a.log"}).status, MergeResult::Status::Merged);
    struct stat st {};
    ASSERT_EQ(::stat(m.delta.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, 65534u);
    EXPECT_EQ(st.st_gid, 65534u);
    // The mask drops the file type bits that stat puts in the same field.
    EXPECT_EQ(st.st_mode & 07777, 0664u);
    EXPECT_EQ(ReadWholeFile(m.delta), kHeader + Line(1, "10:00:00", "1\t2\t3\t4\t5"));
}

TEST(MergeLogs, NoLineAppendedByThePollerIsLost) {
    MergeDir m;
    constexpr int kLines = 20000;
    const std::string count = std::to_string(kLines);
    char* argv[] = {const_cast<char*>(DELTA_APPENDER), const_cast<char*>(m.delta.c_str()),
                    const_cast<char*>(count.c_str()), nullptr};
    // The appender says on one pipe that it waits, and goes on when the other has a byte.
    int go[2], waiting[2];
    ASSERT_EQ(pipe2(go, O_CLOEXEC), 0);
    ASSERT_EQ(pipe2(waiting, O_CLOEXEC | O_NONBLOCK), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, go[0], 3);
    posix_spawn_file_actions_adddup2(&actions, waiting[1], 4);
    pid_t child = 0;
    const int spawned = posix_spawn(&child, DELTA_APPENDER, &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(go[0]);
    ::close(waiting[1]);
    ASSERT_EQ(spawned, 0);
    // However the test ends, the appender is not left waiting.
    int status = 0;
    struct Ends {
        int go, waiting;
        pid_t child;
        bool reaped = false;
        ~Ends() {
            ::close(go);
            ::close(waiting);
            if (!reaped) {
                ::kill(child, SIGKILL);
                ::waitpid(child, nullptr, 0);
            }
        }
    } ends{go[1], waiting[0], child};

    // Merge again each time the poller has appended a few hundred lines since the last merge,
    // so the two keep taking turns at the lock until the poller is done; and whenever it waits
    // for a merge, so that merges meet lines still to come however slowly this test runs.
    int merges = 0;
    std::uintmax_t lastSize = 0;
    for (;;) {
        if (waitpid(child, &status, WNOHANG) == child) {
            ends.reaped = true;
            break;
        }
        char byte = 0;
        const bool appenderWaits = ::read(waiting[0], &byte, 1) == 1;
        std::error_code ec;
        const std::uintmax_t size = std::filesystem::file_size(m.delta, ec);
        if (!appenderWaits && (ec || size < lastSize + 16384)) {
            sched_yield();
            continue;
        }
        const MergeResult r = m.Merge({kDeltaLogName});
        ASSERT_EQ(r.status, MergeResult::Status::Merged) << r.file << ":" << r.lineNumber;
        lastSize = std::filesystem::file_size(m.delta, ec);
        ++merges;
        if (appenderWaits) {
            ASSERT_EQ(::write(go[1], &byte, 1), 1);
        }
    }
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), 0);
    EXPECT_GE(merges, 2);  // at least one merge ran while lines were being appended

    std::set<double> seen;
    for (const minime& s : ReadSamples(m.delta))
        EXPECT_TRUE(seen.insert(s.P1).second) << s.P1;
    EXPECT_EQ(seen.size(), static_cast<std::size_t>(kLines));
    if (!seen.empty()) {
        EXPECT_EQ(*seen.begin(), 0);
        EXPECT_EQ(*seen.rbegin(), kLines - 1);
    }
}

// Reading order runs through the files in the order of the list and through the lines of each.
// Within one moment it is reversed: in the three-file case 1, 2, 3 and 4 are read in that order at
// 10:00:00 and come out 4, 3, 2, 1.
TEST(MergeLogs, TiesAcrossFilesPutTheLaterReadFirst) {
    const struct {
        const char* what;
        // In the case about the repeat rule, 09:00:00 gives 1 and the tie at 10:00:00 gives 2,
        // then 1, so all three stay. With the tie the other way round, 1 would follow 1 and be
        // dropped, which makes a wrong tie order visible as a missing line.
        std::vector<std::string> files;  // read in this order
        std::string expected;
    } cases[] = {
        {"two files, one moment: the second file's sample first",
         {Line(1, "10:00:00", "1\t0\t0\t0\t0"), Line(1, "10:00:00", "2\t0\t0\t0\t0")},
         Line(1, "10:00:00", "2\t0\t0\t0\t0") + Line(1, "10:00:00", "1\t0\t0\t0\t0")},
        {"three files and a tie inside one: reading order reversed",
         {Line(1, "10:00:00", "1\t0\t0\t0\t0"),
          Line(1, "10:00:00", "2\t0\t0\t0\t0") + Line(1, "10:00:00", "3\t0\t0\t0\t0"),
          Line(1, "09:00:00", "5\t0\t0\t0\t0") + Line(1, "10:00:00", "4\t0\t0\t0\t0")},
         Line(1, "09:00:00", "5\t0\t0\t0\t0") + Line(1, "10:00:00", "4\t0\t0\t0\t0") +
             Line(1, "10:00:00", "3\t0\t0\t0\t0") + Line(1, "10:00:00", "2\t0\t0\t0\t0") +
             Line(1, "10:00:00", "1\t0\t0\t0\t0")},
        {"the same reading in two files: once",
         {Line(1, "10:00:00", "1\t2\t3\t4\t5"), Line(1, "10:00:00", "1\t2\t3\t4\t5")},
         Line(1, "10:00:00", "1\t2\t3\t4\t5")},
        {"a tie after the later file's moment before it: kept apart by the repeat rule",
         {Line(1, "10:00:00", "1\t0\t0\t0\t0"),
          Line(1, "09:00:00", "1\t0\t0\t0\t0") + Line(1, "10:00:00", "2\t0\t0\t0\t0")},
         Line(1, "09:00:00", "1\t0\t0\t0\t0") + Line(1, "10:00:00", "2\t0\t0\t0\t0") +
             Line(1, "10:00:00", "1\t0\t0\t0\t0")},
        {"the earlier file out of order, the later in order",
         {Line(2, "10:00:00", "1\t0\t0\t0\t0") + Line(1, "10:00:00", "2\t0\t0\t0\t0"),
          Line(1, "10:00:00", "3\t0\t0\t0\t0") + Line(2, "10:00:00", "4\t0\t0\t0\t0")},
         Line(1, "10:00:00", "3\t0\t0\t0\t0") + Line(1, "10:00:00", "2\t0\t0\t0\t0") +
             Line(2, "10:00:00", "4\t0\t0\t0\t0") + Line(2, "10:00:00", "1\t0\t0\t0\t0")},
    };
    for (const auto& c : cases) {
        MergeDir m;
        std::vector<std::string> names;
        for (std::size_t i = 0; i < c.files.size(); ++i) {
            // The names go into the list in reading order, which decides the ties.
            names.push_back("f" + std::to_string(i) + ".log");
            WriteFile(m.dir.file(names.back()), kHeader + c.files[i]);
        }
        ASSERT_EQ(m.Merge(names).status, MergeResult::Status::Merged) << c.what;
        EXPECT_EQ(ReadWholeFile(m.delta), kHeader + c.expected) << c.what;
    }
}

namespace {

// A reading as the test writes it, with what orders it: no code of the merge goes into the
// expected bytes.
struct TextSample {
    int day = 0;         // since 31.12.2007
    int seconds = 0;     // of the day
    // Must be spelled exactly as the merge prints it, 10,5 and not 10,50: repeats are found by
    // comparing this text, and it goes unchanged into the expected bytes.
    std::string values;  // the five percentages as the merge writes them, "," decimals
};

// Dates of 2008, written by hand: day 1 is 01.01.2008, up to day 59 (28.02.2008).
std::string DateText(int day) {
    // Day 41 gives month 2 and day 41 - 31 = 10, so 10.02.2008.
    const int month = day <= 31 ? 1 : 2, dom = day <= 31 ? day : day - 31;
    char text[32];
    std::snprintf(text, sizeof text, "%02d.%02d.2008", dom, month);
    return text;
}

std::string TimeText(int seconds) {
    char text[32];
    // 43200 gives 12:00:00 and 86399 gives 23:59:59.
    std::snprintf(text, sizeof text, "%02d:%02d:%02d", seconds / 3600, seconds / 60 % 60,
                  seconds % 60);
    return text;
}

// The values are passed apart from the sample so that a file can be written with dots while the
// sample keeps the comma form for the expected text.
std::string TextLine(const TextSample& s, const std::string& values) {
    return DateText(s.day) + "\t" + TimeText(s.seconds) + "\t" + values + "\r\n";
}

// Every sample of all files in reading order, then the order the merge must give: by moment,
// the later-read first, a reading equal to the one kept before it dropped.
std::string ExpectedMerge(const std::vector<TextSample>& read) {
    std::vector<std::size_t> order(read.size());
    // Starts with the last-read sample first. The stable sort leaves equal moments in that order,
    // which is the tie rule: of samples 0, 1 and 2 at one moment, 2 comes first.
    for (std::size_t i = 0; i < order.size(); ++i)
        order[i] = read.size() - 1 - i;
    std::stable_sort(order.begin(), order.end(), [&read](std::size_t a, std::size_t b) {
        return read[a].day != read[b].day ? read[a].day < read[b].day
                                          : read[a].seconds < read[b].seconds;
    });
    std::string out = kHeader;
    // Points at the values of the last sample written, null until there is one. It stays valid
    // because read is not changed here.
    const std::string* last = nullptr;
    for (std::size_t i : order) {
        if (last && *last == read[i].values)
            continue;
        out += TextLine(read[i], read[i].values);
        last = &read[i].values;
    }
    return out;
}

std::string Dotted(std::string values) {
    std::replace(values.begin(), values.end(), ',', '.');
    return values;
}

}  // namespace

// Five days and seven hours give 35 moments for up to 75 samples a round, so a wrong tie or repeat
// rule has many chances to show. The fixed seed lets a failing round be run again.
TEST(MergeLogs, RandomSmallMergesGiveTheWorkedOrder) {
    // Few dates, times and values, so ties across files and repeats are common.
    const char* const values[] = {"1\t2\t3\t4\t5", "2\t2\t3\t4\t5", "10,5\t0\t0\t0\t0,25"};
    std::mt19937 rng(12345);
    // The bounds of value must match the three entries of the array above. A size of 0 leaves a
    // file with its header alone, which still counts as a log.
    std::uniform_int_distribution<int> files(1, 3), size(0, 25), day(1, 5), hour(0, 6), value(0, 2);
    for (int round = 0; round < 200; ++round) {
        MergeDir m;
        std::vector<TextSample> read;
        std::vector<std::string> names;
        // Counts down, so with three files the reading order is f3, f2, f1. Samples are added to
        // read in that same order, as ExpectedMerge needs.
        for (int f = files(rng); f > 0; --f) {
            std::string text = kHeader;
            for (int n = size(rng); n > 0; --n) {
                read.push_back({day(rng), hour(rng) * 3600, values[value(rng)]});
                // The second file is written with decimal dots, yet its sample keeps the commas,
                // because the merge must write commas whatever it read.
                text +=
                    TextLine(read.back(), f == 2 ? Dotted(read.back().values) : read.back().values);
            }
            names.push_back("f" + std::to_string(f) + ".log");
            WriteFile(m.dir.file(names.back()), text);
        }
        const MergeResult r = m.Merge(names);
        ASSERT_EQ(r.status, MergeResult::Status::Merged) << "round " << round;
        EXPECT_EQ(r.samplesRead, read.size()) << "round " << round;
        // Stops at the first round that differs, since the number in the message is enough to find
        // it.
        ASSERT_EQ(ReadWholeFile(m.delta), ExpectedMerge(read)) << "round " << round;
    }
}

// The same comparison with 120000 samples in no order, so results must not depend on how the work
// is split up.
TEST(MergeLogs, BigLogsOutOfOrderGiveTheWorkedOrder) {
    // Big enough to be read, ordered and written in parts on many threads, with many samples
    // of one moment across and within files and many repeats.
    const char* const values[] = {"0\t33,25\t0\t0\t0", "10,5\t33,25\t0\t0\t0",
                                  "21\t33,25\t0\t0\t0"};
    std::mt19937 rng(777);
    std::uniform_int_distribution<int> day(1, 41), second(0, 86399), tie(0, 3), value(0, 2);
    MergeDir m;
    std::vector<TextSample> read;
    std::vector<std::string> names;
    for (int f = 0; f < 3; ++f) {
        std::string text = kHeader;
        for (int i = 0; i < 40000; ++i) {
            // About one sample in four falls on 12:00:00 sharp. Spread over 41 days, that is some
            // 700 samples for one moment of a day, drawn from all three files.
            read.push_back({day(rng), tie(rng) == 0 ? 43200 : second(rng), values[value(rng)]});
            text += TextLine(read.back(), f == 1 ? Dotted(read.back().values) : read.back().values);
        }
        names.push_back("part" + std::to_string(f) + ".log");
        WriteFile(m.dir.file(names.back()), text);
    }
    // Worked out once and used for both settings: the size of the runs may change how the merge
    // sorts, never its bytes.
    const std::string expected = ExpectedMerge(read);
    // Sorted in one run a thread, and in runs of 1000 samples kept in the folder meanwhile.
    for (const std::size_t runSamples : {std::size_t{0}, std::size_t{1000}}) {
        MergeOptions options;
        options.runSamples = runSamples;
        const MergeResult r = m.Merge(names, options);
        ASSERT_EQ(r.status, MergeResult::Status::Merged) << runSamples;
        EXPECT_EQ(r.samplesRead, read.size()) << runSamples;
        EXPECT_EQ(r.samplesWritten,
                  static_cast<std::size_t>(std::count(expected.begin(), expected.end(), '\n')) - 1);
        // Guards the test itself: if no repeat had been dropped, the input would not be exercising
        // that rule.
        EXPECT_LT(r.samplesWritten, read.size());
        // Compared as a truth value so that a failure does not print megabytes of log.
        EXPECT_TRUE(ReadWholeFile(m.delta) == expected) << runSamples;
        std::set<std::string> left;
        for (const auto& e : std::filesystem::directory_iterator(m.dir.path()))
            if (e.path().filename().string().find(".tmp") != std::string::npos)
                left.insert(e.path().filename().string());
        // The message is built only when the check fails, and then the set has a first element to
        // show.
        EXPECT_TRUE(left.empty()) << *left.begin();
        // Without this the second setting could pass on the file left by the first.
        std::filesystem::remove(m.delta);
    }
}

// The expected bytes come from PlainMerge, which is given the same texts and names in the same
// order as the merge under test.
TEST(MergeLogs, BigLogsInTimeOrderGiveThePlainMergesBytes) {
    // Logs in time order, big enough to be read in many chunks on many threads and written in
    // many parts; ties within and across logs, repeats, both separators.
    MergeDir m;
    std::mt19937 rng(4242);
    std::uniform_int_distribution<int> gap(0, 3), value(0, 2);
    std::vector<PlainInput> plain;
    std::vector<std::string> names;
    for (int f = 0; f < 3; ++f) {
        std::string text = kHeader;
        // The count of seconds is above three thousand million, too big for 32 bits, hence the LL.
        // The logs start one second apart and cover much the same span, so their samples
        // interleave.
        std::int64_t seconds = 39352LL * 86400 + f;
        for (int i = 0; i < 150000; ++i) {
            // Never goes back, so each log is in time order; a gap of 0 makes a tie inside it.
            // With 1.5 seconds on average, 150000 lines run over about two and a half days and so
            // cross midnight.
            seconds += gap(rng);
            minime s;
            s.XDATE = static_cast<double>(seconds / 86400);
            s.XTIME = TimeValueFromSeconds(seconds % 86400);
            // Gives 0, 10.5 or 21, which a double holds exactly, so rounding cannot make equal
            // readings differ.
            s.P1 = value(rng) * 10.5;
            s.P2 = 33.25;
            AppendStampedDeltaLine(text, s, f == 1 ? '.' : ',');
        }
        names.push_back("part" + std::to_string(f) + ".log");
        // Has to come before the next line, which moves the text away.
        WriteFile(m.dir.file(names.back()), text);
        plain.push_back({names.back(), std::move(text)});
    }
    const PlainMergeResult expected = PlainMerge(plain, ',');
    const MergeResult r = m.Merge(names);
    ASSERT_EQ(r.status, MergeResult::Status::Merged);
    EXPECT_EQ(r.samplesRead, expected.result.samplesRead);
    EXPECT_EQ(r.samplesWritten, expected.result.samplesWritten);
    // Checked as a truth value here too, to keep a failure from printing both logs.
    EXPECT_TRUE(ReadWholeFile(m.delta) == expected.deltaLog);
}
