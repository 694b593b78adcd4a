#include "logs/LogLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

std::string LogLock::LockFileFor(const std::string& logName) {
    const auto slash = logName.rfind('/');
    const std::string dir =
        slash == std::string::npos ? std::string() : logName.substr(0, slash + 1);
    return dir + ".Kordaxi_Project.lock";
}

LogLock::LogLock(const std::string& logName, Mode mode) {
    const std::string path = LockFileFor(logName);
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0)
        fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return;
    const int op = mode == Mode::Exclusive ? LOCK_EX : LOCK_SH;
    while (::flock(fd, op) != 0) {
        if (errno != EINTR) {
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
