// The files' faults a merge meets: a working folder that is read-only, logs that are folders, a
// full disk, and a merge killed at any moment. None may crash, leave half a file or lose the old
// delta log; a merge that could not write says so.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <iostream>
#include <random>
#include <set>
#include <thread>

#include "chart/SampleHistory.h"
#include "logs/ConvertLogToGMT.h"
#include "logs/DateText.h"
#include "logs/FileFunc.h"
#include "logs/LogAppender.h"
#include "logs/LogLine.h"
#include "logs/LogLock.h"
#include "merger/MergeLogs.h"
#include "tests/common/TestFiles.h"
#include "tests/doubles/LockedAppend.h"
#include "tests/doubles/WholeHourGmt.h"

namespace fs = std::filesystem;

namespace {

const std::string kHeader(HeaderLine());
const std::string kOldDelta = kHeader + "27.09.2007\t10:00:00\t1\t2\t3\t4\t5\r\n";

// A main log of lines one second apart, percentages changing on every line.
std::string MainLog(std::size_t lines) {
    std::string text = kHeader;
    for (std::size_t i = 0; i < lines; ++i) {
        minime s;
        s.XDATE = 39352 + static_cast<double>(i / 86400);
        s.XTIME = TimeValueFromSeconds(static_cast<std::int64_t>(i % 86400));
        s.P1 = static_cast<double>(i % 1000) / 10;
        s.P2 = static_cast<double>(i / 1000);
        text += MainLogLine(cGMT::GetText(s.XDATE, s.XTIME), s, ',');
    }
    return text;
}

std::set<std::string> Entries(const std::string& dir) {
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(dir))
        names.insert(e.path().filename().string());
    return names;
}

struct FarClock : LocalClock {
    LocalDateTime Now() const override { return {80000, 0}; }
};

// Runs body in a child process with a mount namespace of its own, where it may mount what it
// needs without the rest of the machine seeing it. body gives "" when every check held, a
// failure, or "skip: why" when the machine does not allow the mounts.
std::string InMountNamespace(const std::function<std::string()>& body) {
    int fds[2];
    if (::pipe(fds) != 0)
        return "pipe failed";
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(fds[0]);
        std::string out;
        if (::unshare(CLONE_NEWNS) != 0)
            out = std::string("skip: no mount namespace: ") + std::strerror(errno);
        else if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
            out = std::string("skip: mounts not private: ") + std::strerror(errno);
        else
            out = body();
        [[maybe_unused]] const ssize_t n = ::write(fds[1], out.data(), out.size());
        ::_exit(0);
    }
    ::close(fds[1]);
    std::string out;
    char buf[512];
    for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;)
        out.append(buf, static_cast<std::size_t>(n));
    ::close(fds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return "the child died: status " + std::to_string(status) + " " + out;
    return out;
}

#define CHILD_CHECK(condition)                                                                    \
    do {                                                                                          \
        if (!(condition))                                                                         \
            return std::string("failed: ") + #condition + " at line " + std::to_string(__LINE__); \
    } while (0)

void ExpectChildPassed(const std::string& outcome) {
    if (outcome.rfind("skip: ", 0) == 0)
        GTEST_SKIP() << outcome.substr(6);
    EXPECT_EQ(outcome, "");
}

}  // namespace

