#include "alerts/CommandChannel.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "alerts/AlertCenter.h"
#include "alerts/AlertTexts.h"
#include "tests/alerts/ChannelOutcome.h"
#include "tests/common/QtWait.h"
#include "tests/common/RussianText.h"
#include "tests/common/TestCertificates.h"
#include "tests/common/TestFiles.h"
#include "tests/doubles/WholeHourGmt.h"

namespace {

Alert GapAlert() {
    Alert a;
    a.rule = kGapRule;
    a.title = GapTitle();
    // The leaders are at 31.2 and 30.7, so the text speaks of a gap of 0,50 points.
    a.text = GapText(MakeSample(31.2, 30.7, 9.6, 19.8, 8.7), ',');
    return a;
}

// The PID a probe's grandchild wrote, once it is written whole; 0 if it never is.
pid_t GrandchildPid(const std::string& file) {
    std::string text;
    WaitFor(
        [&] {
            text = ReadWholeFile(file);
            return text.ends_with("\n");
        },
        30000);
    return text.ends_with("\n") ? static_cast<pid_t>(std::stol(text)) : 0;
}

// Whether the process has ended and been reaped, within a bound. Orphans come to this process
// (a subreaper), so it can reap the grandchild itself and tell a zombie from a live one. Kills
// what is left, so that a failing run leaves nothing behind.
bool Gone(pid_t pid) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    for (;;) {
        ::waitpid(pid, nullptr, WNOHANG);
        if (::kill(pid, 0) == -1 && errno == ESRCH)
            return true;
        if (std::chrono::steady_clock::now() > until)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    return false;
}

class CommandChannelTest : public ::testing::Test {
  protected:
    TempDir dir;
    // Initialised after dir and before probeOut, which needs the finished path; keep the three in
    // this order.
    const std::string out = dir.file("probe.out");
    ScopedEnvironment probeOut{"ALERT_PROBE_OUT", out};
};

}  // namespace

TEST_F(CommandChannelTest, ArgumentsWithShellCharactersReachTheProgramUnchangedWithNoShell) {
    // This file appears only if something runs one of the touch commands or follows the redirect,
    // so its absence shows that the text was never interpreted.
    const std::string marker = dir.file("shell-ran");
    // Each of these would do something in a shell: run a command, expand, redirect, chain.
    const std::string command = std::string(ALERT_COMMAND_PROBE) + " '$(touch " + marker +
                                ")' \"`touch " + marker + "`\" 'a;b|c&&d' '*' '>" + marker +
                                "' \"it's\" '$HOME' 'two  spaces' " + To1251("'Смена лидера'");
    CommandChannel channel(command, 10000);
    Outcome o;
    channel.Send(GapAlert(), Into(o));
    ASSERT_TRUE(WaitFor([&] { return o.done; }, 10000));
    EXPECT_TRUE(o.ok) << o.why.toStdString();
    EXPECT_FALSE(std::filesystem::exists(marker));
    const std::string text =
        "Разрыв 0,50 п. между Kordaxi Volimir (31,20 %) и Tarvelko Tolmar (30,70 %)";
    // The parent line must be this process's own id; a shell standing between the two would show
    // its id there. Comparing the whole file also catches an extra, missing or divided argument.
    EXPECT_EQ(ReadWholeFile(out), "parent:" + std::to_string(getpid()) + "\n" + "arg:$(touch " +
                                      marker +
                                      ")\n"
                                      "arg:`touch " +
                                      marker +
                                      "`\n"
                                      "arg:a;b|c&&d\n"
                                      "arg:*\n"
                                      "arg:>" +
                                      marker +
                                      "\n"
                                      "arg:it's\n"
                                      "arg:$HOME\n"
                                      "arg:two  spaces\n"
                                      "arg:Смена лидера\n"
                                      "stdin:" +
                                      text +
                                      "\n"
                                      "KORDAXI_ALERT_RULE:gap\n"
                                      "KORDAXI_ALERT_TITLE:Разрыв сократился\n"
                                      "KORDAXI_ALERT_TEXT:" +
                                      text + "\n");
}

