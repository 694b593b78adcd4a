#include "logs/LogLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>

namespace {

constexpr auto kRetry = std::chrono::milliseconds(20);

// A lock of the whole file for the record-lock calls.
struct flock WholeFile(short type) {
    struct flock lock {};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    lock.l_start = 0;
    lock.l_len = 0;
    return lock;
}

}  // namespace

std::string LogLock::LockFileFor(const std::string& logName) {
    const auto slash = logName.rfind('/');
    const std::string dir =
        slash == std::string::npos ? std::string() : logName.substr(0, slash + 1);
    return dir + ".Kordaxi_Project.lock";
}

LogLock::LogLock(const std::string& logName, Mode mode, Wait wait) : path_(LockFileFor(logName)) {
    Take(mode, wait == Wait::Block);
}

LogLock::LogLock(const std::string& logName, Mode mode, std::chrono::milliseconds limit)
    : path_(LockFileFor(logName)) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (!Take(mode, false) && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(kRetry);
}

bool LogLock::Take(Mode mode, bool block) {
    busy_ = false;
    holder_ = 0;
    // Its content is never used: a link in its place is not followed (that would create files
    // elsewhere) and anything but a regular file is refused without blocking on it.
    constexpr int kFlags = O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY;
    // A reader makes no lock file: where there is none, no writer of ours has a lock to take.
    int fd = mode == Mode::Shared ? -1 : ::open(path_.c_str(), O_RDWR | O_CREAT | kFlags, 0666);
    writable_ = fd >= 0;
    if (mode == Mode::Shared || (fd < 0 && (errno == EACCES || errno == EROFS || errno == EISDIR)))
        fd = ::open(path_.c_str(), O_RDONLY | kFlags);
    if (fd < 0) {
        failure_ = errno == ELOOP    ? std::string("a symbolic link, not followed")
                   : errno == ENOENT ? std::string("there is none")
                                     : std::string("cannot open: ") + std::strerror(errno);
        return true;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        failure_ = "not a regular file";
        return true;
    }
    const int op = (mode == Mode::Exclusive ? LOCK_EX : LOCK_SH) | (block ? 0 : LOCK_NB);
    while (::flock(fd, op) != 0) {
        if (errno == EINTR)
            continue;
        const int err = errno;
        ::close(fd);
        if (err == EWOULDBLOCK) {
            busy_ = true;
            FindHolder(mode);
            return false;
        }
        failure_ = std::string("cannot lock: ") + std::strerror(err);
        return true;
    }
    // Beside it a record lock: it keeps out a program that locks the file the other way (fcntl,
    // lockf), and it names its process to a waiter. It belongs to the process, so the threads
    // of one program do not exclude each other by it: the first lock does that. A lock file we
    // may only read takes a shared one at most.
    const bool exclusive = mode == Mode::Exclusive && writable_;
    if (mode == Mode::Shared || exclusive) {
        struct flock record = WholeFile(exclusive ? F_WRLCK : F_RDLCK);
        while (::fcntl(fd, block ? F_SETLKW : F_SETLK, &record) != 0) {
            if (errno == EINTR)
                continue;
            const int err = errno;
            if (err == EAGAIN || err == EACCES || err == EDEADLK) {
                ::close(fd);
                busy_ = true;
                FindHolder(mode);
                return false;
            }
            break;  // a file system without record locks: the first lock alone serves
        }
    }
    failure_.clear();
    fd_ = fd;
    return true;
}

void LogLock::FindHolder(Mode mode) {
    const int fd = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0)
        return;
    struct flock probe = WholeFile(mode == Mode::Exclusive ? F_WRLCK : F_RDLCK);
    // A holder that takes only the first kind of lock (flock(1), an older version) is not seen:
    // it stays unknown.
    if (::fcntl(fd, F_GETLK, &probe) == 0 && probe.l_type != F_UNLCK && probe.l_pid > 0)
        holder_ = probe.l_pid;
    ::close(fd);
}

std::string LogLock::Describe() const {
    if (Held())
        return {};
    if (busy_) {
        std::string text = "the log lock " + path_ + " is held by another program";
        if (holder_ > 0)
            text += " (process " + std::to_string(holder_) + ")";
        return text;
    }
    return "the log lock " + path_ + " cannot be used: " + failure_;
}

LogLock::~LogLock() {
    if (fd_ >= 0)
        ::close(fd_);  // closing the descriptor drops both locks
}