TEST(MergeFaults, ReadOnlyWorkingFolder) {
    // Permission bits do not stop root, so the folder is mounted read-only instead.
    TempDir dir;
    const std::string delta = dir.file(kDeltaLogName);
    WriteFile(delta, kOldDelta);
    WriteFile(dir.file(kMainLogName), MainLog(100));
    const std::set<std::string> before = Entries(dir.path());
    ExpectChildPassed(InMountNamespace([&]() -> std::string {
        if (::mount(dir.path().c_str(), dir.path().c_str(), nullptr, MS_BIND, nullptr) != 0 ||
            ::mount(nullptr, dir.path().c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY,
                    nullptr) != 0)
            return std::string("skip: no read-only bind mount: ") + std::strerror(errno);
        const MergeResult merged = MergeLogs({kMainLogName, kDeltaLogName}, dir.path(), ',');
        // No lock file can be made there: the merge refuses before it reads.
        CHILD_CHECK(merged.status == MergeResult::Status::LockFailed);
        CHILD_CHECK(!merged.error.empty());
        CHILD_CHECK(ReadWholeFile(delta) == kOldDelta);

        FarClock clock;
        const WholeHourGmt gmt(-3, clock);
        CHILD_CHECK(ConvertLogToGMT(delta, gmt).status == ConvertResult::Status::WriteFailed);
        CHILD_CHECK(ReadWholeFile(delta) == kOldDelta);

        // The poller's side: the sample is kept although its line cannot be written.
        SampleHistory history(gmt, ',', delta);
        CHILD_CHECK(history.RELOADLOG(delta).samples == 1);
        history.IsChanges(std::make_shared<const minime>(MakeSample(9, 8, 7, 6, 5)));
        CHILD_CHECK(history.History().size() == 2);
        CHILD_CHECK(ReadWholeFile(delta) == kOldDelta);
        return "";
    }));
    EXPECT_EQ(Entries(dir.path()), before);
    EXPECT_EQ(ReadWholeFile(delta), kOldDelta);
}

TEST(MergeFaults, LogsThatAreFolders) {
    TempDir dir;
    const std::string delta = dir.file(kDeltaLogName);
    fs::create_directory(dir.file("folder.log"));
    WriteFile(dir.file(kMainLogName), MainLog(10));

    // A checked log that is a folder is passed over and named.
    WriteFile(delta, kOldDelta);
    const MergeResult skipped = MergeLogs({"folder.log", kMainLogName}, dir.path(), ',');
    EXPECT_EQ(skipped.status, MergeResult::Status::Merged);
    EXPECT_EQ(skipped.unreadableFiles, std::vector<std::string>{"folder.log"});
    EXPECT_EQ(skipped.samplesWritten, 10u);

    // A delta log that is a folder: the merge reports it and leaves it.
    fs::remove(delta);
    fs::create_directory(delta);
    const std::set<std::string> before = Entries(dir.path());
    const MergeResult refused = MergeLogs({kMainLogName}, dir.path(), ',');
    EXPECT_EQ(refused.status, MergeResult::Status::WriteFailed);
    EXPECT_FALSE(refused.error.empty());
    EXPECT_TRUE(fs::is_directory(delta));
    EXPECT_EQ(Entries(dir.path()), before);

    // The chart's side of the same: nothing loads, nothing is written, nothing breaks.
    FarClock clock;
    const WholeHourGmt gmt(-3, clock);
    SampleHistory history(gmt, ',', delta);
    EXPECT_EQ(history.RELOADLOG(delta).samples, 0u);
    history.IsChanges(std::make_shared<const minime>(MakeSample(1, 2, 3, 4, 5)));
    EXPECT_EQ(history.History().size(), 1u);
    EXPECT_NE(ConvertLogToGMT(delta, gmt).status, ConvertResult::Status::Converted);
    EXPECT_TRUE(fs::is_directory(delta));
    EXPECT_EQ(Entries(dir.path()), before);
}

