#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

// A program of this system started as a child, in a folder, with this process's environment
// less the names in unset and plus the NAME=VALUE entries in set, standard input from
// /dev/null and both outputs kept in files under scratch. Killed at the end if still running.
// The headless poller's (and the test alert's) standard error is checked when it has ended: a line
// of Qt's own warnings there ("qt.…", "QNetworkReplyImplPrivate…") fails the test that ran it.
class ChildProgram {
  public:
    ChildProgram(const std::vector<std::string>& args, const std::string& cwd,
                 const std::string& scratch, const std::vector<std::string>& set = {},
                 const std::vector<std::string>& unset = {});
    ~ChildProgram();
    ChildProgram(const ChildProgram&) = delete;
    ChildProgram& operator=(const ChildProgram&) = delete;

    bool Started() const { return pid_ > 0; }
    pid_t Pid() const { return pid_; }
    void Signal(int signal) const;
    // The exit code, 128 + the signal that ended it, or -1 when it did not end within bound
    // (it is killed then).
    int Wait(std::chrono::milliseconds bound = std::chrono::seconds(30));
    std::string Out() const;
    std::string Err() const;

  private:
    void CheckQtWarnings();

    pid_t pid_ = -1;
    bool headless_ = false;
    std::string outPath_;
    std::string errPath_;
};

// The display variables a windowed run would need: a child started without them has none.
inline const std::vector<std::string> kDisplayVariables = {"DISPLAY", "WAYLAND_DISPLAY",
                                                           "QT_QPA_PLATFORM"};

struct ProgramRun {
    int exitCode = -1;
    std::string out;
    std::string err;
};

// Starts the program without a display and waits for its end.
ProgramRun RunProgram(const std::vector<std::string>& args, const std::string& cwd,
                      const std::string& scratch, const std::vector<std::string>& set = {});
