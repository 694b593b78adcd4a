/*
 * Puts a shell script named xdg-open on PATH and checks how XdgShellOpener starts it and reports
 * its end. In the fixture tests the script writes what it was given into a named pipe: the test
 * swaps PATH, opens the reading end, calls Open and then waits for the text. The exit tests run
 * scripts that end in different ways and let the event loop bring the callback. PATH and the
 * current folder belong to the whole process, so changes to them are undone.
 */
#include "platform/ShellOpen.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <string>

#include <QCoreApplication>
#include <QDir>
#include <QString>

#include "tests/common/QtWait.h"
#include "tests/common/TestFiles.h"

namespace {

class ScopedPath {
  public:
    explicit ScopedPath(const std::string& path) {
        // Copied before setenv, which may invalidate the pointer getenv returned.
        if (const char* p = ::getenv("PATH"))
            old_ = p;
        ::setenv("PATH", path.c_str(), 1);
    }
    ~ScopedPath() {
        if (old_)
            ::setenv("PATH", old_->c_str(), 1);
        else
            ::unsetenv("PATH");
    }

  private:
    // Has no value when PATH was not set at all, which is not the same as set to an empty string;
    // the destructor then removes the variable.
    std::optional<std::string> old_;
};

// The reading end of a named pipe, open before anyone writes, so that the writer's report can
// be waited for.
class PipeReader {
  public:
    // O_NONBLOCK lets the reading end open with no writer there yet; a plain open would block
    // until one came. O_CLOEXEC keeps the descriptor out of the started program.
    explicit PipeReader(const std::string& fifo)
        : fd_(::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC)) {}
    ~PipeReader() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    PipeReader(const PipeReader&) = delete;
    PipeReader& operator=(const PipeReader&) = delete;

    // All a writer sends until it closes its end; what came so far when the time is up.
    std::string ReadAll(std::chrono::seconds limit) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        std::string text;
        while (fd_ >= 0) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0)
                break;
            pollfd p{fd_, POLLIN, 0};
            // Zero is the time running out and a negative value an error; both return what was
            // read so far.
            if (::poll(&p, 1, static_cast<int>(left.count())) <= 0)
                break;
            char buf[256];
            // Zero bytes means no writer holds the pipe. Before any text that may just be a writer
            // not yet there, so the loop goes on; after text it is the end.
            const ssize_t n = ::read(fd_, buf, sizeof buf);
            if (n > 0)
                text.append(buf, static_cast<std::size_t>(n));
            else if (n == 0 && !text.empty())
                break;  // the writer is done
        }
        return text;
    }

  private:
    int fd_;
};

// A stand-in xdg-open first on PATH reports its argument count, first argument and working
// folder into a pipe.
class XdgShellOpenerTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(::mkfifo(dir.file("report").c_str(), 0600), 0);
        ASSERT_EQ(::mkdir(dir.file("bin").c_str(), 0700), 0);
        ASSERT_EQ(::mkdir(dir.file("work").c_str(), 0700), 0);
        // For the one argument readme.txt the pipe gets 1|readme.txt| and the folder, which pwd -P
        // prints with symbolic links resolved.
        WriteFile(dir.file("bin/xdg-open"),
                  "#!/bin/sh\nprintf '%s|%s|%s' \"$#\" \"$1\" \"$(pwd -P)\" > '" +
                      dir.file("report") + "'\n");
        ASSERT_EQ(::chmod(dir.file("bin/xdg-open").c_str(), 0700), 0);
    }

    // Matches the script's pwd -P, since the temporary folder may itself be reached through a
    // symbolic link.
    std::string Real(const std::string& path) {
        return QDir(QString::fromStdString(path)).canonicalPath().toStdString();
    }

    TempDir dir;
};

TEST_F(XdgShellOpenerTest, HandsTheNameAsGivenToXdgOpenInTheWorkingFolder) {
    const ScopedPath path(dir.file("bin") + ":/usr/bin:/bin");
    PipeReader report(dir.file("report"));
    XdgShellOpener opener;
    // One argument whatever it holds: no shell comes between.
    ASSERT_TRUE(opener.Open(QStringLiteral("read me; $(x).txt"),
                            QString::fromStdString(dir.file("work")), {}));
    EXPECT_EQ(report.ReadAll(std::chrono::seconds(30)),
              "1|read me; $(x).txt|" + Real(dir.file("work")));
}