TEST(MergeFaults, FullDisk) {
    // The working folder is a tmpfs of 64 KB; the log to merge lies outside it and makes a
    // delta log of some 100 KB.
    TempDir outside, work;
    const std::string main = outside.file(kMainLogName);
    WriteFile(main, MainLog(2500));
    const std::string delta = work.file(kDeltaLogName);
    ExpectChildPassed(InMountNamespace([&]() -> std::string {
        if (::mount("tmpfs", work.path().c_str(), "tmpfs", 0, "size=64k") != 0)
            return std::string("skip: no tmpfs mount: ") + std::strerror(errno);
        WriteFile(delta, kOldDelta);
        const MergeResult merged = MergeLogs({main, kDeltaLogName}, work.path(), ',');
        CHILD_CHECK(merged.status == MergeResult::Status::WriteFailed);
        CHILD_CHECK(merged.error.find(std::strerror(ENOSPC)) != std::string::npos);
        CHILD_CHECK(ReadWholeFile(delta) == kOldDelta);
        // No temporary file is left behind to fill the disk further.
        std::set<std::string> after = Entries(work.path());
        after.erase(".Kordaxi_Project.lock");
        CHILD_CHECK(after == std::set<std::string>{kDeltaLogName});

        // The conversion of a log that fills what is left meets the same and keeps the log.
        const std::string big = work.file("big.log");
        WriteFile(big, MainLog(900));  // 40 KB: its new copy cannot fit beside it
        const std::string bigBefore = ReadWholeFile(big);
        FarClock clock;
        const WholeHourGmt gmt(-3, clock);
        const ConvertResult converted = ConvertLogToGMT(big, gmt);
        CHILD_CHECK(converted.status == ConvertResult::Status::WriteFailed);
        CHILD_CHECK(ReadWholeFile(big) == bigBefore);
        return "";
    }));
}

TEST(MergeFaults, FullDeviceThroughTheHelpers) {
    // Where no tmpfs can be mounted, /dev/full stands for a full disk.
    if (!fs::exists("/dev/full"))
        GTEST_SKIP() << "no /dev/full";
    TempDir dir;
    const std::string delta = dir.file(kDeltaLogName);
    fs::create_symlink("/dev/full", delta);
    WriteFile(dir.file(kMainLogName), MainLog(10));
    const MergeResult merged = MergeLogs({kMainLogName}, dir.path(), ',');
    EXPECT_EQ(merged.status, MergeResult::Status::WriteFailed);
    EXPECT_TRUE(fs::is_symlink(delta));
    AppendLogLine(delta, "27.09.2007\t10:00:00\t1\t2\t3\t4\t5\r\n");  // passed over
    EXPECT_EQ(Entries(dir.path()),
              (std::set<std::string>{kDeltaLogName, kMainLogName, ".Kordaxi_Project.lock"}));
}

TEST(MergeFaults, KilledMergeLeavesTheOldDeltaLogOrTheNewOne) {
    TempDir dir;
    const std::string delta = dir.file(kDeltaLogName);
    WriteFile(dir.file(kMainLogName), MainLog(200000));

    // A merge in a child process, as the killed ones run.
    auto mergeInChild = [&] {
        const pid_t pid = ::fork();
        if (pid == 0) {
            const MergeResult r = MergeLogs({kMainLogName, kDeltaLogName}, dir.path(), ',');
            ::_exit(r.status == MergeResult::Status::Merged ? 0 : 1);
        }
        return pid;
    };

    // The new delta log, from a merge that runs to its end.
    WriteFile(delta, kOldDelta);
    const auto start = std::chrono::steady_clock::now();
    const pid_t whole = mergeInChild();
    int wholeStatus = 0;
    ASSERT_EQ(::waitpid(whole, &wholeStatus, 0), whole);
    ASSERT_TRUE(WIFEXITED(wholeStatus) && WEXITSTATUS(wholeStatus) == 0);
    const auto took = std::chrono::steady_clock::now() - start;
    const std::string merged = ReadWholeFile(delta);
    ASSERT_NE(merged, kOldDelta);

    // Kills land anywhere from before the first read to after the rename: the delay is drawn
    // from up to twice what a whole merge took. It injects the fault; nothing is timed.
    const auto span = std::chrono::duration_cast<std::chrono::microseconds>(took).count();
    std::mt19937 rng(4242);
    std::uniform_int_distribution<long> delay(0, 2 * span);
    int oldKept = 0, newKept = 0;
    for (int round = 0; round < 100; ++round) {
        WriteFile(delta, kOldDelta);
        const pid_t pid = mergeInChild();
        ASSERT_GT(pid, 0);
        std::this_thread::sleep_for(std::chrono::microseconds(delay(rng)));
        ::kill(pid, SIGKILL);
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        const std::string now = ReadWholeFile(delta);
        ASSERT_TRUE(now == kOldDelta || now == merged)
            << "round " << round << ": " << now.size() << " bytes";
        (now == kOldDelta ? oldKept : newKept) += 1;
        // A killed merge may leave its temporary file; at most the one of the last kill.
        int temps = 0;
        for (const std::string& name : Entries(dir.path()))
            temps += name.rfind("." + std::string(kDeltaLogName) + ".tmp", 0) == 0;
        ASSERT_LE(temps, 1) << "round " << round;
    }
    std::cout << "100 kills within " << 2 * span << " us: old delta log kept " << oldKept
              << " times, new one in place " << newKept << " times\n";

    // The next merge clears what the killed ones left.
    WriteFile(delta, kOldDelta);
    ASSERT_EQ(MergeLogs({kMainLogName, kDeltaLogName}, dir.path(), ',').status,
              MergeResult::Status::Merged);
    EXPECT_EQ(ReadWholeFile(delta), merged);
    EXPECT_EQ(Entries(dir.path()),
              (std::set<std::string>{kDeltaLogName, kMainLogName, ".Kordaxi_Project.lock"}));
}

