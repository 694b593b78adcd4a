/*
 * Log lines go into a shared file whole, and those that cannot go in yet are kept in memory in
 * order. LogAppender queues a line under mutex_, and whichever thread finds writing_ clear sets it
 * and owns the writing: the caller when the log lock is free, the worker after a handoff
 * otherwise. The owner drains the queue in batches through AppendWholeLines, which repairs the
 * file's tail, writes, and cuts back what went in only partly. A cut that fails is remembered in
 * owed_, which passes from owner to owner along with writing_. State changes reach the handler
 * through Report, called with mutex_ released.
 */
#include "logs/LogAppender.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

#include "logs/FileFunc.h"
#include "logs/LogLine.h"
#include "logs/LogLock.h"
#include "logs/ReasonText.h"
#include "logs/TornTail.h"

ssize_t FileWriter::Write(int fd, const char* data, std::size_t size) {
    return ::write(fd, data, size);
}

int FileWriter::Truncate(int fd, off_t size) {
    return ::ftruncate(fd, size);
}

// A function-local static is built on first use, once even when several threads arrive together,
// and lives until the program exits, so appenders can keep a reference to it.
FileWriter& SystemFileWriter() {
    static FileWriter writer;
    return writer;
}

namespace {

// A merge holds the lock for a second or two; the worker looks again this often.
constexpr auto kLockPoll = std::chrono::milliseconds(20);
// Lines written with one call at most, so a long backlog does not need one huge buffer.
constexpr std::size_t kBatchLines = 4096;
// At the end, a write that failed is tried again this often until the deadline.
constexpr auto kEndRetry = std::chrono::milliseconds(100);

// True only when the whole of expected stands at that offset. pread may give fewer bytes than
// asked, hence the loop; reaching the end of the file first counts as a mismatch.
bool BytesAt(int fd, off_t at, const std::string& expected) {
    std::string got(expected.size(), '\0');
    std::size_t done = 0;
    while (done < got.size()) {
        const ssize_t n =
            ::pread(fd, got.data() + done, got.size() - done, at + static_cast<off_t>(done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<std::size_t>(n);
    }
    return got == expected;
}

// A link is refused as such; a loop of links is a link too.
std::string OpenFailure(const std::string& name, int& err) {
    // lstat looks at the name itself and not at a link's target. For the two refusals err is set
    // to 0, which later tells the worker that retrying is pointless; otherwise the errno of the
    // failed open is kept.
    struct stat st {};
    if (::lstat(name.c_str(), &st) == 0) {
        if (S_ISLNK(st.st_mode) && err == ELOOP) {
            err = 0;
            return kSymbolicLink;
        }
        if (!S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode)) {
            err = 0;
            return kNotRegularFile;
        }
    }
    return std::string("cannot open: ") + std::strerror(err);
}

}  // namespace

AppendResult AppendWholeLines(const std::string& logName, const std::vector<std::string>& lines,
                              FileWriter& writer, OwedCut& owed, bool locked) {
    AppendResult result;
    if (lines.empty())
        return result;
    // Gives a copy of result as it stands, so linesWritten and partLine set before the failure
    // still reach the caller.
    auto fail = [&](std::string reason, int err = 0) {
        result.ok = false;
        result.reason = std::move(reason);
        result.error = err;
        return result;
    };

    // Read access only to look at the last byte; a log the user made write-only still takes
    // lines, without that look.
    constexpr int kFlags = O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY;
    bool canRead = true;
    int fd = ::open(logName.c_str(), O_RDWR | kFlags, 0666);
    if (fd < 0 && errno == EACCES) {
        canRead = false;
        fd = ::open(logName.c_str(), O_WRONLY | kFlags, 0666);
    }
    if (fd < 0) {
        // Saved at once, because the lstat inside OpenFailure may overwrite errno.
        int err = errno;
        std::string reason = OpenFailure(logName, err);
        return fail(std::move(reason), err);
    }
    const OpenFile file(fd);
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        const int err = errno;
        return fail(std::string("cannot open: ") + std::strerror(err), err);
    }
    // The check is made on the open descriptor, so it holds for the very file written below even
    // if the name is replaced meanwhile.
    if (!S_ISREG(st.st_mode))
        return fail(kNotRegularFile);
    off_t size = st.st_size;

