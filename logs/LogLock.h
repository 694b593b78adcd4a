#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>

// Advisory lock that keeps the log writers of both programs from interleaving with a
// read-and-replace of a log. It lives on a lock file of its own in the log's directory, not on
// the log, since a replacement swaps the log's inode. One lock covers all logs of a directory.
// A lock path that is no regular file, or that cannot be opened or locked, is a failure the
// caller sees: a writer without the lock would lose lines to a merge. A shared lock is a
// reader's: it never makes the lock file, and where there is none it holds nothing.
class LogLock {
  public:
    enum class Mode { Shared, Exclusive };
    // Try: give up at once when another holder has it, so a window never waits on a merge.
    enum class Wait { Block, Try };

    LogLock(const std::string& logName, Mode mode, Wait wait = Wait::Block);
    // Waits at most the limit for another holder to let go; Busy after that.
    LogLock(const std::string& logName, Mode mode, std::chrono::milliseconds limit);
    ~LogLock();
    LogLock(const LogLock&) = delete;
    LogLock& operator=(const LogLock&) = delete;

    bool Held() const { return fd_ >= 0; }
    // Another holder has it (Wait::Try, or the limit passed). Not held, yet no failure.
    bool Busy() const { return busy_; }
    // Neither held nor busy: why the lock file cannot serve, in a few words. Empty otherwise.
    const std::string& Failure() const { return failure_; }
    // A sentence for the user about a lock not held: busy (with the holder) or failed, naming
    // the lock file.
    std::string Describe() const;

    static std::string LockFileFor(const std::string& logName);

  private:
    // One attempt; false when it must be tried again later (busy).
    bool Take(Mode mode, bool block);
    void FindHolder(Mode mode);

    std::string path_;
    int fd_ = -1;
    bool writable_ = false;
    bool busy_ = false;
    pid_t holder_ = 0;
    std::string failure_;
};
