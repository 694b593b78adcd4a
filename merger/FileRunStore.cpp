/*
 * Keeps blocks of samples in one temporary file in the delta log's directory. A caller first takes
 * a place with Reserve, which opens the file when needed, and then passes that place to Write and
 * Read. Places count samples, not bytes. Reserving and recording an error happen under the mutex;
 * the transfers run outside it, with explicit offsets, so they share no file position.
 */
#include "merger/FileRunStore.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <random>

FileRunStore::FileRunStore(std::string deltaLog) : deltaLog_(std::move(deltaLog)) {}

FileRunStore::~FileRunStore() {
    if (fd_ >= 0)
        ::close(fd_);
}

bool FileRunStore::Open() {
    // Reserve calls this with the mutex held; the file is tried for once, and later calls only
    // report the outcome.
    if (tried_)
        return fd_ >= 0;
    tried_ = true;
    const auto slash = deltaLog_.rfind('/');
    const std::string dir = slash == std::string::npos ? "."
                            : slash == 0               ? "/"
                                                       : deltaLog_.substr(0, slash);
    fd_ = ::open(dir.c_str(), O_RDWR | O_TMPFILE | O_CLOEXEC, 0600);
    if (fd_ >= 0)
        return true;
    // Without O_TMPFILE a hidden name is drawn, for logs/a.log something like logs/.a.log.tmp4711.
    // O_EXCL refuses a name already in use, and only that clash is worth another draw.
    const std::string base = slash == std::string::npos ? deltaLog_ : deltaLog_.substr(slash + 1);
    std::random_device rd;
    int err = errno;
    for (int attempt = 0; attempt < 16; ++attempt) {
        const std::string name = (slash == std::string::npos ? std::string() : dir + "/") + "." +
                                 base + ".tmp" + std::to_string(rd() % 1000000);
        fd_ = ::open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd_ >= 0) {
            ::unlink(name.c_str());
            return true;
        }
        err = errno;
        if (err != EEXIST)
            break;
    }
    Fail(err);
    return false;
}

void FileRunStore::Fail(int err) {
    // Keeps the first error, so a later one cannot hide the cause.
    if (error_.empty())
        error_ = "cannot write a temporary file beside " + deltaLog_ + ": " + std::strerror(err);
}

bool FileRunStore::Reserve(std::size_t n, std::uint64_t& at) {
    const std::lock_guard<std::mutex> lock(mutex_);
    if (!error_.empty() || !Open())
        return false;
    // Reserving 1000 and then 500 samples gives places 0 and 1000, so the ranges never overlap.
    at = next_;
    next_ += n;
    return true;
}

bool FileRunStore::Write(std::uint64_t at, const minime* samples, std::size_t n) {
    const char* p = reinterpret_cast<const char*>(samples);
    std::size_t left = n * sizeof(minime);
    off_t offset = static_cast<off_t>(at * sizeof(minime));
    while (left > 0) {
        const ssize_t w = ::pwrite(fd_, p, left, offset);
        if (w < 0 && errno == EINTR)
            continue;
        // A short write goes on with the rest, but one of zero bytes sets no errno and could
        // repeat forever, so it counts as a full disk.
        if (w <= 0) {
            const std::lock_guard<std::mutex> lock(mutex_);
            Fail(w < 0 ? errno : ENOSPC);
            return false;
        }
        p += w;
        offset += w;
        left -= static_cast<std::size_t>(w);
    }
    return true;
}

bool FileRunStore::Read(std::uint64_t at, minime* to, std::size_t n) {
    char* p = reinterpret_cast<char*>(to);
    std::size_t left = n * sizeof(minime);
    off_t offset = static_cast<off_t>(at * sizeof(minime));
    while (left > 0) {
        const ssize_t r = ::pread(fd_, p, left, offset);
        if (r < 0 && errno == EINTR)
            continue;
        // Zero means the file ended before n samples were read.
        if (r <= 0) {
            const std::lock_guard<std::mutex> lock(mutex_);
            Fail(r < 0 ? errno : EIO);
            return false;
        }
        p += r;
        offset += r;
        left -= static_cast<std::size_t>(r);
    }
    return true;
}

std::string FileRunStore::Error() const {
    return error_;
}