// A log whose last line a crash or a power loss cut: the next append ends it when every reader
// takes it, or cuts it back when one would stop at it. Either way the merge and the chart's
// load read every whole sample afterwards.
TEST(MergeFaults, ATornLastLineNeverPoisonsTheLog) {
    const std::string whole = "27.09.2007\t10:00:02\t40,6\t27,8\t9,6\t19,80\t2,1";
    const std::string before = kHeader + "27.09.2007\t10:00:00\t40,5\t27,8\t9,6\t19,80\t2,1\r\n" +
                               "27.09.2007\t10:00:01\t40,4\t27,8\t9,6\t19,80\t2,1\r\n";
    const std::string next = "27.09.2007\t10:00:03\t40,7\t27,8\t9,6\t19,80\t2,1\r\n";
    const std::string zeros(4096, '\0');
    enum Outcome { Cut, Ended, Sample };  // Sample: ended, and a sample of its own
    const struct Case {
        const char* name;
        std::string tail;
        Outcome outcome;
    } cases[] = {
        {"in the date", whole.substr(0, 5), Cut},
        {"after the date", whole.substr(0, 11), Cut},
        {"in the time", whole.substr(0, 14), Cut},
        {"after the time", whole.substr(0, 20), Ended},
        {"in the first percentage", whole.substr(0, 22), Ended},
        {"in the fourth percentage", whole.substr(0, 36), Ended},
        {"after the fourth percentage", whole.substr(0, 40), Cut},
        {"in the fifth percentage", whole.substr(0, 41), Sample},
        {"a whole line without CR LF", whole, Sample},
        {"a whole line and its CR", whole + "\r", Sample},
        {"zero bytes after the last line", zeros, Cut},
        {"zero bytes in a line", whole.substr(0, 17) + zeros, Cut},
        {"a line of zero bytes and then more", zeros + "\r\n" + zeros.substr(0, 9), Cut},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string log = dir.file(kMainLogName);
        WriteFile(log, before + c.tail);
        std::string told;
        {
            LogAppender appender(log);
            appender.SetStateHandler([&](const LogAppender::State& s) { told = s.lastPartLine; });
            appender.Append(next);
            EXPECT_EQ(appender.CurrentState().kind, LogAppender::State::Kind::Ok);
            appender.SetStateHandler({});
        }
        const std::string after = ReadWholeFile(log);
        if (c.outcome == Cut) {
            const bool zeroLine = c.tail.rfind("\r\n") != std::string::npos;
            const std::string kept = zeroLine ? c.tail.substr(0, c.tail.rfind("\r\n") + 2) : "";
            EXPECT_EQ(after, before + kept + next);
            EXPECT_NE(told.find("cut off"), std::string::npos);
            EXPECT_NE(told.find(zeroLine || c.tail[0] == '\0' ? "\\x00" : "27.09"),
                      std::string::npos);
        } else {
            const std::string end = c.tail.ends_with("\r") ? "\n" : "\r\n";
            EXPECT_EQ(after, before + c.tail + end + next);
            EXPECT_EQ(told, "");
        }

        const std::size_t samples = c.outcome == Sample ? 4 : 3;
        const MergeResult merged = MergeLogs({kMainLogName}, dir.path(), ',');
        EXPECT_EQ(merged.status, MergeResult::Status::Merged) << merged.lineNumber;
        EXPECT_EQ(merged.samplesRead, samples);
        FarClock clock;
        const WholeHourGmt gmt(-3, clock);
        SampleHistory history(gmt, ',', dir.file(kDeltaLogName));
        const LoadReport loaded = history.RELOADLOG(log);
        EXPECT_TRUE(loaded.complete);
        EXPECT_EQ(loaded.samples, samples);
    }
}

