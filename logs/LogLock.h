#pragma once

#include <string>

// Advisory lock that keeps the log writers of both programs from interleaving with a
// read-and-replace of a log. It lives on a lock file of its own in the log's directory, not on
// the log, since a replacement swaps the log's inode. One lock covers all logs of a directory.
// When the lock file cannot be made (a read-only folder) the lock is simply not held.
class LogLock {
  public:
    enum class Mode { Shared, Exclusive };
    // Try: give up at once when another holder has it, so a window never waits on a merge.
    enum class Wait { Block, Try };

    LogLock(const std::string& logName, Mode mode, Wait wait = Wait::Block);
    ~LogLock();
    LogLock(const LogLock&) = delete;
    LogLock& operator=(const LogLock&) = delete;

    bool Held() const { return fd_ >= 0; }
    // Wait::Try only: another holder has it. Not held, yet not for want of a lock file.
    bool Busy() const { return busy_; }

    static std::string LockFileFor(const std::string& logName);

  private:
    int fd_ = -1;
    bool busy_ = false;
};
