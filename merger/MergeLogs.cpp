#include "merger/MergeLogs.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <random>
#include <thread>

#include "logs/DateText.h"
#include "logs/FileFunc.h"
#include "logs/LogLine.h"
#include "logs/LogLock.h"
#include "logs/LogReader.h"
#include "logs/NumberText.h"
#include "logs/ParallelFor.h"
#include "merger/MergeStream.h"
#include "sample/ContestantName.h"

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

// Samples in blocks, the blocks in reading order.
struct Block {
    const minime* data = nullptr;
    std::size_t size = 0;
    std::size_t first = 0;  // reading index of data[0]
};

// Date, then time, then the sample read later first. Every key is unique, so the order is too,
// whichever way it is reached.
struct Key {
    std::uint64_t date;
    std::uint64_t time;
    std::uint32_t later;  // ~reading index
    std::uint32_t block;
    bool operator<(const Key& o) const {
        if (date != o.date)
            return date < o.date;
        if (time != o.time)
            return time < o.time;
        return later < o.later;
    }
};

const minime& SampleOf(const Key& k, const std::vector<Block>& blocks) {
    const Block& b = blocks[k.block];
    return b.data[static_cast<std::uint32_t>(~k.later) - b.first];
}

std::unique_ptr<Key[]> MakeKeys(const std::vector<Block>& blocks, std::size_t count,
                                unsigned threads) {
    std::unique_ptr<Key[]> keys(new Key[count]);
    ParallelFor(blocks.size(), threads, [&](std::size_t b) {
        const Block& block = blocks[b];
        for (std::size_t i = 0; i < block.size; ++i) {
            const minime& s = block.data[i];
            keys[block.first + i] =
                Key{OrderBits(s.XDATE), OrderBits(s.XTIME),
                    ~static_cast<std::uint32_t>(block.first + i), static_cast<std::uint32_t>(b)};
        }
    });
    return keys;
}

// Sorts by buckets: splitters from a regular sample, every key dealt to its bucket, then the
// buckets sorted each on its own thread. Keys are unique, so the order is the one std::sort
// gives on the whole.
void SortKeys(std::unique_ptr<Key[]>& keys, std::size_t count, unsigned threads) {
    const std::size_t buckets =
        std::min<std::size_t>({std::size_t{std::max(1u, threads)} * 4, count / 16384, 256});
    if (buckets < 2) {
        std::sort(keys.get(), keys.get() + count);
        return;
    }
    constexpr std::size_t kOversample = 32;
    std::vector<Key> sample(buckets * kOversample);
    for (std::size_t i = 0; i < sample.size(); ++i)
        sample[i] = keys[i * (count / sample.size())];
    std::sort(sample.begin(), sample.end());
    std::vector<Key> splitters(buckets - 1);
    for (std::size_t b = 0; b + 1 < buckets; ++b)
        splitters[b] = sample[(b + 1) * kOversample];

    // The keys are dealt in parts; each part counts its keys per bucket first.
    const std::size_t parts = buckets;
    std::unique_ptr<std::uint8_t[]> bucketOf(new std::uint8_t[count]);
    std::vector<std::size_t> counts(parts * buckets, 0);
    ParallelFor(parts, threads, [&](std::size_t p) {
        std::vector<std::size_t> c(buckets, 0);  // counted apart: no cache line shared
        for (std::size_t i = count * p / parts, end = count * (p + 1) / parts; i < end; ++i) {
            const auto b = static_cast<std::size_t>(
                std::upper_bound(splitters.begin(), splitters.end(), keys[i]) - splitters.begin());
            bucketOf[i] = static_cast<std::uint8_t>(b);
            ++c[b];
        }
        std::copy(c.begin(), c.end(), counts.begin() + static_cast<std::ptrdiff_t>(p * buckets));
    });
    std::vector<std::size_t> bucketStart(buckets + 1, 0), at(parts * buckets);
    for (std::size_t b = 0, total = 0; b < buckets; ++b) {
        bucketStart[b] = total;
        for (std::size_t p = 0; p < parts; ++p) {
            at[p * buckets + b] = total;
            total += counts[p * buckets + b];
        }
        bucketStart[b + 1] = total;
    }
    std::unique_ptr<Key[]> dealt(new Key[count]);
    ParallelFor(parts, threads, [&](std::size_t p) {
        std::vector<std::size_t> to(at.begin() + static_cast<std::ptrdiff_t>(p * buckets),
                                    at.begin() + static_cast<std::ptrdiff_t>((p + 1) * buckets));
        for (std::size_t i = count * p / parts, end = count * (p + 1) / parts; i < end; ++i)
            dealt[to[bucketOf[i]]++] = keys[i];
    });
    bucketOf.reset();
    keys.reset();
    ParallelFor(buckets, threads, [&](std::size_t b) {
        std::sort(dealt.get() + bucketStart[b], dealt.get() + bucketStart[b + 1]);
    });
    keys = std::move(dealt);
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
    bool ReadBlocks(unsigned threads, LogBlocks& out) override {
        return ReadLogFileBlocks(name_, threads, out);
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

}  // namespace

void OrderSamples(std::vector<minime>& readList) {
    const unsigned threads = WorkerThreads();
    const std::vector<Block> blocks{Block{readList.data(), readList.size(), 0}};
    std::unique_ptr<Key[]> keys = MakeKeys(blocks, readList.size(), threads);
    SortKeys(keys, readList.size(), threads);
    std::vector<minime> ordered(readList.size());
    for (std::size_t i = 0; i < readList.size(); ++i)
        ordered[i] = SampleOf(keys[i], blocks);
    readList.swap(ordered);
}

std::vector<minime> DropRepeats(const std::vector<minime>& ordered) {
    std::vector<minime> kept;
    kept.reserve(ordered.size());
    for (const minime& s : ordered) {
        if (kept.empty() || kept.back().IsDX(s))
            kept.push_back(s);
    }
    return kept;
}

std::string MergedDeltaLog(const std::vector<minime>& kept, char decimalSeparator) {
    std::string out(HeaderLine());
    out.reserve(out.size() + kept.size() * 48);
    for (const minime& s : kept)
        AppendStampedDeltaLine(out, s, decimalSeparator);
    return out;
}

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
    for (const std::string& name : fileNames) {
        MergeInput in;
        in.name = name;
        in.source = FileSource::Open(InDirectory(directory, name));
        inputs.push_back(std::move(in));
        if (!inputs.back().source && options.refuseUnreadable)
            return Refused(name, InDirectory(directory, name));
    }
    // A merge that was killed while it wrote left its temporary file; the lock is held.
    RemoveStaleTempFiles(deltaLog);
    ReplacingSink sink(deltaLog);
    MergeResult result = RunMerge(inputs, decimalSeparator, sink);
    inputs.clear();
    // A file that opened but could not be read through is refused all the same.
    if (result.status == MergeResult::Status::Merged && options.refuseUnreadable &&
        !result.unreadableFiles.empty()) {
        const std::string name = result.unreadableFiles.front();
        result = Refused(name, InDirectory(directory, name));
    }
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
