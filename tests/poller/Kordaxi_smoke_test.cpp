// The real Kordaxi against the real stand-in site, in an empty folder with empty settings:
// it polls, logs, and ends in order on SIGTERM, storing its interval.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "tests/common/StartAndClose.h"
#include "tests/common/TestFiles.h"

extern char** environ;

namespace {

int CountLines(const std::string& text) {
    int n = 0;
    for (std::size_t p = text.find("\r\n"); p != std::string::npos; p = text.find("\r\n", p + 2))
        ++n;
    return n;
}

pid_t Spawn(const std::vector<std::string>& args, const std::vector<std::string>& env,
            const std::string& cwd, const std::string& stdoutFile) {
    std::vector<char*> argv, envp;
    for (const auto& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    for (const auto& e : env)
        envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (!stdoutFile.empty())
        posix_spawn_file_actions_addopen(&actions, 1, stdoutFile.c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
    pid_t pid = 0;
    const int rc = posix_spawn(&pid, args[0].c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    return rc == 0 ? pid : -1;
}

// Waits for a condition on the files with a generous bound; the poller works on its own clock.
bool WaitFor(const std::function<bool()>& condition, std::chrono::seconds bound) {
    const auto until = std::chrono::steady_clock::now() + bound;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > until)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
}

int WaitExit(pid_t pid) {
    int status = 0;
    const bool done =
        WaitFor([&] { return waitpid(pid, &status, WNOHANG) == pid; }, std::chrono::seconds(20));
    if (!done) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -2;
}

}  // namespace

TEST(KordaxiSmoke, PollsTheSiteAndEndsInOrderOnSigterm) {
    TempDir dir;
    const std::string work = dir.file("work"), config = dir.file("config"), bin = dir.file("bin");
    std::filesystem::create_directories(work);
    std::filesystem::create_directories(config + "/Kordaxi");
    std::filesystem::create_directories(bin);
    // Poll every second.
    WriteFile(config + "/Kordaxi/HKEY_CURRENT_USER.reg",
              "REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\Software\\Kordaxi]\r\n\"timer\"=dword:"
              "00000001\r\n\r\n");
    // An xdg-open of our own comes first on PATH and only says what it was asked.
    WriteFile(bin + "/xdg-open", "#!/bin/sh\necho \"$@\" >> \"" + dir.file("opened") + "\"\n");
    std::filesystem::permissions(bin + "/xdg-open", std::filesystem::perms::owner_all);

    const pid_t site = Spawn({CONTEST_SITE_BINARY, "--port", "0", "--seed", "7"}, {}, dir.path(),
                             dir.file("site.out"));
    ASSERT_GT(site, 0);
    std::string address;
    ASSERT_TRUE(WaitFor(
        [&] {
            const std::string out = ReadWholeFile(dir.file("site.out"));
            const auto nl = out.find('\n');
            if (out.rfind("listening ", 0) != 0 || nl == std::string::npos)
                return false;
            address = out.substr(10, nl - 10);
            return true;
        },
        std::chrono::seconds(10)));

    const std::string path = bin + ":" + (getenv("PATH") ? getenv("PATH") : "/usr/bin:/bin");
    const pid_t kordaxi =
        Spawn({KORDAXI_BINARY},
              {"QT_QPA_PLATFORM=offscreen", "XDG_CONFIG_HOME=" + config, "KORDAXI_HOST=" + address,
               "PATH=" + path, "HOME=" + dir.path(), "TZ=MSK-3"},
              work, "");
    ASSERT_GT(kordaxi, 0);

    const std::string mainLog = work + "/Kordaxi_Project.log";
    const bool polled =
        WaitFor([&] { return CountLines(ReadWholeFile(mainLog)) >= 4; }, std::chrono::seconds(30));
    kill(kordaxi, SIGTERM);
    const int exitCode = WaitExit(kordaxi);
    kill(site, SIGTERM);
    WaitExit(site);

    ASSERT_TRUE(polled) << ReadWholeFile(mainLog);
    EXPECT_EQ(exitCode, 0);
    const std::string main = ReadWholeFile(mainLog);
    EXPECT_EQ(main.rfind(To1251("Дата\tВремя\t"), 0), 0u);
    const std::string delta = ReadWholeFile(work + "/Kordaxi_Project_delta.log");
    EXPECT_GE(CountLines(delta), 2);  // the header and the first sample at least
    EXPECT_LE(CountLines(delta), CountLines(main));
    EXPECT_NE(ReadWholeFile(dir.file("opened")).find("readme.txt"), std::string::npos);
    EXPECT_TRUE(std::filesystem::exists(work + "/readme.txt"));
    EXPECT_NE(
        ReadWholeFile(config + "/Kordaxi/HKEY_CURRENT_USER.reg").find("\"timer\"=dword:00000001"),
        std::string::npos);
}

// A FIFO in place of the settings file: Kordaxi starts on its defaults, ends in order, and the
// FIFO is still there, not read, not replaced.
TEST(KordaxiSmoke, StartsOnDefaultsWithAFifoForItsSettingsAndLeavesIt) {
    TempDir dir;
    const std::string work = dir.file("work"), settings = dir.file("config/Kordaxi");
    std::filesystem::create_directories(work);
    std::filesystem::create_directories(settings);
    const std::string fifo = settings + "/HKEY_CURRENT_USER.reg";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);

    // Nothing listens on port 9 of loopback: the fetches fail at once, which does not matter.
    const CloseOutcome outcome = StartAndClose(
        KORDAXI_BINARY, work, dir.path(), {"KORDAXI_HOST=127.0.0.1:9"}, std::chrono::seconds(20));
    EXPECT_TRUE(outcome.ended) << outcome.output;
    EXPECT_EQ(outcome.killedBy, 0) << outcome.output;
    EXPECT_EQ(outcome.exitCode, 0) << outcome.output;
    struct stat st {};
    ASSERT_EQ(::lstat(fifo.c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(settings))
        names.insert(entry.path().filename().string());
    EXPECT_EQ(names, (std::set<std::string>{"HKEY_CURRENT_USER.reg", ".HKEY_CURRENT_USER.lock"}));
}

// FIFOs where the logs and the readme go: nothing opens them for good, the program starts,
// polls and ends in order, and they are left as they were.
TEST(KordaxiSmoke, FifosInPlaceOfTheLogsAndTheReadmeHoldNothingUp) {
    TempDir dir;
    const std::string work = dir.file("work");
    std::filesystem::create_directories(work);
    const char* names[] = {"Kordaxi_Project.log", "Kordaxi_Project_delta.log", "readme.txt"};
    for (const char* name : names)
        ASSERT_EQ(::mkfifo((work + "/" + name).c_str(), 0600), 0);
    const CloseOutcome outcome =
        StartAndClose(KORDAXI_BINARY, work, dir.file("scratch"), {"KORDAXI_HOST=127.0.0.1:9"});
    EXPECT_TRUE(outcome.ended) << outcome.output;
    EXPECT_EQ(outcome.exitCode, 0) << outcome.output;
    for (const char* name : names)
        EXPECT_EQ(std::filesystem::status(work + "/" + name).type(),
                  std::filesystem::file_type::fifo)
            << name;
}
