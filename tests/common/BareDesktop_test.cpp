// Both programs on a desktop that lacks what they would use: no xdg-open anywhere on PATH, no
// font that fontconfig knows of, no session bus on an X display. Each still starts, closes in
// order when asked, and leaves nothing running behind it.
#include <gtest/gtest.h>
#include <signal.h>

#include <cstdlib>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "tests/common/Background.h"
#include "tests/common/StartAndClose.h"
#include "tests/common/TestFiles.h"

namespace {

struct Case {
    const char* name;
    const char* program;
    bool opener;  // false: nothing on PATH
    bool fonts;   // false: a fontconfig setup with an empty font folder
};

void PrintTo(const Case& c, std::ostream* os) {
    *os << c.name;
}

class BareDesktop : public ::testing::TestWithParam<Case> {};

TEST_P(BareDesktop, StartsAndClosesInOrder) {
    const Case& lack = GetParam();
    TempDir dir;
    const std::string work = dir.file("work");
    std::filesystem::create_directories(work);
    std::filesystem::create_directories(dir.file("no-fonts"));
    std::filesystem::create_directories(dir.file("empty-bin"));
    std::vector<std::string> env = {"KORDAXI_HOST=127.0.0.1:9"};
    if (!lack.opener)
        env.push_back("PATH=" + dir.file("empty-bin"));
    if (!lack.fonts) {
        WriteFile(dir.file("fonts.conf"),
                  "<?xml version=\"1.0\"?>\n<!DOCTYPE fontconfig SYSTEM \"fonts.dtd\">\n"
                  "<fontconfig><dir>" +
                      dir.file("no-fonts") + "</dir><cachedir>" + dir.file("font-cache") +
                      "</cachedir></fontconfig>\n");
        env.push_back("FONTCONFIG_FILE=" + dir.file("fonts.conf"));
    }
    const CloseOutcome outcome = StartAndClose(lack.program, work, dir.path(), env);
    ASSERT_TRUE(outcome.ended) << outcome.output;
    EXPECT_EQ(outcome.killedBy, 0) << outcome.output;
    EXPECT_EQ(outcome.exitCode, 0) << outcome.output;
}

INSTANTIATE_TEST_SUITE_P(
    Programs, BareDesktop,
    ::testing::Values(Case{"KordaxiWithoutOpener", KORDAXI_BINARY, false, true},
                      Case{"KordaxiWithoutFonts", KORDAXI_BINARY, true, false},
                      Case{"KordaxiWithoutEither", KORDAXI_BINARY, false, false},
                      Case{"ConfluoWithoutOpener", CONFLUO_BINARY, false, true},
                      Case{"ConfluoWithoutFonts", CONFLUO_BINARY, true, false},
                      Case{"ConfluoWithoutEither", CONFLUO_BINARY, false, false}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

// The processes whose environment holds entry: what a program started, whoever adopted it.
std::vector<pid_t> ProcessesWith(const std::string& entry) {
    std::vector<pid_t> found;
    for (const auto& e : std::filesystem::directory_iterator("/proc")) {
        const std::string name = e.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        const std::string environ = ReadWholeFile(e.path().string() + "/environ");
        for (std::size_t at = 0; at < environ.size();) {
            const std::size_t end = environ.find('\0', at);
            if (environ.compare(at, end - at, entry) == 0) {
                found.push_back(static_cast<pid_t>(std::stol(name)));
                break;
            }
            at = end == std::string::npos ? environ.size() : end + 1;
        }
    }
    return found;
}

// On an X display with no session bus, the first connection to one would start a bus for the
// display that outlives the program.
TEST(BareDesktop, AWindowedStartWithoutASessionBusLeavesNothingRunning) {
    if (!Found("Xvfb") || !Found("dbus-launch"))
        GTEST_SKIP() << "Xvfb and dbus-launch are not installed (xvfb, dbus-x11)";
    TempDir dir;
    const Background xvfb("exec Xvfb -displayfd 3 -screen 0 640x480x24 -nolisten tcp 3>'" +
                          dir.file("display") + "' 2>/dev/null");
    const std::string number = FirstLine(dir.file("display"));
    ASSERT_FALSE(number.empty()) << "Xvfb did not start";
    unsetenv("DBUS_SESSION_BUS_ADDRESS");
    for (const char* program : {KORDAXI_BINARY, CONFLUO_BINARY}) {
        const std::string scratch = dir.file(std::filesystem::path(program).filename().string());
        const std::string work = scratch + "/work";
        std::filesystem::create_directories(work);
        const CloseOutcome outcome = StartAndClose(
            program, work, scratch,
            {"KORDAXI_HOST=127.0.0.1:9", "QT_QPA_PLATFORM=xcb", "DISPLAY=:" + number});
        ASSERT_TRUE(outcome.ended) << outcome.output;
        EXPECT_EQ(outcome.exitCode, 0) << outcome.output;
        const std::vector<pid_t> left = ProcessesWith("HOME=" + scratch + "/home");
        EXPECT_TRUE(left.empty())
            << program << " left " << left.size() << " running, the first "
            << (left.empty() ? "" : ReadWholeFile("/proc/" + std::to_string(left[0]) + "/comm"));
        for (const pid_t pid : left)
            kill(pid, SIGTERM);
    }
}

}  // namespace
