// On a real X server: no window manager, nothing activates windows; once one runs, it does.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <string>

#include "tests/common/Background.h"
#include "tests/common/TestFiles.h"

namespace {

// Runs the probe in a process of its own, since DISPLAY must be set before its QGuiApplication
// starts. Gives its exit code, 10 or 20; a death by signal gives -1, which matches neither.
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
    // The server picks a free display number and writes it to descriptor 3, here a file, so no
    // number is fixed in advance.
    const Background xvfb("exec Xvfb -displayfd 3 -screen 0 320x240x24 -nolisten tcp 3>'" +
                          dir.file("display") + "' 2>/dev/null");
    const std::string number = FirstLine(dir.file("display"));
    ASSERT_FALSE(number.empty()) << "Xvfb did not start";
    const std::string display = ":" + number;
    EXPECT_EQ(Probe(display), 20);

    // Home and XDG folders in the temporary folder keep the user's own openbox settings out. The
    // startup command writes "up" once openbox runs, so the second probe cannot come too early.
    const Background openbox("DISPLAY=" + display + " HOME='" + dir.path() + "' XDG_CONFIG_HOME='" +
                             dir.path() + "' XDG_CACHE_HOME='" + dir.path() +
                             "' exec openbox --sm-disable --startup \"sh -c 'echo up >" +
                             dir.file("wm") + "'\" >/dev/null 2>&1");
    ASSERT_EQ(FirstLine(dir.file("wm")), "up") << "openbox did not start";
    EXPECT_EQ(Probe(display), 10);
}

}  // namespace