// A log that was only zero bytes (a power loss right after it was made) starts again with its
// header.
TEST(MergeFaults, ALogOfZeroBytesStartsAgain) {
    TempDir dir;
    const std::string log = dir.file(kMainLogName);
    WriteFile(log, std::string(512, '\0'));
    const std::string line = "27.09.2007\t10:00:03\t40,7\t27,8\t9,6\t19,80\t2,1\r\n";
    {
        LogAppender appender(log);
        appender.Append(line);
    }
    EXPECT_EQ(ReadWholeFile(log), kHeader + line);
}

namespace {

// What stands where the lock file goes, and whether the case needs a user whom permissions stop.
struct LockPath {
    const char* name;
    std::function<void(const std::string& lock, const std::string& dir)> make;
    bool asUser;
};

const std::vector<LockPath>& LockPaths() {
    static const std::vector<LockPath> paths = {
        {"a folder",
         [](const std::string& lock, const std::string&) { fs::create_directory(lock); }, false},
        {"a FIFO",
         [](const std::string& lock, const std::string&) { ::mkfifo(lock.c_str(), 0666); }, false},
        {"a symbolic link to a file",
         [](const std::string& lock, const std::string& dir) {
             WriteFile(dir + "/elsewhere", "");
             fs::create_symlink(dir + "/elsewhere", lock);
         },
         false},
        {"a file without permission",
         [](const std::string& lock, const std::string&) {
             WriteFile(lock, "");
             ::chmod(lock.c_str(), 0);
         },
         true},
    };
    return paths;
}

// Runs body as a user that permissions stop: in a child as nobody when we are root.
std::string AsUser(bool asUser, const std::function<std::string()>& body) {
    if (!asUser || ::geteuid() != 0)
        return body();
    int fds[2];
    if (::pipe(fds) != 0)
        return "pipe failed";
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(fds[0]);
        std::string out = ::setgid(65534) == 0 && ::setuid(65534) == 0
                              ? body()
                              : std::string("skip: cannot become nobody");
        [[maybe_unused]] const ssize_t n = ::write(fds[1], out.data(), out.size());
        ::_exit(0);
    }
    ::close(fds[1]);
    std::string out;
    char buf[512];
    for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;)
        out.append(buf, static_cast<std::size_t>(n));
    ::close(fds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    return out;
}

}  // namespace

