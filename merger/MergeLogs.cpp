#include "merger/MergeLogs.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <set>
#include <thread>

#include "logs/FileFunc.h"
#include "logs/LogFileReader.h"
#include "logs/LogLine.h"
#include "logs/LogLock.h"
#include "merger/FileRunStore.h"
#include "merger/MergeEngine.h"

namespace {

std::string InDirectory(const std::string& directory, const std::string& name) {
    if (!name.empty() && name.front() == '/')
        return name;
    if (directory.empty() || directory == ".")
        return name;
    return directory.back() == '/' ? directory + name : directory + "/" + name;
}

// Why a file that could not be read as a log could not, as the system words it.
std::string WhyUnreadable(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        return std::strerror(errno);
    if (S_ISDIR(st.st_mode))
        return std::strerror(EISDIR);
    if (!S_ISREG(st.st_mode))
        return "not a regular file";
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return std::strerror(errno);
    ::close(fd);
    return "read failed";
}

MergeResult Refused(const std::string& name, const std::string& path) {
    MergeResult result;
    result.status = MergeResult::Status::FileUnreadable;
    result.file = name;
    result.error = WhyUnreadable(path);
    return result;
}

// A checked file, read where it stands.
class FileSource final : public MergeSource {
  public:
    static std::unique_ptr<FileSource> Open(const std::string& name) {
        std::size_t size = 0;
        const int fd = OpenForReading(name, size);
        if (fd < 0)
            return nullptr;
        return std::unique_ptr<FileSource>(new FileSource(name, fd, size));
    }
    ~FileSource() override { ::close(fd_); }
    long long ReadAt(std::uint64_t offset, char* to, std::size_t n) override {
        for (;;) {
            const ssize_t got = ::pread(fd_, to, n, static_cast<off_t>(offset));
            if (got < 0 && errno == EINTR)
                continue;
            return got;
        }
    }
    std::uint64_t Size() const override { return size_; }
    bool ReadPieces(unsigned threads, const std::function<std::unique_ptr<LogPieceSink>()>& make,
                    LogPieces& out) override {
        return ReadLogFilePieces(name_, threads, make, out);
    }

  private:
    FileSource(std::string name, int fd, std::size_t size)
        : name_(std::move(name)), fd_(fd), size_(size) {}
    const std::string name_;
    const int fd_;
    const std::uint64_t size_;
};

// Starts the disk writes of what has been written so far, on a thread of its own: the call can
// wait for the device's queue, and the merge should not wait with it.
class Writeback {
  public:
    explicit Writeback(int fd) : fd_(fd) {
        try {
            thread_ = std::thread([this] { Work(); });
        } catch (...) {
            // No thread: the last sync writes it all.
        }
    }
    ~Writeback() { Stop(); }
    Writeback(const Writeback&) = delete;
    Writeback& operator=(const Writeback&) = delete;

    void Written(std::uint64_t upTo) {
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            upTo_ = upTo;
        }
        wake_.notify_one();
    }
    void Restart() {
        const std::lock_guard<std::mutex> lock(mutex_);
        upTo_ = started_ = waited_ = 0;
    }
    void Stop() {
        if (!thread_.joinable())
            return;
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            done_ = true;
        }
        wake_.notify_one();
        thread_.join();
    }

  private:
    void Work() {
        constexpr std::uint64_t kStep = std::uint64_t{16} << 20;
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            wake_.wait(lock, [this] { return done_ || upTo_ >= started_ + kStep; });
            if (done_)
                return;
            const std::uint64_t from = started_, to = upTo_;
            started_ = to;
            lock.unlock();
            ::sync_file_range(fd_, static_cast<off_t>(from), static_cast<off_t>(to - from),
                              SYNC_FILE_RANGE_WRITE);
            // The range before is waited for here, so the device always has the next one
            // queued and little is left for the last sync.
            if (from > waited_) {
                ::sync_file_range(fd_, static_cast<off_t>(waited_),
                                  static_cast<off_t>(from - waited_),
                                  SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE |
                                      SYNC_FILE_RANGE_WAIT_AFTER);
                waited_ = from;
            }
            lock.lock();
        }
    }

    const int fd_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::uint64_t upTo_ = 0, started_ = 0, waited_ = 0;
    bool done_ = false;
    std::thread thread_;
};

