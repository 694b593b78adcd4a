/*
 * Puts trouble in the way of LogAppender and compares the log, byte for byte, with the samples
 * sent. The trouble comes from ScriptedWriter, which makes chosen writes or cut-backs fail on a
 * real file, or from a held LogLock, a second appender, odd file types and a small tmpfs that is
 * filled up. The samples are numbered, so a lost, doubled or reordered one shows in the
 * comparison. After a failed write the waiting lines go out with the next append, while lines held
 * up by a lock are written by a worker, which is why those tests wait instead of appending again.
 */
#include "logs/LogAppender.h"

#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "logs/LogLine.h"
#include "logs/LogLock.h"
#include "tests/common/RussianText.h"
#include "tests/common/TestFiles.h"
#include "tests/doubles/LockedAppend.h"

namespace fs = std::filesystem;
using Kind = LogAppender::State::Kind;

namespace {

const std::string kHeader(HeaderLine());

// The number serves both as the seconds and as the first value, so a line names its sample:
// Line(7) holds 22:30:07 and 7,5. It has to stay within 0 to 59 to give a real time. Lines below
// 10 are 43 bytes long with their CR LF, the others 44.
std::string Line(int i) {
    return "27.09.2007\t22:30:" + std::string(i < 10 ? "0" : "") + std::to_string(i) + "\t" +
           std::to_string(i) + ",5\t27,8\t9,6\t19,8\t2,1\r\n";
}

// The range is half open: Lines(1, 3) is samples 1 and 2, and equal ends give an empty text.
std::string Lines(int from, int to) {
    std::string text;
    for (int i = from; i < to; ++i)
        text += Line(i);
    return text;
}

// What each write call does, in turn; once the script is used up every write is whole.
struct Step {
    enum Kind { Whole, Fail, Short } kind;
    // Bytes held back from a Short write; the other kinds ignore it.
    std::size_t shortBy = 0;
};

// Hands the bytes on to the real FileWriter, so the file shows exactly what a partial or failed
// write leaves behind. Tests change the fields while an appender is using the writer, and the
// change counts from its next call.
class ScriptedWriter final : public FileWriter {
  public:
    std::vector<Step> script;
    // Clearing the script leaves this index where it was; it is then not below the size of the
    // script, so the writes that follow are whole.
    std::size_t next = 0;
    bool truncateFails = false;

    ssize_t Write(int fd, const char* data, std::size_t size) override {
        const Step step = next < script.size() ? script[next++] : Step{Step::Whole};
        if (step.kind == Step::Fail) {
            // Set as write(2) would set it, because the tests look for this error's text in the
            // reason the appender gives.
            errno = ENOSPC;
            return -1;
        }
        // At least one byte goes in, however large shortBy is, so a short write is never an empty
        // one. Of a 43-byte line, shortBy 20 lets 23 bytes in and shortBy 90 lets in 1. The size
        // must not be 0, or size - 1 would wrap around.
        if (step.kind == Step::Short)
            return FileWriter::Write(fd, data, size - std::min(size - 1, step.shortBy));
        return FileWriter::Write(fd, data, size);
    }
    int Truncate(int fd, off_t size) override {
        // The file keeps its length here, so the part line that was to be cut off stays at its
        // end.
        if (truncateFails) {
            errno = EIO;
            return -1;
        }
        return FileWriter::Truncate(fd, size);
    }
};

// The log holds `start`, then whole lines only: the first `landed` samples, in order.
void ExpectWholeLines(const std::string& log, const std::string& start, int landed) {
    EXPECT_EQ(ReadWholeFile(log), start + Lines(0, landed));
}

}  // namespace

