#include "logs/LogLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

std::string LogLock::LockFileFor(const std::string& logName) {
    const auto slash = logName.rfind('/');
    const std::string dir =
        slash == std::string::npos ? std::string() : logName.substr(0, slash + 1);
    return dir + ".Kordaxi_Project.lock";
}

LogLock::LogLock(const std::string& logName, Mode mode, Wait wait) {
    const std::string path = LockFileFor(logName);
    // Its content is never used: a link in its place is not followed (that would create files
    // elsewhere) and anything but a regular file is left alone without blocking on it.
    constexpr int kFlags = O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY;
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | kFlags, 0666);
    if (fd < 0)
        fd = ::open(path.c_str(), O_RDONLY | kFlags);
    if (fd < 0)
        return;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return;
    }
    const int op =
        (mode == Mode::Exclusive ? LOCK_EX : LOCK_SH) | (wait == Wait::Try ? LOCK_NB : 0);
    while (::flock(fd, op) != 0) {
        if (errno != EINTR) {
            busy_ = errno == EWOULDBLOCK;
            ::close(fd);
            return;
        }
    }
    fd_ = fd;
}

LogLock::~LogLock() {
    if (fd_ >= 0)
        ::close(fd_);  // closing the descriptor drops the lock
}