// Closes a descriptor on a thread of its own. The last close of a replaced log frees its
// blocks, which takes a while on a big log; nobody needs to wait for it. The last such thread
// is joined when the program ends.
void CloseInBackground(int fd) {
    static std::mutex mutex;
    static struct Closer {
        std::thread thread;
        ~Closer() {
            if (thread.joinable())
                thread.join();
        }
    } closer;
    const std::lock_guard<std::mutex> lock(mutex);
    if (closer.thread.joinable())
        closer.thread.join();
    try {
        closer.thread = std::thread([fd] { ::close(fd); });
    } catch (...) {
        ::close(fd);
    }
}

// The new delta log, written beside the old one as it is made and put in its place whole:
// synced, renamed over it, the directory synced, so a crash or a full disk leaves either log
// whole. Its writeback starts while the merge goes on, so little is left for the last sync. A
// failed write is kept to be told at the end, when it is known whether the merge would have
// written at all.
class ReplacingSink final : public MergeSink {
  public:
    explicit ReplacingSink(std::string name) : name_(std::move(name)) {
        const auto slash = name_.rfind('/');
        dir_ = slash == std::string::npos ? "." : slash == 0 ? "/" : name_.substr(0, slash);
        const std::string base = slash == std::string::npos ? name_ : name_.substr(slash + 1);
        struct stat old {};
        existed_ = ::stat(name_.c_str(), &old) == 0;
        if (existed_ && !S_ISREG(old.st_mode)) {
            Fail("not a regular file:", EISDIR);
            return;
        }
        mode_ = existed_ ? old.st_mode & 07777 : 0666;
        owner_ = old.st_uid;
        group_ = old.st_gid;
        std::random_device rd;
        for (int attempt = 0; attempt < 16 && fd_ < 0; ++attempt) {
            temp_ = (slash == std::string::npos ? std::string() : dir_ + "/") + "." + base +
                    ".tmp" + std::to_string(rd() % 1000000);
            fd_ = ::open(temp_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
            if (fd_ < 0 && errno != EEXIST)
                break;
        }
        if (fd_ < 0)
            Fail("cannot create a file beside", errno);
        else
            writeback_ = std::make_unique<Writeback>(fd_);
    }
    ~ReplacingSink() override { Abandon(); }

    bool Write(std::string_view bytes) override {
        if (fd_ < 0 || !error_.empty())
            return true;
        const char* p = bytes.data();
        std::size_t left = bytes.size();
        while (left > 0) {
            const ssize_t n = ::write(fd_, p, left);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0) {
                Fail("cannot write", errno);
                return true;
            }
            p += n;
            left -= static_cast<std::size_t>(n);
        }
        written_ += bytes.size();
        writeback_->Written(written_);
        return true;
    }

    bool Restart() override {
        if (fd_ < 0 || !error_.empty())
            return true;
        if (::ftruncate(fd_, 0) != 0 || ::lseek(fd_, 0, SEEK_SET) != 0)
            Fail("cannot write", errno);
        written_ = 0;
        writeback_->Restart();
        return true;
    }

    std::string Error() const override { return error_; }

