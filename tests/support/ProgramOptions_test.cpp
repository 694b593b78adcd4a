// Both programs answer --help and --version, and refuse what they do not know, before anything
// else: no display, no window, no file written, not even the settings or the readme.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/common/ChildProgram.h"
#include "tests/common/RussianText.h"
#include "tests/common/TestFiles.h"

namespace {

// One command line and what it must give. The arguments exclude the program itself, and there must
// be at least one because the test reads the first.
struct Case {
    const char* program;
    std::vector<std::string> args;
    int exitCode;
    const char* out;  // found in standard output
    const char* err;  // found in standard error
};

// This overload throws when the folder does not exist, so a program that removed its folder fails
// the test too.
bool Empty(const std::string& folder) {
    return std::filesystem::is_empty(folder);
}

}  // namespace

TEST(ProgramOptions, HelpVersionAndUsageErrorsOpenNothingAndWriteNothing) {
    const std::string version = std::string(" ") + KORDAXI_VERSION + "\n";
    const std::vector<Case> cases = {
        {KORDAXI_BINARY, {"--help"}, 0, "--headless", ""},
        {KORDAXI_BINARY, {"--headless", "--help"}, 0, "Запуск:", ""},
        {KORDAXI_BINARY, {"--version"}, 0, "Kordaxi 0", ""},
        {KORDAXI_BINARY, {"--frobnicate"}, 2, "", "Запуск: Kordaxi"},
        {KORDAXI_BINARY, {"stray.log"}, 2, "", "Запуск: Kordaxi"},
        {CONFLUO_BINARY, {"--help"}, 0, "--merge", ""},
        {CONFLUO_BINARY, {"--version"}, 0, "Confluo 0", ""},
        {CONFLUO_BINARY, {"--frobnicate"}, 2, "", "Запуск: Confluo"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.program) + " " + c.args.front());
        TempDir dir;
        const std::string work = dir.file("work"), home = dir.file("home"),
                          config = dir.file("config");
        for (const std::string& folder : {work, home, config})
            std::filesystem::create_directory(folder);
        std::vector<std::string> args{c.program};
        args.insert(args.end(), c.args.begin(), c.args.end());

        const ProgramRun run =
            RunProgram(args, work, dir.path(), {"HOME=" + home, "XDG_CONFIG_HOME=" + config});

        EXPECT_EQ(run.exitCode, c.exitCode) << run.err;
        EXPECT_NE(run.out.find(c.out), std::string::npos) << run.out;
        EXPECT_NE(run.err.find(c.err), std::string::npos) << run.err;
        EXPECT_TRUE(IsRussianLines(run.out));
        EXPECT_TRUE(IsRussianLines(run.err));
        if (c.exitCode == 0) {
            EXPECT_EQ(run.err, "");
        }
        if (c.args.front() == "--version") {
            EXPECT_TRUE(run.out.ends_with(version)) << run.out;
        }
        EXPECT_TRUE(Empty(work));
        EXPECT_TRUE(Empty(home));
        EXPECT_TRUE(Empty(config));
    }
}

TEST(ProgramOptions, AWindowedStartWithoutADisplaySaysSoAndExitsOne) {
    // A core dump would land in the working folder; the limit allows one.
    rlimit before{};
    ASSERT_EQ(::getrlimit(RLIMIT_CORE, &before), 0);
    rlimit unlimited = before;
    unlimited.rlim_cur = unlimited.rlim_max;
    ASSERT_EQ(::setrlimit(RLIMIT_CORE, &unlimited), 0);
    for (const char* program : {KORDAXI_BINARY, CONFLUO_BINARY}) {
        SCOPED_TRACE(program);
        TempDir dir;
        const std::string work = dir.file("work"), home = dir.file("home"),
                          config = dir.file("config");
        for (const std::string& folder : {work, home, config})
            std::filesystem::create_directory(folder);
        const std::string name = std::filesystem::path(program).filename().string();

        const ProgramRun run =
            RunProgram({program}, work, dir.path(),
                       {"HOME=" + home, "XDG_CONFIG_HOME=" + config, "KORDAXI_HOST=127.0.0.1:9"});

        EXPECT_EQ(run.exitCode, 1) << run.err;
        EXPECT_EQ(run.err, name +
                               ": окно негде показать: нет дисплея (DISPLAY, WAYLAND_DISPLAY и "
                               "QT_QPA_PLATFORM не заданы); без него опрашивает Kordaxi "
                               "--headless, а сводит Confluo --merge FILE...\n");
        EXPECT_TRUE(IsRussianLines(run.err));
        EXPECT_EQ(run.out, "");
        EXPECT_TRUE(Empty(work));
    }
    ::setrlimit(RLIMIT_CORE, &before);
}
