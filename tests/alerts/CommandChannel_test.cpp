#include "alerts/CommandChannel.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "alerts/AlertTexts.h"
#include "tests/alerts/ChannelOutcome.h"
#include "tests/common/QtWait.h"
#include "tests/common/RussianText.h"
#include "tests/common/TestCertificates.h"
#include "tests/common/TestFiles.h"

namespace {

Alert GapAlert() {
    Alert a;
    a.rule = kGapRule;
    a.title = GapTitle();
    a.text = GapText(MakeSample(31.2, 30.7, 9.6, 19.8, 8.7), ',');
    return a;
}

class CommandChannelTest : public ::testing::Test {
  protected:
    TempDir dir;
    const std::string out = dir.file("probe.out");
    ScopedEnvironment probeOut{"ALERT_PROBE_OUT", out};
};

}  // namespace

TEST_F(CommandChannelTest, ArgumentsWithShellCharactersReachTheProgramUnchangedWithNoShell) {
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
    ASSERT_TRUE(WaitFor([&] { return b.done; }, 10000));
    EXPECT_TRUE(a.done && a.ok && b.ok);
    const std::string log = ReadWholeFile(out);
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