    bool Commit() {
        if (fd_ < 0 || !error_.empty())
            return false;
        writeback_.reset();
        if ((existed_ && !TakeOwnerAndMode(fd_, owner_, group_, mode_)) || ::fsync(fd_) != 0) {
            Fail("cannot write", errno);
            return false;
        }
        const int fd = fd_;
        fd_ = -1;
        if (::close(fd) != 0) {
            Fail("cannot write", errno);
            ::unlink(temp_.c_str());
            return false;
        }
        // Held open over the rename, the old log is freed when this is closed, not in the
        // rename.
        const int old = existed_ ? ::open(name_.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC) : -1;
        if (::rename(temp_.c_str(), name_.c_str()) != 0) {
            Fail("cannot replace", errno);
            ::unlink(temp_.c_str());
            if (old >= 0)
                ::close(old);
            return false;
        }
        const int dfd = ::open(dir_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (dfd >= 0) {
            ::fsync(dfd);
            ::close(dfd);
        }
        if (old >= 0)
            CloseInBackground(old);
        return true;
    }

    void Abandon() {
        writeback_.reset();
        if (fd_ < 0)
            return;
        ::close(fd_);
        fd_ = -1;
        ::unlink(temp_.c_str());
    }

  private:
    void Fail(const char* what, int err) {
        if (error_.empty())
            error_ = std::string(what) + " " + name_ + ": " + std::strerror(err);
    }

    std::string name_, dir_, temp_;
    bool existed_ = false;
    mode_t mode_ = 0666;
    uid_t owner_ = 0;
    gid_t group_ = 0;
    int fd_ = -1;
    std::uint64_t written_ = 0;
    std::unique_ptr<Writeback> writeback_;
    std::string error_;
};

// Opens every named file for the merge; with refuseUnreadable, the first that cannot be opened
// ends it before anything is read.
std::optional<MergeResult> OpenInputs(const std::vector<std::string>& fileNames,
                                      const std::string& directory, const MergeOptions& options,
                                      std::vector<MergeInput>& inputs) {
    for (const std::string& name : fileNames) {
        MergeInput in;
        in.name = name;
        in.source = FileSource::Open(InDirectory(directory, name));
        inputs.push_back(std::move(in));
        if (!inputs.back().source && options.refuseUnreadable)
            return Refused(name, InDirectory(directory, name));
    }
    return std::nullopt;
}

// A file that opened but could not be read through is refused all the same.
void RefuseUnreadThrough(const std::string& directory, const MergeOptions& options,
                         MergeResult& result) {
    if (result.status == MergeResult::Status::Merged && options.refuseUnreadable &&
        !result.unreadableFiles.empty()) {
        const std::string name = result.unreadableFiles.front();
        result = Refused(name, InDirectory(directory, name));
    }
}

}  // namespace

MergeResult MergeLogs(const std::vector<std::string>& fileNames, const std::string& directory,
                      char decimalSeparator, const MergeOptions& options) {
    const std::string deltaLog = InDirectory(directory, kDeltaLogName);
    const LogLock lock(deltaLog, LogLock::Mode::Exclusive, options.lockWait);
    if (!lock.Held()) {
        MergeResult refused;
        refused.status = MergeResult::Status::LockFailed;
        refused.file = LogLock::LockFileFor(deltaLog);
        refused.error = lock.Describe();
        return refused;
    }

    std::vector<MergeInput> inputs;
    if (std::optional<MergeResult> refused = OpenInputs(fileNames, directory, options, inputs))
        return *refused;
    // A merge that was killed while it wrote left its temporary file; the lock is held.
    RemoveStaleTempFiles(deltaLog);
    ReplacingSink sink(deltaLog);
    FileRunStore runs(deltaLog);
    MergeTuning tuning;
    tuning.runSamples = options.runSamples;
    MergeResult result = RunMerge(inputs, decimalSeparator, sink, tuning, nullptr, &runs);
    inputs.clear();
    RefuseUnreadThrough(directory, options, result);
    if (result.status != MergeResult::Status::Merged) {
        sink.Abandon();
        return result;
    }
    if (!sink.Commit()) {
        result.status = MergeResult::Status::WriteFailed;
        result.error = sink.Error();
    }
    return result;
}

MergeResult MergeLogsInto(const std::vector<std::string>& fileNames, const std::string& directory,
                          char decimalSeparator, MergeSink& sink, const MergeOptions& options) {
    // Only reads: a shared lock in each input's own folder, so that no line is read half
    // appended, and no replacement of the delta log to keep out.
    std::vector<std::unique_ptr<LogLock>> locks;
    std::set<std::string> lockFiles;
    for (const std::string& name : fileNames) {
        const std::string path = InDirectory(directory, name);
        if (lockFiles.insert(LogLock::LockFileFor(path)).second)
            locks.push_back(std::make_unique<LogLock>(path, LogLock::Mode::Shared));
    }
    std::vector<MergeInput> inputs;
    if (std::optional<MergeResult> refused = OpenInputs(fileNames, directory, options, inputs))
        return *refused;
    MergeResult result = RunMerge(inputs, decimalSeparator, sink);
    inputs.clear();
    RefuseUnreadThrough(directory, options, result);
    return result;
}