    if (owed.owed) {
        // Only the very file, still ending exactly with this appender's part line: a line
        // another writer appended since is never cut with it.
        const bool same = owed.device == st.st_dev && owed.inode == st.st_ino && canRead;
        // Device and inode prove it is the same file, the size proves nothing was added, and the
        // bytes prove the tail is the one left behind. All of them must hold before anything is
        // cut.
        if (same && locked && size == owed.end && BytesAt(fd, owed.size, owed.tail)) {
            if (writer.Truncate(fd, owed.size) != 0) {
                const int err = errno;
                return fail(std::string("cannot cut back a part line: ") + std::strerror(err), err);
            }
            // The descriptor is in append mode, so the next write lands at the shortened end
            // without a seek.
            size = owed.size;
        } else if (const std::string ended =
                       owed.tail + (owed.tail.ends_with('\r') ? "\n" : "\r\n");
                   same && BytesAt(fd, owed.size, ended)) {
            // Another writer ended it and wrote after it. Short of no more than its line end
            // it became the very line that waits, which is then in the file.
            if (ended == lines.front())
                result.linesWritten = 1;
            else
                result.partLine =
                    "a part line of a failed append stays, other lines came after it: \"" +
                    EscapedBytes(owed.tail, owed.tail.size()) + "\"";
        }
        // Settled either way: cut, found ended by someone else, or no longer recognisable. Only a
        // failed truncate returns before this and leaves the debt for the next append.
        owed = OwedCut{};
    }
    const std::size_t first = result.linesWritten;
    if (first == lines.size())
        return result;

    std::string prefix;
    if (size > 0 && canRead) {
        const TailRepair tail = LookAtTail(fd, size);
        if (tail.cut) {
            if (writer.Truncate(fd, tail.cutTo) != 0) {
                const int err = errno;
                return fail(std::string("cannot cut back a part line: ") + std::strerror(err), err);
            }
            size = tail.cutTo;
            result.partLine = "a part line without its line end was cut off: \"" +
                              EscapedBytes(tail.cutBytes, tail.cutSize) + "\"";
        } else {
            // The missing line end is written ahead of the new lines in the same buffer, so the
            // old last line is closed first.
            prefix = tail.ending;
        }
    }
    // Also reached when a cut above left nothing of the file, so the header comes back before the
    // first line.
    if (size == 0)
        prefix = HeaderLine();

    // Prefix and lines go out as one buffer, and the offsets in ends count the prefix too. With a
    // 2-byte prefix and lines of 10 and 20 bytes, ends holds 12 and 32.
    std::string bytes = prefix;
    std::vector<std::size_t> ends;  // where each line from the first ends in bytes
    ends.reserve(lines.size() - first);
    for (std::size_t i = first; i < lines.size(); ++i) {
        bytes += lines[i];
        ends.push_back(bytes.size());
    }

    std::size_t done = 0;
    int err = 0;
    while (done < bytes.size()) {
        const ssize_t n = writer.Write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        // A write that takes nothing without an error is treated as a full disk; going round again
        // could loop for ever.
        if (n <= 0) {
            err = n < 0 ? errno : ENOSPC;
            break;
        }
        done += static_cast<std::size_t>(n);
    }
    if (err == 0) {
        result.linesWritten = lines.size();
        return result;
    }

    // Keep the whole lines that went in; cut off the rest of a line, or a part header.
    std::size_t whole = 0;
    // Continuing the example of ends 12 and 32: if 20 bytes went in, whole is 1, keep is 12 and
    // the 8 bytes after it are cut off.
    while (whole < ends.size() && ends[whole] <= done)
        ++whole;
    // With no whole line in, a complete prefix may stay, since it leaves the file well formed. A
    // part of it goes entirely.
    const std::size_t keep =
        whole > 0 ? ends[whole - 1] : (done >= prefix.size() ? prefix.size() : 0);
    result.linesWritten = first + whole;
    std::string reason = std::strerror(err);
    if (done != keep) {
        const off_t cut = size + static_cast<off_t>(keep);
        if (writer.Truncate(fd, cut) != 0) {
            // Records where the cut belongs, where the file should end and the exact bytes
            // between, which is what the next append compares before it dares to cut.
            owed = OwedCut{true,
                           st.st_dev,
                           st.st_ino,
                           cut,
                           size + static_cast<off_t>(done),
                           bytes.substr(keep, done - keep)};
            reason += "; a part line waits to be cut off";
        }
    }
    return fail("cannot write: " + reason, err);
}

// A limit of 0 is raised to 1; otherwise Push would drop each line before an idle appender could
// write it.
LogAppender::LogAppender(std::string logName, FileWriter& writer, std::size_t queueLimit)
    : logName_(std::move(logName)),
      writer_(writer),
      queueLimit_(std::max<std::size_t>(1, queueLimit)) {}