// The lock fails closed: the merge refuses and leaves the delta log, the poller's appender
// writes its lines all the same and says that it had no lock.
TEST(MergeFaults, ALockPathThatCannotServeIsRefusedAndTold) {
    for (const LockPath& path : LockPaths()) {
        SCOPED_TRACE(path.name);
        TempDir dir;
        ::chmod(dir.path().c_str(), 0777);
        const std::string delta = dir.file(kDeltaLogName);
        const std::string main = dir.file(kMainLogName);
        WriteFile(delta, kOldDelta);
        WriteFile(main, MainLog(3));
        ::chmod(delta.c_str(), 0666);
        ::chmod(main.c_str(), 0666);
        path.make(dir.file(".Kordaxi_Project.lock"), dir.path());
        ExpectChildPassed(AsUser(path.asUser, [&]() -> std::string {
            const MergeResult merged = MergeLogs({kMainLogName}, dir.path(), ',');
            CHILD_CHECK(merged.status == MergeResult::Status::LockFailed);
            CHILD_CHECK(merged.file == dir.file(".Kordaxi_Project.lock"));
            CHILD_CHECK(merged.error.find(".Kordaxi_Project.lock") != std::string::npos);
            CHILD_CHECK(ReadWholeFile(delta) == kOldDelta);

            const std::string line = "27.09.2007\t12:00:00\t1\t2\t3\t4\t5\r\n";
            std::FILE* err = std::tmpfile();
            {
                LogAppender appender(main);
                appender.SetStateHandler(PrintAppendTrouble(err, kMainLogName));
                appender.Append(line);
                const LogAppender::State state = appender.CurrentState();
                CHILD_CHECK(state.kind == LogAppender::State::Kind::Ok);
                CHILD_CHECK(!state.lockTrouble.empty());
                appender.SetStateHandler({});
            }
            CHILD_CHECK(ReadWholeFile(main) == MainLog(3) + line);
            std::rewind(err);
            char said[512] = {};
            const std::size_t n = std::fread(said, 1, sizeof said - 1, err);
            std::fclose(err);
            CHILD_CHECK(std::string(said, n).find("пишется без блокировки логов") !=
                        std::string::npos);
            return "";
        }));
    }
}

// A lock that another program holds on and on: the merge waits its time, then refuses and
// names the holder.
TEST(MergeFaults, ALockHeldTooLongIsNamedByItsHolder) {
    TempDir dir;
    const std::string delta = dir.file(kDeltaLogName);
    WriteFile(delta, kOldDelta);
    WriteFile(dir.file(kMainLogName), MainLog(3));
    int ready[2], done[2];
    ASSERT_EQ(::pipe(ready), 0);
    ASSERT_EQ(::pipe(done), 0);
    const pid_t holder = ::fork();
    if (holder == 0) {
        ::close(done[1]);
        const LogLock lock(delta, LogLock::Mode::Exclusive);
        const char byte = lock.Held() ? 'y' : 'n';
        [[maybe_unused]] const ssize_t w = ::write(ready[1], &byte, 1);
        char end;
        [[maybe_unused]] const ssize_t r = ::read(done[0], &end, 1);
        ::_exit(0);
    }
    char byte = 0;
    ASSERT_EQ(::read(ready[0], &byte, 1), 1);
    ASSERT_EQ(byte, 'y');
    MergeOptions options;
    options.lockWait = std::chrono::milliseconds(200);
    const MergeResult merged = MergeLogs({kMainLogName}, dir.path(), ',', options);
    ::close(done[1]);
    int status = 0;
    ::waitpid(holder, &status, 0);
    EXPECT_EQ(merged.status, MergeResult::Status::LockFailed);
    EXPECT_NE(merged.error.find("held by another program (process " + std::to_string(holder) + ")"),
              std::string::npos)
        << merged.error;
    EXPECT_EQ(ReadWholeFile(delta), kOldDelta);
    // Once it lets go the merge goes through.
    EXPECT_EQ(MergeLogs({kMainLogName}, dir.path(), ',', options).status,
              MergeResult::Status::Merged);
    for (int fd : {ready[0], ready[1], done[0]})
        ::close(fd);
}