TEST_F(CommandChannelTest, RunsOneAtATimeInOrder) {
    CommandChannel channel(std::string(ALERT_COMMAND_PROBE), 10000);
    Outcome a, b;
    Alert first = GapAlert();
    Alert second = GapAlert();
    second.rule = kLeadRule;
    channel.Send(first, Into(a));
    channel.Send(second, Into(b));
    // Waiting for the second alone is enough: if it finished ahead of the first, the check of
    // a.done below would fail.
    ASSERT_TRUE(WaitFor([&] { return b.done; }, 10000));
    EXPECT_TRUE(a.done && a.ok && b.ok);
    const std::string log = ReadWholeFile(out);
    // Both runs write to one file, so the positions of the two rule lines give the order in which
    // they ran.
    EXPECT_LT(log.find("KORDAXI_ALERT_RULE:gap"), log.find("KORDAXI_ALERT_RULE:lead"));
}

TEST_F(CommandChannelTest, ANonZeroExitAMissingProgramAndAHangAreFailures) {
    struct Case {
        std::string command;
        int killAfterMs;
        const char* why;
    };
    const Case cases[] = {
        {std::string(ALERT_COMMAND_PROBE) + " --exit=4", 10000, "код выхода 4"},
        {dir.file("gone"), 10000, "программа не запускается"},
        // Killed long before its sleep ends, after a short time given for the test.
        {std::string(ALERT_COMMAND_PROBE) + " --sleep", 200, "остановлена через 0.2 с"},
    };
    for (const Case& c : cases) {
        CommandChannel channel(c.command, c.killAfterMs);
        Outcome o;
        channel.Send(GapAlert(), Into(o));
        ASSERT_TRUE(WaitFor([&] { return o.done; }, 10000)) << c.command;
        EXPECT_FALSE(o.ok) << c.command;
        EXPECT_TRUE(o.why.contains(QString::fromUtf8(c.why))) << o.why.toStdString();
        EXPECT_TRUE(IsRussian(o.why.toStdString()));
    }
}

// A command that starts a program of its own (a script's `cmd &`) leaves nothing running: not at
// the kill, not when it ends by itself, not when the center goes while it runs.
TEST_F(CommandChannelTest, WhatARunStartedEndsWithIt) {
    ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
    enum class End { Killed, Exits, CenterGoes };
    struct Case {
        const char* name;
        std::string arguments;
        int killAfterMs;
        End end;
    };
    const Case cases[] = {
        // Killed well after the grandchild has started, also where a loaded machine starts the
        // probe slowly.
        {"killed", " --sleep", 3000, End::Killed},
        {"exits", "", 10000, End::Exits},
        {"center-goes", " --sleep", 10000, End::CenterGoes},
    };
    for (const Case& c : cases) {
        const std::string pidFile = dir.file(std::string("grandchild-") + c.name);
        AlertSettings settings;
        settings.command =
            std::string(ALERT_COMMAND_PROBE) + " --grandchild=" + pidFile + c.arguments;
        AlertTiming timing;
        timing.commandKillMs = c.killAfterMs;
        FixedClock clock{2007, 9, 27, 22, 30, 0};
        const WholeHourGmt gmt{-3, clock};
        auto center = std::make_unique<AlertCenter>(settings, gmt, ',', timing);
        bool done = false;
        QStringList failures;
        center->SendTest([&](const QStringList& f, const QStringList&) {
            done = true;
            failures = f;
        });
        const pid_t grandchild = GrandchildPid(pidFile);
        ASSERT_GT(grandchild, 0) << c.name;
        if (c.end == End::CenterGoes) {
            center.reset();
        } else {
            ASSERT_TRUE(WaitFor([&] { return done; }, 30000)) << c.name;
            EXPECT_EQ(failures.isEmpty(), c.end == End::Exits) << c.name;
        }
        EXPECT_TRUE(Gone(grandchild)) << c.name;
    }
}