LogAppender::~LogAppender() {
    Finish(std::chrono::steady_clock::now() + std::chrono::seconds(2));
}

// Clearing toldOnce_ makes Report call the new handler even if the state has not changed. The
// block ends first because Report takes handlerMutex_ itself.
void LogAppender::SetStateHandler(StateHandler handler) {
    {
        std::lock_guard<std::mutex> told(handlerMutex_);
        handler_ = std::move(handler);
        toldOnce_ = false;
    }
    Report();
}

LogAppender::State LogAppender::CurrentState() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return state_;
}

// handlerMutex_ is held from reading the state to the end of the call, so handlers run one at a
// time and never see an older state after a newer one. The order is handlerMutex_ then mutex_;
// calling this with mutex_ held would deadlock.
void LogAppender::Report() {
    std::lock_guard<std::mutex> told(handlerMutex_);
    State now;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        now = state_;
    }
    if (!handler_ || (toldOnce_ && now == told_))
        return;
    told_ = now;
    toldOnce_ = true;
    handler_(now);
}

// Needs mutex_ held by the caller. With a limit of 4 and 2 lines in flight, a fifth line pushes
// out the one at index 2, the oldest that may go. With a limit of 3 and 3 in flight, the fourth
// line is itself the one dropped.
void LogAppender::Push(std::string line) {
    queue_.push_back(std::move(line));
    // The oldest line that is not being written right now goes first.
    // Nor the first when a part of it stands in the file: another writer may end it there.
    const std::size_t kept = std::max<std::size_t>(inFlight_, partInFile_ ? 1 : 0);
    while (queue_.size() > queueLimit_ && queue_.size() > kept) {
        queue_.erase(queue_.begin() + static_cast<std::ptrdiff_t>(kept));
        ++state_.dropped;
    }
    state_.queued = queue_.size();
}

void LogAppender::Append(std::string line) {
    bool finished = false;
    bool taken = false;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        Push(std::move(line));
        // Queueing the line and testing or claiming writing_ happen under one hold of mutex_, so a
        // line is either seen by the present owner or makes this thread the owner.
        if (writing_) {
            // Whoever writes now takes this line too, after the ones before it.
            if (state_.kind == State::Kind::Ok)
                state_.kind = State::Kind::Waiting;
            taken = true;
        } else {
            writing_ = true;
            finished = finished_;
        }
    }
    if (taken)
        Report();
    else
        WriteHere(finished);
}

void LogAppender::WriteHere(bool finished) {
    for (;;) {
        bool ok = false;
        {
            // After the end there is no worker: the last lines wait for the lock here.
            const LogLock lock(logName_, LogLock::Mode::Exclusive,
                               finished ? LogLock::Wait::Block : LogLock::Wait::Try);
            if (lock.Busy())
                break;
            NoteLock(lock);
            ok = WriteQueued(lock.Held());
        }
        // The lock is dropped before the writing is given back, so whoever comes next finds
        // it free.
        bool done = false;
        {
            // Another thread may have queued a line after WriteQueued found the queue empty,
            // relying on this owner to take it. So the queue is checked again in the same hold
            // that gives up the writing; if it is not empty, the loop goes round.
            std::lock_guard<std::mutex> lock(mutex_);
            done = !ok || queue_.empty();
            if (done)
                ReleaseWriting();
        }
        if (done) {
            Report();
            return;
        }
    }
    {
        // writing_ stays set: ownership passes straight to the worker, so no other caller can
        // write in between and break the order.
        std::lock_guard<std::mutex> lock(mutex_);
        handedOff_ = true;
        // A Failing state is left alone, so an earlier failure is not hidden by a wait for the
        // lock.
        if (state_.kind == State::Kind::Ok)
            state_.kind = State::Kind::Waiting;
        Start();
        wake_.notify_one();
    }
    Report();
}

// Needs mutex_ held. Wakes both WaitIdle and Finish, which wait for writing_ to clear.
void LogAppender::ReleaseWriting() {
    writing_ = false;
    handedOff_ = false;
    idle_.notify_all();
}

// Called with mutex_ held, so two callers cannot both start a thread. Run begins by taking the
// same mutex and so waits until the caller lets go.
void LogAppender::Start() {
    if (!worker_.joinable())
        worker_ = std::thread(&LogAppender::Run, this);
}

