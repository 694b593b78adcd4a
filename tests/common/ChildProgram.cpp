/*
 * Runs a program as a child process and collects its exit code and outputs for a test. The
 * constructor builds the environment, arguments and redirections and spawns the child; Wait or the
 * destructor reaps it and then scans its error file for Qt warnings. pid_ carries the state
 * between them: positive means a child not yet reaped, -1 means none was started or it has been
 * reaped.
 */
#include "tests/common/ChildProgram.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <sstream>

#include <gtest/gtest.h>

#include "tests/common/TestFiles.h"

extern char** environ;

namespace {

// The order decides which value wins: inherited entries, then removals, then additions. With
// DISPLAY in unset and DISPLAY=:5 in set, the child gets :5. Each entry is split at its first '=',
// so A=b=c gives A the value b=c.
std::vector<std::string> ChildEnvironment(const std::vector<std::string>& set,
                                          const std::vector<std::string>& unset) {
    std::map<std::string, std::string> env;
    for (char** e = environ; *e; ++e) {
        const std::string entry(*e);
        const auto eq = entry.find('=');
        if (eq != std::string::npos)
            env[entry.substr(0, eq)] = entry.substr(eq + 1);
    }
    for (const std::string& name : unset)
        env.erase(name);
    for (const std::string& entry : set) {
        const auto eq = entry.find('=');
        if (eq != std::string::npos)
            env[entry.substr(0, eq)] = entry.substr(eq + 1);
    }
    std::vector<std::string> out;
    for (const auto& [name, value] : env)
        out.push_back(name + "=" + value);
    return out;
}

}  // namespace

ChildProgram::ChildProgram(const std::vector<std::string>& args, const std::string& cwd,
                           const std::string& scratch, const std::vector<std::string>& set,
                           const std::vector<std::string>& unset) {
    // Shared by the whole process, so children using the same scratch folder get files of their
    // own.
    static std::atomic<int> counter{0};
    const std::string tag = std::to_string(counter++);
    outPath_ = scratch + "/child" + tag + ".out";
    errPath_ = scratch + "/child" + tag + ".err";

    headless_ = std::find(args.begin(), args.end(), "--headless") != args.end() ||
                std::find(args.begin(), args.end(), "--test-alert") != args.end();
    // The pointers in argv lead into this copy, and those in envp into env, so neither may change
    // before the spawn.
    std::vector<std::string> argsCopy = args;
    std::vector<char*> argv;
    for (std::string& a : argsCopy)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> env = ChildEnvironment(set, unset);
    std::vector<char*> envp;
    for (std::string& e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, outPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    posix_spawn_file_actions_addopen(&actions, 2, errPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    // File actions run in the order they were added: relative output paths are opened from this
    // process's folder, while a relative argv[0] is looked up from cwd.
    posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
    // The child gets the default dispositions whatever the test runner set.
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t defaults, none;
    sigemptyset(&defaults);
    for (int s : {SIGTERM, SIGINT, SIGHUP, SIGPIPE})
        sigaddset(&defaults, s);
    sigemptyset(&none);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
    // A failed spawn leaves pid_ unspecified, so it is set to -1 for the other methods to see no
    // child.
    if (posix_spawn(&pid_, argv[0], &actions, &attr, argv.data(), envp.data()) != 0)
        pid_ = -1;
    posix_spawnattr_destroy(&attr);
    posix_spawn_file_actions_destroy(&actions);
}

ChildProgram::~ChildProgram() {
    if (pid_ > 0) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
        CheckQtWarnings();
    }
}

void ChildProgram::CheckQtWarnings() {
    if (!headless_)
        return;
    headless_ = false;  // once
    std::istringstream err(Err());
    for (std::string line; std::getline(err, line);) {
        if (line.rfind("qt.", 0) == 0 || line.find("QNetworkReplyImplPrivate") != std::string::npos)
            ADD_FAILURE() << "Qt's own warning on the headless poller's standard error: " << line;
    }
}

// Without the check, a pid_ of -1 would send the signal to every process this one may signal.
void ChildProgram::Signal(int signal) const {
    if (pid_ > 0)
        ::kill(pid_, signal);
}

int ChildProgram::Wait(std::chrono::milliseconds bound) {
    if (pid_ <= 0)
        return -1;
    // A pidfd can be waited on with a bound.
    const int fd = static_cast<int>(::syscall(SYS_pidfd_open, pid_, 0));
    if (fd >= 0) {
        // A pidfd becomes readable when its process ends, so poll returns 0 only if the bound runs
        // out first.
        pollfd p{fd, POLLIN, 0};
        int r;
        do {
            r = ::poll(&p, 1, static_cast<int>(bound.count()));
        } while (r < 0 && errno == EINTR);
        ::close(fd);
        if (r == 0)
            return -1;  // still running: the destructor kills it
    }
    int status = 0;
    if (::waitpid(pid_, &status, 0) != pid_)
        return -1;
    // Once reaped, the number may be given to another process, so Signal and the destructor must
    // not use it.
    pid_ = -1;
    CheckQtWarnings();
    if (WIFEXITED(status))
        return WEXITSTATUS(status);
    return WIFSIGNALED(status) ? 128 + WTERMSIG(status) : -1;
}

std::string ChildProgram::Out() const {
    return ReadWholeFile(outPath_);
}

std::string ChildProgram::Err() const {
    return ReadWholeFile(errPath_);
}

ProgramRun RunProgram(const std::vector<std::string>& args, const std::string& cwd,
                      const std::string& scratch, const std::vector<std::string>& set) {
    ChildProgram child(args, cwd, scratch, set, kDisplayVariables);
    ProgramRun run;
    // After a time-out exitCode is -1 and the outputs hold what was written so far; the child is
    // killed when this function returns.
    run.exitCode = child.Wait();
    run.out = child.Out();
    run.err = child.Err();
    return run;
}
