#pragma once

#include <string>

// Advisory lock that keeps the log writers of both programs from interleaving with a
// read-and-replace of a log. It lives on a lock file of its own in the log's directory, not on
// the log, since a replacement swaps the log's inode. One lock covers all logs of a directory.
// When the lock file cannot be made (a read-only folder) the lock is simply not held.
class LogLock {
  public:
    enum class Mode { Shared, Exclusive };

    LogLock(const std::string& logName, Mode mode);
    ~LogLock();
    LogLock(const LogLock&) = delete;
    LogLock& operator=(const LogLock&) = delete;

    bool Held() const { return fd_ >= 0; }

    static std::string LockFileFor(const std::string& logName);

  private:
    int fd_ = -1;
};