void LogAppender::Run() {
    std::unique_lock<std::mutex> lk(mutex_);
    for (;;) {
        // Handed-over work is checked before stopping_, so a stop request does not make the worker
        // leave lines it already owns.
        wake_.wait(lk, [this] { return handedOff_ || stopping_; });
        if (!handedOff_)
            return;
        // The writing is this thread's until the queue is empty, a write failed or the
        // deadline at the end passed.
        for (;;) {
            // Released during file work, because NoteLock and WriteQueued take mutex_ themselves
            // and Append must be able to queue meanwhile.
            lk.unlock();
            bool wrote = false, ok = false;
            {
                const LogLock lock(logName_, LogLock::Mode::Exclusive, LogLock::Wait::Try);
                if (!lock.Busy()) {
                    NoteLock(lock);
                    ok = WriteQueued(lock.Held());
                    wrote = true;
                }
            }
            lk.lock();
            // The end: a full disk may have room again in a moment. A refusal (a FIFO where
            // the log goes) stays one.
            const bool retry =
                stopping_ && state_.error != 0 && std::chrono::steady_clock::now() < deadline_;
            if (wrote && !ok && retry) {
                lk.unlock();
                Report();
                lk.lock();
                wake_.wait_for(lk, kEndRetry);
                continue;
            }
            // A success with lines still queued does not end the turn: the loop goes round at once
            // for those that came late.
            if (wrote && (!ok || queue_.empty())) {
                ReleaseWriting();
                break;
            }
            // The log lock was not obtained in time. The lines stay in the queue, where Finish
            // collects them.
            if (!wrote && stopping_ && std::chrono::steady_clock::now() >= deadline_) {
                ReleaseWriting();
                break;
            }
            // Waiting on wake_ instead of sleeping releases mutex_ and lets Finish cut the pause
            // short.
            if (!wrote)
                wake_.wait_for(lk, kLockPoll);
        }
        lk.unlock();
        Report();
        lk.lock();
    }
}

// Ends early when a failed write gives back the writing with lines still queued; the result is
// then false although time remains.
bool LogAppender::WaitIdle(std::chrono::milliseconds limit) {
    std::unique_lock<std::mutex> lk(mutex_);
    idle_.wait_for(lk, limit, [this] { return !writing_; });
    return !writing_ && queue_.empty();
}

std::size_t LogAppender::Finish(std::chrono::steady_clock::time_point deadline,
                                std::vector<std::string>* unwritten) {
    std::unique_lock<std::mutex> lk(mutex_);
    // A second call, such as the destructor's after an explicit Finish, does nothing and leaves
    // unwritten untouched.
    if (finished_)
        return 0;
    stopping_ = true;
    deadline_ = deadline;
    if (!writing_ && !queue_.empty()) {
        // Lines left by a failed write get one more try, by the worker.
        writing_ = true;
        handedOff_ = true;
        Start();
    }
    wake_.notify_all();
    // This wait has no limit of its own; it relies on the owner of the writing to give it back,
    // which the worker does by checking deadline_.
    idle_.wait(lk, [this] { return !writing_; });
    // The thread is moved out under mutex_ but joined after unlocking, since Run needs that mutex
    // to see stopping_ and return.
    std::thread worker = std::move(worker_);
    finished_ = true;
    lk.unlock();
    wake_.notify_all();
    if (worker.joinable())
        worker.join();
    lk.lock();
    const std::size_t left = queue_.size();
    if (left > 0) {
        if (unwritten)
            unwritten->assign(queue_.begin(), queue_.end());
        queue_.clear();
        state_.dropped += left;
        state_.queued = 0;
        state_.kind = State::Kind::Failing;
        // An empty reason means no write failed, so what kept the lines back was the lock. A real
        // write error is kept as it is.
        if (state_.reason.empty())
            state_.reason = "the log lock was still held at the end";
    }
    lk.unlock();
    Report();
    return left;
}

// Runs on each lock taken for a write, so the trouble also clears once the lock is held again.
void LogAppender::NoteLock(const LogLock& lock) {
    std::lock_guard<std::mutex> guard(mutex_);
    state_.lockTrouble = lock.Held() ? std::string() : lock.Failure();
}