// Each case appends five samples into trouble, then one more once the disk is well: after
// every append the log holds its header and whole lines; at the end every sample, once, in
// order.
TEST(LogAppender, FaultTable) {
    // Steps belong to write calls, not to appends: a short write is followed by another for the
    // rest, so one append can use up two steps. The first write to a new or empty log carries the
    // header and the first line together.
    const Step fail{Step::Fail};
    const Step whole{Step::Whole};
    const struct Case {
        const char* name;
        const char* start;  // nullptr: no file; otherwise the file's bytes before
        std::vector<Step> script;
        // Traced for "short by 20 in the second line": the first append is whole, giving 1. The
        // second writes 23 of 43 bytes, fails on the rest and cuts the part back, so it is still
        // 1. The third finds the script used up and writes both waiting samples, giving 3.
        std::vector<int> landedAfter;  // samples in the file after each of the five appends
    } cases[] = {
        {"first write fails with ENOSPC", "", {fail}, {0, 2, 3, 4, 5}},
        {"third write fails with ENOSPC", "", {whole, whole, fail}, {1, 2, 2, 4, 5}},
        {"every write fails until the end", "", {fail, fail, fail, fail, fail}, {0, 0, 0, 0, 0}},
        {"short by 1, then no room", "", {{Step::Short, 1}, fail}, {0, 2, 3, 4, 5}},
        {"short by 20 in the second line, then no room",
         "",
         {whole, {Step::Short, 20}, fail},
         {1, 1, 3, 4, 5}},
        {"short by 5, the rest then goes in", "", {{Step::Short, 5}}, {1, 2, 3, 4, 5}},
        {"short into the header of a new log", nullptr, {{Step::Short, 90}, fail}, {0, 2, 3, 4, 5}},
        {"empty log: the header comes first", "", {}, {1, 2, 3, 4, 5}},
        {"header only, no room", "H", {fail, fail}, {0, 0, 3, 4, 5}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string log = dir.file(kMainLogName);
        // "H" stands for the header, which is built at run time and cannot sit in the table as a
        // literal.
        if (c.start)
            WriteFile(log, std::string(c.start) == "H" ? kHeader : c.start);
        ScriptedWriter writer;
        writer.script = c.script;
        {
            // The block ends the appender before the last look at the file, so anything written on
            // destruction would show there too.
            LogAppender appender(log, writer);
            for (int i = 0; i < 5; ++i) {
                appender.Append(Line(i));
                const int landed = c.landedAfter[i];
                // A log that never took a byte may still be as it was.
                if (landed == 0 && ReadWholeFile(log) != kHeader)
                    EXPECT_EQ(ReadWholeFile(log), c.start && *c.start == 'H' ? kHeader : "");
                else
                    ExpectWholeLines(log, kHeader, landed);
                const LogAppender::State state = appender.CurrentState();
                // What was sent and did not land must still be in memory: with two samples landed
                // after the third append, one is queued.
                EXPECT_EQ(state.queued, static_cast<std::size_t>(i + 1 - landed));
                EXPECT_EQ(state.kind, landed == i + 1 ? Kind::Ok : Kind::Failing);
                if (state.kind == Kind::Failing) {
                    EXPECT_NE(state.reason.find(std::strerror(ENOSPC)), std::string::npos);
                }
            }
            writer.script.clear();
            appender.Append(Line(5));
            // Comparing with a fresh State also shows that no reason, count or error is left over
            // from the trouble.
            EXPECT_EQ(appender.CurrentState(), LogAppender::State{});
        }
        ExpectWholeLines(log, kHeader, 6);
    }
}

TEST(LogAppender, ACutBackThatFailsIsMadeAtTheNextAppend) {
    TempDir dir;
    const std::string log = dir.file(kMainLogName);
    ScriptedWriter writer;
    // The second append uses the last two steps: 36 of its 43 bytes go in, then the write of the
    // other 7 fails.
    writer.script = {Step{Step::Whole}, Step{Step::Short, 7}, Step{Step::Fail}};
    writer.truncateFails = true;
    LogAppender appender(log, writer);
    appender.Append(Line(0));
    appender.Append(Line(1));  // a part line stays: the cut-back failed
    EXPECT_NE(appender.CurrentState().reason.find("part line"), std::string::npos);
    writer.truncateFails = false;
    // The owed cut has to come before the write. Otherwise sample 1, which is still queued, would
    // be written straight after its own first 36 bytes and the two would run together.
    appender.Append(Line(2));
    ExpectWholeLines(log, kHeader, 3);
    EXPECT_EQ(appender.CurrentState().kind, Kind::Ok);
}

// A cut-back owed to the file is made only while the file still ends with the part line: lines
// another appender wrote since stay, and the part line left among them is told.
TEST(LogAppender, AnOwedCutBackNeverTakesAnotherAppendersLines) {
    const std::string other = "27.09.2007\t23:00:00\t1,5\t2,5\t3,5\t4,5\t5,5\r\n";
    // Stays means the other appender closes the part line with CR LF and keeps it, Cut that it
    // removes the part line and counts it, Whole that it adds the missing LF and so completes the
    // sample.
    enum Fate { Stays, Cut, Whole };  // what the other appender's look at the end makes of it
    const struct {
        const char* name;
        std::size_t shortBy;  // how much of the line did not go in
        Fate fate;
    } cases[] = {
        {"the part line is taken as it is", 7, Stays},
        {"the part line is cut by the other", 40, Cut},
        {"only the LF was missing: the line is whole", 1, Whole},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string log = dir.file(kMainLogName);
        ScriptedWriter writer;
        writer.script = {Step{Step::Whole}, Step{Step::Short, c.shortBy}, Step{Step::Fail}};
        writer.truncateFails = true;
        LogAppender ours(log, writer);
        ours.Append(Line(0));
        ours.Append(Line(1));  // a part line stays: the cut-back failed
        ASSERT_NE(ours.CurrentState().reason.find("part line"), std::string::npos);
        const std::string part = Line(1).substr(0, Line(1).size() - c.shortBy);
        // The rest of the case depends on this exact end of the file: 36 bytes of the line, 3
        // bytes, or all of it but the LF.
        ASSERT_EQ(ReadWholeFile(log), kHeader + Line(0) + part);
        {
            // This appender has the default writer, so its own writes and cuts go through while
            // those of the first one are still made to fail.
            LogAppender theirs(log);
            theirs.Append(other);
            theirs.Append(other);
            EXPECT_EQ(theirs.CurrentState().partLines, c.fate == Cut ? 1u : 0u);
        }
        const std::string between = c.fate == Cut ? "" : c.fate == Whole ? Line(1) : part + "\r\n";
        ASSERT_EQ(ReadWholeFile(log), kHeader + Line(0) + between + other + other);

        // From here a cut would succeed, and cutting to the length from before the part line would
        // take both of the other appender's lines with it.
        writer.truncateFails = false;
        ours.Append(Line(2));
        // Sample 1 is still queued in the first appender. If the other one completed it in the
        // file, writing it again would double it, so only sample 2 may follow; otherwise both go
        // in.
        EXPECT_EQ(ReadWholeFile(log), kHeader + Line(0) + between + other + other +
                                          (c.fate == Whole ? Line(2) : Lines(1, 3)));
        const LogAppender::State state = ours.CurrentState();
        EXPECT_EQ(state.kind, Kind::Ok);
        EXPECT_EQ(state.queued, 0u);
        // Only a part line that is still in the file counts here. One that was cut is counted by
        // the appender that cut it, and a completed one is no part line any more.
        EXPECT_EQ(state.partLines, c.fate == Stays ? 1u : 0u);
        if (c.fate == Stays) {
            EXPECT_NE(state.lastPartLine.find("other lines came after it"), std::string::npos);
        }
    }
}

// The old text is kept and only its line end is completed. In the second case the CR is already
// there, so a lone LF is added; a full CR LF would leave CR CR LF.
TEST(LogAppender, ALastLineWithoutItsEndIsEndedFirst) {
    const struct {
        std::string before, after;
    } cases[] = {
        {kHeader + "26.09.2007\t10:0", kHeader + "26.09.2007\t10:0\r\n"},
        {kHeader + Line(9).substr(0, Line(9).size() - 1), kHeader + Line(9)},
    };
    for (const auto& c : cases) {
        TempDir dir;
        const std::string log = dir.file(kMainLogName);
        WriteFile(log, c.before);
        ASSERT_TRUE(AppendLogLine(log, Line(0)));
        EXPECT_EQ(ReadWholeFile(log), c.after + Line(0));
    }
}

TEST(LogAppender, AFullQueueGivesUpItsOldestLinesAndCountsThem) {
    TempDir dir;
    const std::string log = dir.file(kMainLogName);
    ScriptedWriter writer;
    writer.script.assign(5, Step{Step::Fail});
    // Room for three lines: after five failed appends samples 0 and 1 are given up, and 2, 3 and 4
    // wait.
    LogAppender appender(log, writer, 3);
    for (int i = 0; i < 5; ++i)
        appender.Append(Line(i));
    EXPECT_EQ(appender.CurrentState().queued, 3u);
    EXPECT_EQ(appender.CurrentState().dropped, 2u);
    appender.Append(Line(5));  // the queue is full: 2 goes too
    // Room for the new line is made before the write is tried, so sample 2 is lost although the
    // disk takes everything again.
    EXPECT_EQ(ReadWholeFile(log), kHeader + Lines(3, 6));
    EXPECT_EQ(appender.CurrentState().dropped, 3u);
    // The kind tells whether writing works now; the count of lost lines stays after it has
    // recovered.
    EXPECT_EQ(appender.CurrentState().kind, Kind::Ok);
}

// A merge holds the lock: the appends return at once and wait, in order, for the worker.
TEST(LogAppender, HeldLockSendsTheLinesToTheWorkerInOrder) {
    TempDir dir;
    const std::string log = dir.file(kDeltaLogName);
    LogAppender appender(log);
    appender.Append(Line(0));
    std::vector<LogAppender::State> told;
    std::mutex toldMutex;
    // The handler can be called from the worker's thread, so the list is touched only under its
    // mutex.
    appender.SetStateHandler([&](const LogAppender::State& s) {
        std::lock_guard<std::mutex> lock(toldMutex);
        told.push_back(s);
    });
    {
        const LogLock merge(log, LogLock::Mode::Exclusive);
        // Without the lock the appends below would be written at once, and the test would show
        // nothing about waiting.
        ASSERT_TRUE(merge.Held());
        for (int i = 1; i < 50; ++i)
            appender.Append(Line(i));  // returns while the lock is still held
        EXPECT_EQ(ReadWholeFile(log), kHeader + Line(0));
        EXPECT_EQ(appender.CurrentState().kind, Kind::Waiting);
        EXPECT_EQ(appender.CurrentState().queued, 49u);
    }
    // The lock went with the block above, so the worker can now empty the queue. The 30 seconds
    // are a limit, not a delay.
    ASSERT_TRUE(appender.WaitIdle(std::chrono::seconds(30)));
    EXPECT_EQ(ReadWholeFile(log), kHeader + Lines(0, 50));
    appender.Append(Line(50));  // the lock is free: written at once again
    EXPECT_EQ(ReadWholeFile(log), kHeader + Lines(0, 51));
    std::lock_guard<std::mutex> lock(toldMutex);
    ASSERT_FALSE(told.empty());
    // The last state told has to be the recovered one, or a listener would go on showing that
    // lines wait.
    EXPECT_EQ(told.back(), LogAppender::State{});
    EXPECT_TRUE(std::any_of(told.begin(), told.end(),
                            [](const auto& s) { return s.kind == Kind::Waiting; }));
}

TEST(LogAppender, TheEndWritesWhatWaitsOrCountsWhatCouldNotBe) {
    TempDir dir;
    const std::string log = dir.file(kDeltaLogName);
    {
        LogAppender appender(log);
        // Declared after the appender, so the lock is let go before the appender is destroyed. Its
        // destructor could then write, and the check after the block shows that lines already
        // given up are not written late.
        const LogLock merge(log, LogLock::Mode::Exclusive);
        appender.Append(Line(0));
        appender.Append(Line(1));
        // The lock stays held past the deadline: both lines are given up, and said so.
        EXPECT_EQ(appender.Finish(std::chrono::steady_clock::now()), 2u);
        EXPECT_EQ(appender.CurrentState().dropped, 2u);
        EXPECT_EQ(appender.CurrentState().kind, Kind::Failing);
    }
    EXPECT_FALSE(fs::exists(log));
    {
        // The merge ends while the program ends: the lines go out in order.
        LogAppender appender(log);
        // The optional lets the lock be dropped in the middle of the block, while the appender is
        // still alive.
        std::optional<LogLock> merge(std::in_place, log, LogLock::Mode::Exclusive);
        appender.Append(Line(0));
        appender.Append(Line(1));
        // Finish cannot return 99 for two lines, so a 0 below proves that the thread stored its
        // result.
        std::size_t left = 99;
        // Finish waits for the lock this thread holds, so it needs a thread of its own. Whether
        // the lock is dropped before or after Finish starts, both lines must go out. The result is
        // read only after the join.
        std::thread end([&] {
            left = appender.Finish(std::chrono::steady_clock::now() + std::chrono::seconds(30));
        });
        merge.reset();
        end.join();
        EXPECT_EQ(left, 0u);
    }
    EXPECT_EQ(ReadWholeFile(log), kHeader + Lines(0, 2));
}

// Opening a FIFO for writing normally blocks until a reader comes, so a test that hangs here means
// the kind of file was not checked without blocking.
TEST(LogAppender, WhatIsNotARegularFileIsRefusedWithoutWaiting) {
    const struct {
        const char* name;
        const char* reason;
        std::function<void(const std::string&, TempDir&)> make;
    } cases[] = {
        {"FIFO", "not a regular file",
         [](const std::string& p, TempDir&) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }},
        {"symlink loop", "symbolic link",
         [](const std::string& p, TempDir& d) {
             // The two links point at each other, so the path never leads to a file.
             fs::create_symlink(d.file("b.log"), p);
             fs::create_symlink(p, d.file("b.log"));
         }},
        {"symlink to a regular file", "symbolic link",
         [](const std::string& p, TempDir& d) {
             WriteFile(d.file("elsewhere.txt"), "keep");
             fs::create_symlink(d.file("elsewhere.txt"), p);
         }},
        {"folder", "not a regular file",
         [](const std::string& p, TempDir&) { fs::create_directory(p); }},
        {"missing folder", "No such file", [](const std::string&, TempDir&) {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string log = std::string(c.name) == "missing folder"
                                    ? dir.file("gone/" + std::string(kMainLogName))
                                    : dir.file(kMainLogName);
        c.make(log, dir);
        LogAppender appender(log);
        appender.Append(Line(0));
        const LogAppender::State state = appender.CurrentState();
        EXPECT_EQ(state.kind, Kind::Failing);
        EXPECT_NE(state.reason.find(c.reason), std::string::npos) << state.reason;
        // A refused path does not cost the line: it stays queued, as it does after a failed write.
        EXPECT_EQ(state.queued, 1u);
        if (fs::exists(dir.file("elsewhere.txt"))) {
            EXPECT_EQ(ReadWholeFile(dir.file("elsewhere.txt")), "keep");
        }
        std::string error;
        EXPECT_FALSE(AppendLogLine(log, Line(0), &error));
        EXPECT_FALSE(error.empty());
    }
}

TEST(LogAppender, TroubleIsPrintedOncePerChange) {
    std::FILE* out = std::tmpfile();
    ASSERT_NE(out, nullptr);
    // The printer remembers what it last told. Of the seven calls below three print: the first
    // failure, the first lost line and the recovery. A longer queue or a second lost line prints
    // nothing.
    const auto print = PrintAppendTrouble(out, kMainLogName);
    LogAppender::State failing;
    failing.kind = Kind::Failing;
    failing.reason = "cannot write: No space left on device";
    failing.error = ENOSPC;
    print(LogAppender::State{});
    for (std::size_t queued = 1; queued <= 3; ++queued) {
        failing.queued = queued;
        print(failing);  // one line for the three
    }
    failing.dropped = 1;
    print(failing);  // the first line given up
    failing.dropped = 2;
    print(failing);
    LogAppender::State well;
    well.dropped = 2;
    print(well);  // working again
    // A stream open for both writing and reading must be repositioned or flushed before it turns
    // from output to input.
    std::rewind(out);
    std::vector<std::string> lines;
    char buf[512];
    while (std::fgets(buf, sizeof buf, out))
        lines.emplace_back(buf);
    std::fclose(out);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_NE(lines[0].find("запись не удаётся (нет места на диске); ждут в памяти строк: 1"),
              std::string::npos)
        << lines[0];
    EXPECT_NE(lines[1].find("потеряно строк: 1"), std::string::npos) << lines[1];
    EXPECT_NE(lines[2].find("запись идёт; ждут в памяти строк: 0, потеряно строк: 2"),
              std::string::npos)
        << lines[2];
    for (const std::string& line : lines)
        EXPECT_TRUE(IsRussian(line));
}

// A program with no window says what was cut off a torn last line, with its bytes escaped, and
// that lines go in without the log lock.
TEST(LogAppender, ACutAndAMissingLockArePrinted) {
    TempDir dir;
    const std::string log = dir.file(kMainLogName);
    // The length of 20 keeps the two zero bytes in the string: 18 characters of text, then both
    // zeros. Without it the text would end at the first zero.
    WriteFile(log, kHeader + std::string("27.09.2007\t22:29:5\0\0", 20));
    // A folder in the place of the lock file makes the lock impossible to take, yet the lines must
    // still be written.
    fs::create_directory(dir.file(".Kordaxi_Project.lock"));
    std::FILE* out = std::tmpfile();
    ASSERT_NE(out, nullptr);
    {
        LogAppender appender(log);
        appender.SetStateHandler(PrintAppendTrouble(out, kMainLogName));
        appender.Append(Line(0));
        appender.Append(Line(1));
        appender.SetStateHandler({});
    }
    EXPECT_EQ(ReadWholeFile(log), kHeader + Lines(0, 2));
    std::rewind(out);
    std::vector<std::string> lines;
    char buf[512];
    while (std::fgets(buf, sizeof buf, out))
        lines.emplace_back(buf);
    std::fclose(out);
    // Two appends, two messages: the cut happens once, and the missing lock is told once although
    // both appends go without it.
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0],
              "Kordaxi: Kordaxi_Project.log: часть строки без конца строки отрезана: "
              "\"27.09.2007\\t22:29:5\\x00\\x00\"\n");
    EXPECT_NE(lines[1].find("пишется без блокировки логов (не обычный файл)"), std::string::npos)
        << lines[1];
    for (const std::string& line : lines)
        EXPECT_TRUE(IsRussian(line));
}

