// On a real X server: no window manager, nothing activates windows; once one runs, it does.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "tests/common/TestFiles.h"

namespace {

bool Found(const char* tool) {
    return std::system(("command -v " + std::string(tool) + " >/dev/null 2>&1").c_str()) == 0;
}

// A shell command in the background; its process group is ended with the object.
class Background {
  public:
    explicit Background(const std::string& command) {
        pid_ = fork();
        if (pid_ == 0) {
            setpgid(0, 0);
            execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
    }
    ~Background() {
        if (pid_ > 0) {
            kill(-pid_, SIGTERM);
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
    }
    Background(const Background&) = delete;
    Background& operator=(const Background&) = delete;

  private:
    pid_t pid_ = -1;
};

// Waits for a server to write its first line; a bounded poll, the server is another process.
std::string FirstLine(const std::string& file) {
    for (int i = 0; i < 200; ++i) {
        const std::string text = ReadWholeFile(file);
        if (const auto nl = text.find('\n'); nl != std::string::npos)
            return text.substr(0, nl);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return {};
}

int Probe(const std::string& display) {
    const int status = std::system(("DISPLAY=" + display + " QT_QPA_PLATFORM=xcb " +
                                    WINDOW_ACTIVATION_PROBE + " >/dev/null 2>&1")
                                       .c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(WindowsGetActivated, OnlyWhileAWindowManagerRuns) {
    if (!Found("Xvfb") || !Found("openbox"))
        GTEST_SKIP() << "Xvfb and openbox are not installed";
    TempDir dir;
    const Background xvfb("exec Xvfb -displayfd 3 -screen 0 320x240x24 -nolisten tcp 3>'" +
                          dir.file("display") + "' 2>/dev/null");
    const std::string number = FirstLine(dir.file("display"));
    ASSERT_FALSE(number.empty()) << "Xvfb did not start";
    const std::string display = ":" + number;
    EXPECT_EQ(Probe(display), 20);

    const Background openbox("DISPLAY=" + display + " HOME='" + dir.path() + "' XDG_CONFIG_HOME='" +
                             dir.path() + "' XDG_CACHE_HOME='" + dir.path() +
                             "' exec openbox --sm-disable --startup \"sh -c 'echo up >" +
                             dir.file("wm") + "'\" >/dev/null 2>&1");
    ASSERT_EQ(FirstLine(dir.file("wm")), "up") << "openbox did not start";
    EXPECT_EQ(Probe(display), 10);
}

}  // namespace
