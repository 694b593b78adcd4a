#pragma once

#include <sys/types.h>

#include <csignal>
#include <cstdint>
#include <string>
#include <vector>

// The stand-in contest site as a child process on a free loopback port, logging to logPath;
// its first line on standard output gives the port. Killed at the end if still running.
class SiteProcess {
  public:
    SiteProcess(const std::string& binary, std::string logPath,
                const std::vector<std::string>& extra);
    ~SiteProcess();
    SiteProcess(const SiteProcess&) = delete;
    SiteProcess& operator=(const SiteProcess&) = delete;

    std::uint16_t port() const { return port_; }
    std::string host() const { return "127.0.0.1:" + std::to_string(port_); }
    const std::string& LogPath() const { return logPath_; }
    std::string Log() const;

    // Sends the signal and gives the exit status, 128 + the signal when it was killed, or -1
    // when the site did not end in time.
    int Stop(int signal = SIGTERM);
    int Wait();

  private:
    void ReadPort();

    std::string logPath_;
    pid_t pid_ = -1;
    int stdout_ = -1;
    std::uint16_t port_ = 0;
};
