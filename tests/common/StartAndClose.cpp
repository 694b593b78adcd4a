/*
 * Checks how a program takes a request to end that comes right after its start. StartAndClose
 * fills a scratch folder, builds an environment pointing into it, spawns the program with SIGTERM
 * blocked and sends that signal at once. WaitBounded then waits for the end, and the outcome gets
 * the exit code or the ending signal together with the output; a program that outlasts the bound
 * is killed first.
 */
#include "tests/common/StartAndClose.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

extern char** environ;

namespace {

std::string Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Later assignments win: the inherited values come first, then the scratch folders and the
// offscreen platform, then extra, which can override any of them.
std::vector<std::string> Environment(const std::string& scratch,
                                     const std::vector<std::string>& extra) {
    std::map<std::string, std::string> env;
    for (char** e = environ; *e; ++e) {
        const std::string entry(*e);
        const auto eq = entry.find('=');
        if (eq != std::string::npos)
            env[entry.substr(0, eq)] = entry.substr(eq + 1);
    }
    const std::string path = env.count("PATH") ? env["PATH"] : "/usr/bin:/bin";
    env["PATH"] = scratch + "/bin:" + path;
    env["HOME"] = scratch + "/home";
    env["XDG_CONFIG_HOME"] = scratch + "/config";
    env["XDG_RUNTIME_DIR"] = scratch + "/runtime";
    env["QT_QPA_PLATFORM"] = "offscreen";
    for (const std::string& entry : extra) {
        const auto eq = entry.find('=');
        if (eq != std::string::npos)
            env[entry.substr(0, eq)] = entry.substr(eq + 1);
    }
    std::vector<std::string> out;
    for (const auto& [name, value] : env)
        out.push_back(name + "=" + value);
    return out;
}

// The runtime folder is for the owner alone, as the XDG rules for XDG_RUNTIME_DIR require. The
// xdg-open script succeeds without opening anything.
void PrepareScratch(const std::string& scratch) {
    namespace fs = std::filesystem;
    for (const char* sub : {"/bin", "/home", "/config", "/runtime"})
        fs::create_directories(scratch + sub);
    ::chmod((scratch + "/runtime").c_str(), 0700);
    const std::string opener = scratch + "/bin/xdg-open";
    // The temporary stream closes at the end of this statement, so the script is fully written
    // before its mode is set.
    std::ofstream(opener) << "#!/bin/sh\nexit 0\n";
    ::chmod(opener.c_str(), 0755);
}

// Waits for the child's end, at most bound: a pidfd is a descriptor that poll can wait on.
bool WaitBounded(pid_t pid, std::chrono::milliseconds bound, int& status) {
    const int fd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    if (fd >= 0) {
        pollfd p{fd, POLLIN, 0};
        int r;
        do {
            r = ::poll(&p, 1, static_cast<int>(bound.count()));
        } while (r < 0 && errno == EINTR);
        ::close(fd);
        // On a time-out the child is not reaped and status is untouched; the caller has to end it.
        if (r == 0)
            return false;
    }
    return ::waitpid(pid, &status, 0) == pid;
}

}  // namespace

CloseOutcome StartAndClose(const std::string& program, const std::string& workFolder,
                           const std::string& scratch,
                           const std::vector<std::string>& extraEnvironment,
                           std::chrono::milliseconds bound) {
    CloseOutcome outcome;
    PrepareScratch(scratch);
    const std::string outputFile = scratch + "/output.txt";

    std::vector<std::string> env = Environment(scratch, extraEnvironment);
    std::vector<char*> envp;
    for (std::string& e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string programCopy = program;
    char* argv[] = {programCopy.data(), nullptr};

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, outputFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    // Both outputs share one open file and one position, so their texts follow each other instead
    // of overwriting.
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    // The folder changes last, so a relative scratch path is still opened from the parent's
    // folder.
    posix_spawn_file_actions_addchdir_np(&actions, workFolder.c_str());

    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t blocked, defaults;
    sigemptyset(&blocked);
    // SIGTERM sent before the program has set up its handling stays pending until the program
    // unblocks it, instead of killing it during its start.
    sigaddset(&blocked, SIGTERM);
    sigemptyset(&defaults);
    // An ignored signal stays ignored across exec, so both are put back to their defaults whatever
    // the test runner did.
    sigaddset(&defaults, SIGTERM);
    sigaddset(&defaults, SIGINT);
    posix_spawnattr_setsigmask(&attr, &blocked);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, program.c_str(), &actions, &attr, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    if (spawned != 0) {
        // posix_spawn returns the error number itself, so the text comes from spawned and not from
        // errno.
        outcome.output = "cannot start " + program + ": " + std::strerror(spawned);
        return outcome;
    }

    ::kill(pid, SIGTERM);
    int status = 0;
    if (!WaitBounded(pid, bound, status)) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
        // Read after the kill and the reaping, so the text holds all that the program itself
        // wrote.
        outcome.output = Read(outputFile);
        return outcome;
    }
    // Ended means within the bound, by exit or by signal. A program that unblocks SIGTERM without
    // handling it ends here with killedBy 15.
    outcome.ended = true;
    if (WIFEXITED(status))
        outcome.exitCode = WEXITSTATUS(status);
    else if (WIFSIGNALED(status))
        outcome.killedBy = WTERMSIG(status);
    outcome.output = Read(outputFile);
    return outcome;
}
