#include "merger/MergeLogs.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <memory>

#include "logs/DateText.h"
#include "logs/FileFunc.h"
#include "logs/LogLine.h"
#include "logs/LogLock.h"
#include "logs/LogReader.h"
#include "logs/NumberText.h"
#include "logs/ParallelFor.h"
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

// Samples in blocks, the blocks in reading order.
struct Block {
    const minime* data = nullptr;
    std::size_t size = 0;
    std::size_t first = 0;  // reading index of data[0]
};

// A double as an unsigned number in the same order (0 and -0 as one). Keys of integers sort
// faster than keys of doubles, and give the same order.
std::uint64_t OrderBits(double v) {
    if (v == 0)
        v = 0;
    std::uint64_t bits = 0;
    std::memcpy(&bits, &v, sizeof bits);
    return bits >> 63 ? ~bits : bits | (std::uint64_t{1} << 63);
}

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

// The delta-log lines of the samples in key order, from..to, each only when it differs from
// the sample before it. That is the same as differing from the last one kept: a sample that
// was dropped equals the last one kept.
std::size_t AppendKeptLines(std::string& out, const Key* keys, std::size_t from, std::size_t to,
                            const std::vector<Block>& blocks, char decimalSeparator) {
    std::size_t kept = 0;
    double lastDate = 0;
    char dateText[16];
    std::size_t dateLength = 0;
    for (std::size_t i = from; i < to; ++i) {
        const minime& s = SampleOf(keys[i], blocks);
        if (i > 0 && !SampleOf(keys[i - 1], blocks).IsDX(s))
            continue;
        ++kept;
        // Neighbouring samples mostly share their date: its text is kept.
        if (dateLength == 0 || s.XDATE != lastDate) {
            std::string date;
            AppendDateText(date, s.XDATE);
            dateLength = std::min(date.size(), sizeof dateText);
            std::memcpy(dateText, date.data(), dateLength);
            lastDate = s.XDATE;
        }
        out.append(dateText, dateLength);
        out += '\t';
        AppendTimeText(out, s.XTIME);
        for (int p = 1; p <= kContestantCount; ++p) {
            out += '\t';
            AppendGeneral(out, s.P(p), decimalSeparator);
        }
        out += "\r\n";
    }
    return kept;
}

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
    MergeResult result;
    const std::string deltaLog = InDirectory(directory, kDeltaLogName);
    LogLock lock(deltaLog, LogLock::Mode::Exclusive);
    const unsigned threads = WorkerThreads();

    // Read: every file in pieces on all threads, one file after the other.
    std::vector<LogBlocks> files;
    std::vector<Block> blocks;
    std::size_t count = 0;
    for (const std::string& name : fileNames) {
        LogBlocks read;
        if (!ReadLogFileBlocks(InDirectory(directory, name), threads, read)) {
            if (options.refuseUnreadable) {
                result.status = MergeResult::Status::FileUnreadable;
                result.file = name;
                result.error = WhyUnreadable(InDirectory(directory, name));
                return result;
            }
            result.unreadableFiles.push_back(name);
            continue;
        }
        if (!read.result.complete) {
            result.status = MergeResult::Status::Unreadable;
            result.file = name;
            result.lineNumber = read.result.lineNumber;
            result.lineText = std::move(read.badLineText);
            return result;
        }
        for (const std::vector<minime>& b : read.blocks) {
            blocks.push_back(Block{b.data(), b.size(), count});
            count += b.size();
        }
        files.push_back(std::move(read));
    }
    result.samplesRead = count;
    if (count >= UINT32_MAX || blocks.size() >= UINT32_MAX) {
        result.status = MergeResult::Status::WriteFailed;
        result.error = "too many samples to merge at once";
        return result;
    }

    // Order, drop repeats, write the lines: in parts of the ordered keys, one part a thread.
    std::unique_ptr<Key[]> keys = MakeKeys(blocks, count, threads);
    SortKeys(keys, count, threads);
    const std::size_t parts = count < 65536 ? 1 : std::size_t{threads} * 4;
    std::vector<std::string> texts(parts);
    std::vector<std::size_t> kept(parts, 0);
    ParallelFor(parts, threads, [&](std::size_t p) {
        const std::size_t from = count * p / parts, to = count * (p + 1) / parts;
        // Each thread fills a text of its own: texts that sit side by side in one vector
        // would share cache lines with every append.
        std::string text;
        text.reserve((to - from) * 56);
        kept[p] = AppendKeptLines(text, keys.get(), from, to, blocks, decimalSeparator);
        texts[p] = std::move(text);
    });
    keys.reset();
    files.clear();

    std::vector<std::string_view> pieces{HeaderLine()};
    for (const std::string& t : texts)
        pieces.push_back(t);
    // A merge that was killed while it wrote left its temporary file; the lock is held.
    RemoveStaleTempFiles(deltaLog);
    if (!ReplaceFileContent(deltaLog, pieces, &result.error)) {
        result.status = MergeResult::Status::WriteFailed;
        return result;
    }
    for (std::size_t k : kept)
        result.samplesWritten += k;
    return result;
}