// A real disk that fills up: a small tmpfs, filled while samples arrive, then freed.
TEST(LogAppender, RealFullDiskLosesNothingOnceSpaceReturns) {
    TempDir dir;
    const std::string mnt = dir.file("small");
    fs::create_directory(mnt);
    if (::mount("tmpfs", mnt.c_str(), "tmpfs", 0, "size=64k") != 0)
        GTEST_SKIP() << "cannot mount a tmpfs here: " << std::strerror(errno);
    // Declared after the TempDir, so the tmpfs is detached before the folder is removed, also when
    // an ASSERT leaves the test early.
    struct Unmount {
        std::string at;
        ~Unmount() { ::umount2(at.c_str(), MNT_DETACH); }
    } unmount{mnt};

    const std::string log = mnt + "/" + kMainLogName;
    const std::string filler = mnt + "/filler";
    LogAppender appender(log);
    int sent = 0;
    for (; sent < 20; ++sent)
        appender.Append(Line(sent));
    {
        // Everything else the disk holds, a byte at a time at the end.
        std::FILE* f = std::fopen(filler.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        // Unbuffered, so the result of each call shows whether the disk took the bytes; a buffer
        // would hide a full disk until a later flush.
        std::setvbuf(f, nullptr, _IONBF, 0);
        std::string block(4096, 'x');
        while (std::fwrite(block.data(), 1, block.size(), f) == block.size()) {
        }
        while (std::fputc('x', f) != EOF) {
        }
        std::fclose(f);
    }
    // The log's last page still has room once the disk is full. The first 20 lines and the 92-byte
    // header take 962 bytes, so a page of 4096 holds about 70 more lines before a write fails,
    // well below the limit of 200.
    for (; sent < 200 && appender.CurrentState().kind != Kind::Failing; ++sent)
        appender.Append(Line(sent % 60));
    ASSERT_EQ(appender.CurrentState().kind, Kind::Failing);
    for (int more = 0; more < 10; ++more, ++sent)
        appender.Append(Line(sent % 60));
    const std::string full = ReadWholeFile(log);
    ASSERT_EQ(full.substr(full.size() - 2), "\r\n");  // whole lines only
    EXPECT_GE(appender.CurrentState().queued, 10u);

    fs::remove(filler);
    appender.Append(Line(sent % 60));
    ++sent;
    EXPECT_EQ(appender.CurrentState(), LogAppender::State{});
    std::string expected = kHeader;
    for (int i = 0; i < sent; ++i)
        expected += Line(i < 20 ? i : i % 60);
    EXPECT_EQ(ReadWholeFile(log), expected);
}