// Goes batch by batch until the queue is empty or a write fails. Lines are copied out and leave
// the queue only after the file has them, so a failure loses none. Must be called without mutex_
// and only by the owner of the writing.
bool LogAppender::WriteQueued(bool locked) {
    for (;;) {
        std::vector<std::string> batch;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (queue_.empty()) {
                state_.kind = State::Kind::Ok;
                state_.reason.clear();
                state_.error = 0;
                state_.queued = 0;
                return true;
            }
            const std::size_t n = std::min(queue_.size(), kBatchLines);
            batch.assign(queue_.begin(), queue_.begin() + static_cast<std::ptrdiff_t>(n));
            // Tells Push to leave these front lines in place; the erase below counts from the
            // front and would otherwise remove the wrong ones.
            inFlight_ = n;
        }
        // Done without mutex_, so a slow disk does not hold up threads that only queue a line.
        const AppendResult r = AppendWholeLines(logName_, batch, writer_, owed_, locked);
        std::lock_guard<std::mutex> lock(mutex_);
        if (!r.partLine.empty()) {
            ++state_.partLines;
            state_.lastPartLine = r.partLine;
        }
        // Runs on failure too: if 2 lines of 5 went in, those 2 leave and 3 wait, so a retry does
        // not write any twice.
        queue_.erase(queue_.begin(), queue_.begin() + static_cast<std::ptrdiff_t>(r.linesWritten));
        inFlight_ = 0;
        // Copied under mutex_ because Push may run on a thread that does not own the writing and
        // so must not read owed_.
        partInFile_ = owed_.owed;
        state_.queued = queue_.size();
        if (!r.ok) {
            state_.kind = State::Kind::Failing;
            state_.reason = r.reason;
            state_.error = r.error;
            return false;
        }
    }
}

// The kind and the queued count are given each time; lost lines and lock trouble are added only
// when there are some.
std::string DescribeAppendState(const std::string& logName, const LogAppender::State& state) {
    using Kind = LogAppender::State::Kind;
    std::string text = logName + ": ";
    switch (state.kind) {
        case Kind::Ok:
            text += "запись идёт";
            break;
        case Kind::Waiting:
            text += "строки ждут блокировки логов";
            break;
        case Kind::Failing:
            text += "запись не удаётся (" + ReasonText(state.reason) + ")";
            break;
    }
    text += "; ждут в памяти строк: " + std::to_string(state.queued);
    if (state.dropped > 0)
        text += ", потеряно строк: " + std::to_string(state.dropped);
    if (!state.lockTrouble.empty())
        text += "; пишется без блокировки логов (" + ReasonText(state.lockTrouble) +
                "), сведение может потерять строки";
    return text;
}

void PrintUnwritten(std::FILE* out, const std::string& logName,
                    const std::vector<std::string>& lines) {
    if (lines.empty())
        return;
    std::fprintf(out, "Kordaxi: не удалось записать в %s строк: %zu, вот они\n", logName.c_str(),
                 lines.size());
    for (const std::string& line : lines) {
        std::string_view text = line;
        // The line's own CR LF is taken off because the format adds a newline; a line without it
        // is printed as it is.
        if (text.ends_with("\r\n"))
            text.remove_suffix(2);
        std::fprintf(out, "%s: %.*s\n", logName.c_str(), static_cast<int>(text.size()),
                     text.data());
    }
    std::fflush(out);
}

LogAppender::StateHandler PrintAppendTrouble(std::FILE* out, std::string logName) {
    struct Told {
        bool failing = false;
        std::size_t dropped = 0;
        std::string lockTrouble;
        std::size_t partLines = 0;
    };
    // std::function may copy the handler, and the shared pointer makes the copies remember the
    // same last report. No lock is needed here, as Report calls the handler under handlerMutex_.
    auto told = std::make_shared<Told>();
    return [out, logName = std::move(logName), told](const LogAppender::State& state) {
        const bool failing = state.kind == LogAppender::State::Kind::Failing;
        // Only the first loss counts as new; later ones are covered by the condition below.
        const bool newLoss = state.dropped > 0 && told->dropped == 0;
        if (state.partLines != told->partLines) {
            std::fprintf(out, "Kordaxi: %s: %s\n", logName.c_str(),
                         ReasonText(state.lastPartLine).c_str());
            std::fflush(out);
            told->partLines = state.partLines;
        }
        // While appends fail, further losses stay quiet. If dropped goes 0, 1, 50 during a
        // failure, a line comes at 1, none at 50, and the total of 50 is printed once writing
        // works again.
        if (failing != told->failing || newLoss || (!failing && state.dropped != told->dropped) ||
            state.lockTrouble != told->lockTrouble) {
            std::fprintf(out, "Kordaxi: %s\n", DescribeAppendState(logName, state).c_str());
            std::fflush(out);
        }
        told->lockTrouble = state.lockTrouble;
        told->failing = failing;
        if (!failing || newLoss)
            told->dropped = state.dropped;
    };
}