TEST_F(XdgShellOpenerTest, AnEmptyWorkingFolderIsTheCurrentOne) {
    const ScopedPath path(dir.file("bin") + ":/usr/bin:/bin");
    const QString before = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(QString::fromStdString(dir.file("work"))));
    PipeReader report(dir.file("report"));
    XdgShellOpener opener;
    // Kept in a variable, because a failing ASSERT_TRUE leaves the test at once and would skip
    // putting the current folder back.
    const bool started = opener.Open(QStringLiteral("readme.txt"), QString(), {});
    QDir::setCurrent(before);
    ASSERT_TRUE(started);
    EXPECT_EQ(report.ReadAll(std::chrono::seconds(30)), "1|readme.txt|" + Real(dir.file("work")));
}

TEST_F(XdgShellOpenerTest, WithoutXdgOpenOnThePathNothingStarts) {
    for (const std::string& path : {dir.file("work"), std::string()}) {
        const ScopedPath scoped(path);
        XdgShellOpener opener;
        EXPECT_FALSE(opener.Open(QStringLiteral("readme.txt"), QString(), {})) << path;
    }
}

TEST_F(XdgShellOpenerTest, AnXdgOpenThatCannotStartIsTold) {
    // Found on PATH, but its interpreter is not there.
    ASSERT_EQ(::mkdir(dir.file("broken").c_str(), 0700), 0);
    WriteFile(dir.file("broken/xdg-open"), "#!" + dir.file("no-such-shell") + "\n");
    ASSERT_EQ(::chmod(dir.file("broken/xdg-open").c_str(), 0700), 0);
    // The broken folder is the whole PATH, so no installed xdg-open can start in its place.
    const ScopedPath path(dir.file("broken"));
    XdgShellOpener opener;
    EXPECT_FALSE(
        opener.Open(QStringLiteral("readme.txt"), QString::fromStdString(dir.file("work")), {}));
}

// Each round runs one script to its end. A script that exits with a code other than 0 or dies by a
// signal must be heard of once, with -1 standing for the signal; exit 0 must not be heard of at
// all, and failure then still holds its defaults, 0 and an empty message.
TEST(XdgShellOpenerExit, AFailedOpenerIsHeardOfWithItsCodeAndItsMessage) {
    const struct {
        const char* script;
        bool failed;
        int code;
        const char* message;
    } cases[] = {
        {"exit 0", false, 0, ""},
        {"echo 'xdg-open: no method available for opening' >&2; exit 3", true, 3,
         "xdg-open: no method available for opening"},
        {"echo '/usr/bin/xdg-open: 882: x-terminal-emulator: not found' >&2; exit 4", true, 4,
         "/usr/bin/xdg-open: 882: x-terminal-emulator: not found"},
        {"exit 2", true, 2, ""},
        {"kill -SEGV $$", true, -1, ""},
    };
    for (const auto& c : cases) {
        TempDir dir;
        ASSERT_EQ(::mkdir(dir.file("bin").c_str(), 0700), 0);
        WriteFile(dir.file("bin/xdg-open"), std::string("#!/bin/sh\n") + c.script + "\n");
        ASSERT_EQ(::chmod(dir.file("bin/xdg-open").c_str(), 0700), 0);
        const ScopedPath path(dir.file("bin") + ":/usr/bin:/bin");
        XdgShellOpener opener;
        int heard = 0;
        OpenFailure failure;
        ASSERT_TRUE(opener.Open(QStringLiteral("readme.txt"), QString::fromStdString(dir.path()),
                                [&](const OpenFailure& f) {
                                    ++heard;
                                    failure = f;
                                }))
            << c.script;
        EXPECT_EQ(opener.Running(), 1);
        ASSERT_TRUE(WaitFor([&] { return opener.Running() == 0; })) << c.script;
        // One more pass, so that a callback still queued when the count fell to 0, or a second
        // one, is counted too.
        QCoreApplication::processEvents();
        EXPECT_EQ(heard, c.failed ? 1 : 0) << c.script;
        EXPECT_EQ(failure.exitCode, c.code) << c.script;
        EXPECT_EQ(failure.message, QString::fromLatin1(c.message)) << c.script;
    }
}

// A message follows the code after a blank line; without one the text stops at the code, and -1
// gives the wording for a crash with no number.
TEST(XdgShellOpenerExit, TheFailureText) {
    EXPECT_EQ(OpenFailureText({4, QStringLiteral("x-terminal-emulator: not found")}),
              QStringLiteral("Программа xdg-open завершилась с кодом 4.\n\n"
                             "x-terminal-emulator: not found"));
    EXPECT_EQ(OpenFailureText({2, QString()}),
              QStringLiteral("Программа xdg-open завершилась с кодом 2."));
    EXPECT_EQ(OpenFailureText({-1, QString()}),
              QStringLiteral("Программа xdg-open завершилась аварийно."));
}

}  // namespace
