#pragma once

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdio>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

// The two calls an append makes that can fail half-way. Tests and the fuzz target put in one
// that runs out of room.
class FileWriter {
  public:
    virtual ~FileWriter() = default;
    // As write(2): the bytes taken, or -1 with errno set.
    virtual ssize_t Write(int fd, const char* data, std::size_t size);
    // As ftruncate(2).
    virtual int Truncate(int fd, off_t size);
};

FileWriter& SystemFileWriter();

// Reasons of a refusal that has no errno.
inline constexpr const char* kNotRegularFile = "not a regular file";
inline constexpr const char* kSymbolicLink = "a symbolic link, not followed";

// What one append of whole lines did.
struct AppendResult {
    std::size_t linesWritten = 0;  // from the front of the lines given
    bool ok = true;                // all of them
    std::string reason;            // when not ok: why, in a few words
    int error = 0;                 // when not ok: the errno behind it, 0 for a refusal
    // A part line dealt with before the lines: a torn last line cut back, or a part line of a
    // failed append that could no longer be cut because other lines came after it. Empty when
    // there was none.
    std::string partLine;
};

// A cut-back that failed, owed to the file at the next append: only while the file still ends
// exactly where the failed append left it, so that no other writer's line goes with it.
struct OwedCut {
    bool owed = false;
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;    // where the cut goes
    off_t end = 0;     // the file's size when the append gave up
    std::string tail;  // the part line between the two
};

// Appends the lines (each ending in CR LF) to a log, whole or not at all, for a caller that
// holds the log lock. The log is opened only as a regular file, a symbolic link in its place
// is not followed, and nothing blocks on a FIFO or device. An empty log gets the header first;
// a log whose last line has no line end (cut by a crash or written by hand) gets one when every
// reader takes it as it is, and is cut back to its last whole line when not. When a write fails
// or falls short the file is cut back to its last whole line: the lines before that stay, the
// rest are not written. A cut-back owed by an earlier append is made only under the log lock
// (locked true).
AppendResult AppendWholeLines(const std::string& logName, const std::vector<std::string>& lines,
                              FileWriter& writer, OwedCut& owed, bool locked = true);

// Appends lines to one log for a program that must not wait: on the caller's thread when the
// log lock is free, otherwise by a worker of its own once the lock comes free, in order. A line
// that cannot be written (a full disk, a log that is not a regular file) waits in memory, in
// order, and goes out with the next append that succeeds. At most queueLimit lines wait; beyond
// that the oldest are given up and counted.
class LogAppender {
  public:
    struct State {
        enum class Kind {
            Ok,       // everything handed over is in the file
            Waiting,  // lines wait for the lock (a merge runs); nothing failed
            Failing,  // the last append failed; lines wait for the next one
        };
        Kind kind = Kind::Ok;
        std::string reason;       // Failing: why
        int error = 0;            // Failing: its errno, 0 for a refusal (not a regular file)
        std::size_t queued = 0;   // lines in memory, not yet in the file
        std::size_t dropped = 0;  // lines given up since the start: the queue was full, or the
                                  // program ended before they could be written
        // The log lock cannot serve (its file is no regular file, cannot be opened or locked):
        // why. The lines are written all the same, but a merge may lose them.
        std::string lockTrouble;
        std::size_t partLines = 0;  // part lines met since the start (see AppendResult)
        std::string lastPartLine;   // the last of them, in a few words with its bytes
        bool operator==(const State&) const = default;
    };
    // Called on the thread that changed the state (the caller's or the worker's), never with
    // the appender's own lock held; it must not call SetStateHandler.
    using StateHandler = std::function<void(const State&)>;

    static constexpr std::size_t kDefaultQueueLimit = 65536;

    explicit LogAppender(std::string logName, FileWriter& writer = SystemFileWriter(),
                         std::size_t queueLimit = kDefaultQueueLimit);
    // Finishes with a short wait when Finish was not called.
    ~LogAppender();
    LogAppender(const LogAppender&) = delete;
    LogAppender& operator=(const LogAppender&) = delete;

    // The handler is told at once of the current state, then of every change.
    void SetStateHandler(StateHandler handler);

    // One line, CR LF included. Never waits on the log lock.
    void Append(std::string line);

    // Waits until nothing is queued and no write is under way, or the time is up; true when
    // nothing is queued.
    bool WaitIdle(std::chrono::milliseconds limit);

    // The program ends: what waits is written in order, waiting for the lock until the
    // deadline; then the worker stops and later appends are written on the caller's thread
    // only. A write that fails is tried again until the deadline. Gives the number of lines
    // that could not be written (counted as dropped); unwritten (when given) gets them.
    std::size_t Finish(std::chrono::steady_clock::time_point deadline,
                       std::vector<std::string>* unwritten = nullptr);

    State CurrentState() const;

  private:
    void Start();  // the worker, on first need
    void Run();
    // The caller owns the writing: writes here when the lock is free, else hands to the worker.
    void WriteHere(bool finished);
    void ReleaseWriting();
    // Writes what is queued under the held lock; false when a write failed. The caller keeps
    // the writing and gives it back once the lock is dropped.
    bool WriteQueued(bool locked);
    // The lock as taken for a write: its trouble, when it cannot serve, goes into the state.
    void NoteLock(const class LogLock& lock);
    void Report();
    void Push(std::string line);

    const std::string logName_;
    FileWriter& writer_;
    const std::size_t queueLimit_;

    mutable std::mutex mutex_;
    std::condition_variable wake_;  // to the worker
    std::condition_variable idle_;  // to WaitIdle
    std::deque<std::string> queue_;
    std::size_t inFlight_ = 0;  // the queue's first lines, being written now
    bool partInFile_ = false;   // the first line's part waits to be cut off
    bool writing_ = false;      // someone (caller or worker) owns the writing
    bool handedOff_ = false;    // the worker is to take the lock and write
    bool stopping_ = false;
    bool finished_ = false;
    std::chrono::steady_clock::time_point deadline_{};
    State state_;
    OwedCut owed_;  // touched only by the owner of the writing
    std::thread worker_;

    std::mutex handlerMutex_;
    StateHandler handler_;
    State told_;
    bool toldOnce_ = false;
};

// Lines that could not be written at the end, for the person who runs the program: a line with
// their count, then each line whole, prefixed by the log's name. Nothing when there are none.
void PrintUnwritten(std::FILE* out, const std::string& logName,
                    const std::vector<std::string>& lines);

// A one-line English account of a state, for a program with no window (stderr).
std::string DescribeAppendState(const std::string& logName, const LogAppender::State& state);

// A handler that prints a line on `out` when appends to the log begin to fail, when lines are
// given up, and when they work again: once per change, not once per sample.
LogAppender::StateHandler PrintAppendTrouble(std::FILE* out, std::string logName);
