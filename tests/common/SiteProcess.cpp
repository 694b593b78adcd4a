/*
 * Starts the site with its standard output on a pipe and learns from the first line which port it
 * got. The constructor spawns it and calls ReadPort, so port() is final once construction ends and
 * stays 0 if no such line came. Stop sends a signal and hands over to Wait, which reaps the child
 * and resets pid_, so that the destructor kills only a site not yet reaped.
 */
#include "tests/common/SiteProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>

#include "tests/common/TestFiles.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
// Bound on every wait for something that must happen; reached only when a test fails.
constexpr auto kEventLimit = std::chrono::seconds(10);

int MillisecondsLeft(Clock::time_point deadline) {
    // Rounding up turns a remaining 0.4 ms into 1, not an early 0. A passed deadline gives 0,
    // since poll would wait without end on a negative number.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
    return static_cast<int>(std::max<long long>(left.count(), 0));
}

}  // namespace

SiteProcess::SiteProcess(const std::string& binary, std::string logPath,
                         const std::vector<std::string>& extra)
    : logPath_(std::move(logPath)) {
    // Port 0 lets the system choose a free port, which the site then reports.
    std::vector<std::string> args = {binary, "--port", "0", "--log", logPath_};
    args.insert(args.end(), extra.begin(), extra.end());
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0)
        return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The copy made by dup2 loses close-on-exec, so the child keeps standard output but neither of
    // the original pipe ends.
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ) != 0)
        pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    // The read end stays open for the object's life, so a later write by the site does not meet a
    // closed pipe.
    stdout_ = out[0];
    if (pid_ > 0)
        ReadPort();
}

SiteProcess::~SiteProcess() {
    if (pid_ > 0) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
    if (stdout_ >= 0)
        ::close(stdout_);
}

std::string SiteProcess::Log() const {
    return ReadWholeFile(logPath_);
}

int SiteProcess::Stop(int signal) {
    if (pid_ <= 0)
        return -1;
    ::kill(pid_, signal);
    return Wait();
}

int SiteProcess::Wait() {
    // A pidfd turns the child's end into something poll() can wait on with a bound.
    const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid_, 0));
    if (pidfd >= 0) {
        pollfd p{pidfd, POLLIN, 0};
        const int ready =
            ::poll(&p, 1, static_cast<int>(std::chrono::milliseconds(kEventLimit).count()));
        ::close(pidfd);
        // pid_ is kept here, so the destructor still kills and reaps the site.
        if (ready != 1)
            return -1;
    }
    int status = 0;
    if (::waitpid(pid_, &status, 0) != pid_)
        return -1;
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

void SiteProcess::ReadPort() {
    std::string line;
    // One deadline covers all the reads, so a line arriving in pieces does not extend the wait.
    const Clock::time_point deadline = Clock::now() + kEventLimit;
    while (line.find('\n') == std::string::npos) {
        pollfd p{stdout_, POLLIN, 0};
        if (::poll(&p, 1, MillisecondsLeft(deadline)) != 1)
            return;
        char buffer[256];
        const ssize_t n = ::read(stdout_, buffer, sizeof buffer);
        if (n <= 0)
            return;
        line.append(buffer, static_cast<std::size_t>(n));
    }
    const std::string prefix = "listening 127.0.0.1:";
    if (line.rfind(prefix, 0) == 0)
        port_ = static_cast<std::uint16_t>(std::stoi(line.substr(prefix.size())));
}
