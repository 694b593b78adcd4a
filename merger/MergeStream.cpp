#include "merger/MergeStream.h"

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <exception>
#include <functional>
#include <future>
#include <mutex>
#include <thread>
#include <utility>

#include "logs/DateText.h"
#include "logs/LogLine.h"
#include "logs/NumberText.h"
#include "logs/ParallelFor.h"
#include "sample/ContestantName.h"

namespace {

struct Moment {
    std::uint64_t date;
    std::uint64_t time;
    bool operator==(const Moment& o) const { return date == o.date && time == o.time; }
    bool operator<(const Moment& o) const { return date != o.date ? date < o.date : time < o.time; }
};

inline Moment MomentOf(const minime& s) {
    return {OrderBits(s.XDATE), OrderBits(s.XTIME)};
}

// Why the streaming merge gave up; the sort path then does the merge from the start.
enum class Stop { None, NotInOrder, BadLine, LongLine, ReadFailed, LongTie, WriteFailed };

// Samples read from one stretch of an input, in reading order.
struct Chunk {
    std::vector<minime> samples;
    Stop stop = Stop::None;
    bool header = false;  // the input's first line is the header (first chunk only)
};
using ChunkPtr = std::shared_ptr<const Chunk>;

// Worker threads that take tasks in the order given. With no worker, a task runs when it is
// given, so a small merge starts no thread at all.
class TaskPool {
  public:
    explicit TaskPool(unsigned workers) {
        for (unsigned i = 0; i < workers; ++i)
            threads_.emplace_back([this] { Work(); });
    }
    ~TaskPool() {
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            done_ = true;
        }
        wake_.notify_all();
        for (std::thread& t : threads_)
            t.join();
    }
    TaskPool(const TaskPool&) = delete;
    TaskPool& operator=(const TaskPool&) = delete;

    bool Inline() const { return threads_.empty(); }

    template <class F>
    auto Submit(F f) -> std::future<decltype(f())> {
        if (threads_.empty()) {
            std::promise<decltype(f())> done;
            done.set_value(f());
            return done.get_future();
        }
        auto task = std::make_shared<std::packaged_task<decltype(f())()>>(std::move(f));
        auto future = task->get_future();
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            queue_.emplace_back([task] { (*task)(); });
        }
        wake_.notify_one();
        return future;
    }

  private:
    void Work() {
        for (;;) {
            std::function<void()> task;
            {
                std::unique_lock<std::mutex> lock(mutex_);
                wake_.wait(lock, [this] { return done_ || !queue_.empty(); });
                if (queue_.empty())
                    return;
                task = std::move(queue_.front());
                queue_.pop_front();
            }
            task();
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> queue_;
    bool done_ = false;
    std::vector<std::thread> threads_;
};

// A line longer than this is left to the sort path, which reads the input whole.
constexpr std::size_t kLongestLine = std::size_t{1} << 20;

// Reads [from, to) of the source into buffer (which holds the bytes from `start` on), reading
// on past `to` while the source has more when toEnd. false on a read failure.
bool ReadSpan(MergeSource& source, std::uint64_t start, std::uint64_t to, bool toEnd,
              std::unique_ptr<char[]>& buffer, std::size_t& capacity, std::size_t& filled,
              bool& atEnd) {
    atEnd = false;
    for (;;) {
        const std::uint64_t at = start + filled;
        if (!toEnd && at >= to)
            return true;
        std::size_t want = toEnd ? capacity - filled : static_cast<std::size_t>(to - at);
        if (want == 0 || filled + want > capacity) {
            const std::size_t grown =
                std::max(filled + std::max<std::size_t>(want, 4096), capacity * 2);
            std::unique_ptr<char[]> bigger(new char[grown]);
            std::memcpy(bigger.get(), buffer.get(), filled);
            buffer = std::move(bigger);
            capacity = grown;
            if (toEnd)
                want = capacity - filled;
        }
        const long long n = source.ReadAt(at, buffer.get() + filled, want);
        if (n < 0)
            return false;
        if (n == 0) {
            atEnd = true;
            return true;
        }
        filled += static_cast<std::size_t>(n);
    }
}

// Offset in buffer (holding the input from `start` on) just after the first CR LF that begins
// at or after offset `from`, reading on as needed; the input's end where none comes.
struct LineStart {
    bool ok = true;      // false: a read failure, or no line end within kLongestLine
    std::size_t at = 0;  // offset in buffer
};

LineStart FindLineStart(MergeSource& source, std::uint64_t start, std::size_t from,
                        std::unique_ptr<char[]>& buffer, std::size_t& capacity,
                        std::size_t& filled) {
    LineStart r;
    std::size_t searched = from;
    for (;;) {
        const std::size_t crlf = std::string_view(buffer.get(), filled).find("\r\n", searched);
        if (crlf != std::string_view::npos) {
            r.at = crlf + 2;
            return r;
        }
        if (filled > from && filled - from > kLongestLine) {
            r.ok = false;
            return r;
        }
        // A CR as the last byte read may start the line end.
        searched = std::max(from, filled > 0 ? filled - 1 : 0);
        const std::size_t before = filled;
        bool atEnd = false;
        const std::size_t step = std::max<std::size_t>(4096, filled - std::min(filled, from));
        if (!ReadSpan(source, start, start + filled + step, false, buffer, capacity, filled,
                      atEnd)) {
            r.ok = false;
            return r;
        }
        if (filled == before) {
            r.at = filled;
            return r;
        }
    }
}

// The bytes of a chunk are read into a buffer that a worker thread keeps for its next chunk, so
// its pages are touched once.
struct ReadBuffer {
    std::unique_ptr<char[]> bytes;
    std::size_t capacity = 0;
};

// Chunk k of n of an input cut at the points k * step: from the line start after its point to
// the line start after the next one, the last to the input's end. Every CR LF ends a line
// wherever the reading starts, so each chunk starts a line.
ChunkPtr ReadChunk(MergeSource& source, std::uint64_t size, std::size_t k, std::size_t n,
                   std::uint64_t step, ReadBuffer& kept) {
    auto chunk = std::make_shared<Chunk>();
    const std::uint64_t cut = std::min<std::uint64_t>(size, step * k);
    const bool last = k + 1 == n;
    const std::uint64_t nextCut = last ? size : std::min<std::uint64_t>(size, step * (k + 1));
    // Room for the stretch and for the end of the line that runs over its end.
    const std::size_t room = static_cast<std::size_t>(nextCut - cut) + 2 + 8192;
    if (kept.capacity < room) {
        kept.bytes.reset(new char[room]);
        kept.capacity = room;
    }
    std::unique_ptr<char[]>& buffer = kept.bytes;
    std::size_t& capacity = kept.capacity;
    std::size_t filled = 0;
    bool atEnd = false;
    if (!ReadSpan(source, cut, last ? 0 : nextCut + 2, last, buffer, capacity, filled, atEnd)) {
        chunk->stop = Stop::ReadFailed;
        return chunk;
    }
    std::size_t begin = 0;
    if (k > 0) {
        const std::string_view have(buffer.get(), filled);
        const std::size_t crlf = have.find("\r\n");
        const std::size_t within = static_cast<std::size_t>(nextCut - cut);
        if (crlf == std::string_view::npos || (!last && crlf >= within))
            return chunk;  // the line that runs over the cut ends in a later chunk's stretch
        begin = crlf + 2;
    }
    std::size_t end = filled;
    if (!last) {
        if (filled < nextCut - cut) {
            chunk->stop = Stop::ReadFailed;  // cut short while it was read
            return chunk;
        }
        const LineStart ls = FindLineStart(source, cut, static_cast<std::size_t>(nextCut - cut),
                                           buffer, capacity, filled);
        if (!ls.ok) {
            chunk->stop = Stop::LongLine;
            return chunk;
        }
        end = ls.at;
    }
    const std::string_view piece(buffer.get() + begin, end - begin);
    if (k == 0) {
        const std::size_t crlf = piece.find("\r\n");
        // Without a line end in it, the piece runs to the input's end.
        chunk->header = StartsWithHeaderLine(piece, crlf == std::string_view::npos);
    }
    std::size_t lines = 0;
    for (std::size_t at = piece.find("\r\n"); at != std::string_view::npos;
         at = piece.find("\r\n", at + 2))
        ++lines;
    chunk->samples.reserve(lines + 1);
    const LogReadResult read = ReadLogLines(
        piece, k == 0 ? 0 : 1, [&chunk](const minime& s) { chunk->samples.push_back(s); });
    if (!read.complete)
        chunk->stop = Stop::BadLine;
    return chunk;
}

// The chunks of one run of the merge, in order; nullptr after the last.
class ChunkSource {
  public:
    virtual ~ChunkSource() = default;
    virtual ChunkPtr Next() = 0;
};

// An input read chunk by chunk on the pool, a few chunks ahead of the merge.
class StreamedInput final : public ChunkSource {
  public:
    StreamedInput(MergeSource& source, std::uint64_t step, std::size_t ahead, TaskPool& pool)
        : source_(source),
          size_(source.Size()),
          step_(std::max<std::uint64_t>(step, 1)),
          count_(static_cast<std::size_t>(std::max<std::uint64_t>(1, (size_ + step_ - 1) / step_))),
          ahead_(std::max<std::size_t>(ahead, 1)),
          pool_(pool) {
        while (submitted_ < count_ && pending_.size() < ahead_)
            SubmitOne();
    }
    ~StreamedInput() override {
        for (auto& f : pending_)
            f.wait();
    }

    ChunkPtr Next() override {
        if (pending_.empty())
            return nullptr;
        ChunkPtr chunk = pending_.front().get();
        pending_.pop_front();
        if (submitted_ < count_)
            SubmitOne();
        samples_ += chunk->samples.size();
        if (chunk->header)
            header_ = true;
        return chunk;
    }

    std::size_t Samples() const { return samples_; }
    bool Header() const { return header_; }

  private:
    void SubmitOne() {
        MergeSource* source = &source_;
        const std::uint64_t size = size_, step = step_;
        const std::size_t k = submitted_++, n = count_;
        // Run inline, the tasks take turns at this input's own buffer.
        ReadBuffer* own = pool_.Inline() ? &inlineBuffer_ : nullptr;
        pending_.push_back(pool_.Submit([source, size, k, n, step, own] {
            thread_local ReadBuffer workerBuffer;
            return ReadChunk(*source, size, k, n, step, own ? *own : workerBuffer);
        }));
    }

    MergeSource& source_;
    const std::uint64_t size_;
    const std::uint64_t step_;
    const std::size_t count_;
    const std::size_t ahead_;
    TaskPool& pool_;
    std::size_t submitted_ = 0;
    std::deque<std::future<ChunkPtr>> pending_;
    std::size_t samples_ = 0;
    bool header_ = false;
    ReadBuffer inlineBuffer_;
};

// Blocks already in memory and in order, handed out one by one so each can go once written.
class BlocksInMemory final : public ChunkSource {
  public:
    explicit BlocksInMemory(std::vector<ChunkPtr> blocks) : blocks_(std::move(blocks)) {}
    ChunkPtr Next() override {
        if (next_ == blocks_.size())
            return nullptr;
        return std::move(blocks_[next_++]);
    }

  private:
    std::vector<ChunkPtr> blocks_;
    std::size_t next_ = 0;
};

// A stretch of one run's samples, inside the chunk that holds them.
struct Range {
    ChunkPtr owner;
    const minime* begin;
    const minime* end;
};
// One run's samples in a segment, in order.
using Slice = std::vector<Range>;

// The samples of every run within one stretch of time, merged and written by one task: the
// segments follow each other in time, so their texts joined are the merge.
struct Segment {
    std::vector<Slice> slices;  // by run, in reading order
};

struct SegmentText {
    std::string text;
    std::size_t firstLineLength = 0;
    std::size_t lines = 0;
    minime first, last;  // the first and the last line's samples
    Stop stop = Stop::None;
};

// A slice's samples one moment at a time. Samples of one moment stand side by side in a run in
// time order; the merge puts the one read later first, so a moment's group goes out from its
// last sample to its first.
class SliceCursor {
  public:
    explicit SliceCursor(const Slice& slice)
        : slice_(slice), at_(slice.empty() ? nullptr : slice.front().begin) {}

    // Loads the next group; false when the slice is not in time order.
    bool Advance() {
        while (range_ < slice_.size() && at_ == slice_[range_].end) {
            if (++range_ < slice_.size())
                at_ = slice_[range_].begin;
        }
        if (range_ == slice_.size()) {
            valid_ = false;
            return true;
        }
        const Range& r = slice_[range_];
        moment_ = MomentOf(*at_);
        if (haveLast_ && !(last_ < moment_)) {
            stop_ = Stop::NotInOrder;
            return false;
        }
        const minime* q = at_ + 1;
        while (q < r.end && MomentOf(*q) == moment_)
            ++q;
        if (q < r.end || !NextRangeGoesOn()) {
            groupBegin_ = at_;
            groupEnd_ = q;
            at_ = q;
        } else if (!GatherAcrossRanges()) {
            return false;
        }
        last_ = moment_;
        haveLast_ = true;
        valid_ = true;
        return true;
    }

    bool Valid() const { return valid_; }
    const Moment& At() const { return moment_; }
    Stop Stopped() const { return stop_; }
    const minime* GroupBegin() const { return groupBegin_; }
    const minime* GroupEnd() const { return groupEnd_; }

  private:
    bool NextRangeGoesOn() const {
        return range_ + 1 < slice_.size() && MomentOf(*slice_[range_ + 1].begin) == moment_;
    }

    // The group goes on in the next ranges (a chunk's edge fell inside it): gathered apart.
    bool GatherAcrossRanges() {
        constexpr std::size_t kLongestTie = 65536;
        side_.assign(at_, slice_[range_].end);
        while (NextRangeGoesOn()) {
            const Range& r = slice_[++range_];
            const minime* q = r.begin;
            while (q < r.end && MomentOf(*q) == moment_)
                ++q;
            side_.insert(side_.end(), r.begin, q);
            at_ = q;
            if (side_.size() > kLongestTie) {
                stop_ = Stop::LongTie;
                return false;
            }
            if (q < r.end)
                break;
        }
        groupBegin_ = side_.data();
        groupEnd_ = side_.data() + side_.size();
        return true;
    }

    const Slice& slice_;
    std::size_t range_ = 0;
    const minime* at_;
    std::vector<minime> side_;
    bool valid_ = false;
    Moment moment_{}, last_{};
    bool haveLast_ = false;
    Stop stop_ = Stop::None;
    const minime* groupBegin_ = nullptr;
    const minime* groupEnd_ = nullptr;
};

// Delta-log lines, each put together whole and appended at once. Neighbouring samples mostly
// share their date, whose text is kept, and a log's percentages take few values, whose texts
// are kept by their bits.
class LineWriter {
  public:
    // lines: about how many will be written, for the size of the kept number texts.
    LineWriter(char decimalSeparator, std::size_t lines)
        : separator_(decimalSeparator),
          numbersLog2_(std::clamp(static_cast<int>(std::bit_width(lines)), 4, 12)),
          numbers_(new Number[std::size_t{1} << numbersLog2_]()) {}

    void Append(std::string& out, const minime& s) {
        if (!haveDate_ || s.XDATE != lastDate_) {
            dateText_.clear();
            AppendDateText(dateText_, s.XDATE);
            lastDate_ = s.XDATE;
            haveDate_ = true;
        }
        if (dateText_.size() > kLongestDate) {
            // Not a date a log holds; the plain way.
            AppendStampedDeltaLine(out, s, separator_);
            return;
        }
        char line[kLongestDate + 8 + 5 * (sizeof(Number::text) + 1) + 8];
        char* p = line;
        std::memcpy(p, dateText_.data(), dateText_.size());
        p += dateText_.size();
        *p++ = '\t';
        const std::int32_t t = SecondsOfDay(s.XTIME);
        const int h = t / 3600, m = t / 60 % 60, sec = t % 60;
        *p++ = static_cast<char>('0' + h / 10);
        *p++ = static_cast<char>('0' + h % 10);
        *p++ = ':';
        *p++ = static_cast<char>('0' + m / 10);
        *p++ = static_cast<char>('0' + m % 10);
        *p++ = ':';
        *p++ = static_cast<char>('0' + sec / 10);
        *p++ = static_cast<char>('0' + sec % 10);
        for (int i = 1; i <= kContestantCount; ++i) {
            *p++ = '\t';
            p = AppendNumber(p, s.P(i));
            if (!p) {
                AppendStampedDeltaLine(out, s, separator_);
                return;
            }
        }
        *p++ = '\r';
        *p++ = '\n';
        out.append(line, static_cast<std::size_t>(p - line));
    }

  private:
    static constexpr std::size_t kLongestDate = 32;
    struct Number {
        std::uint64_t bits = 0;
        std::uint8_t length = 0;  // 0: empty
        char text[31];
    };

    char* AppendNumber(char* p, double v) {
        std::uint64_t bits = 0;
        std::memcpy(&bits, &v, sizeof bits);
        Number& n = numbers_[(bits * 0x9E3779B97F4A7C15ull) >> (64 - numbersLog2_)];
        if (n.length == 0 || n.bits != bits) {
            scratch_.clear();
            AppendGeneral(scratch_, v, separator_);
            if (scratch_.size() > sizeof n.text)
                return nullptr;
            n.bits = bits;
            n.length = static_cast<std::uint8_t>(scratch_.size());
            std::memcpy(n.text, scratch_.data(), scratch_.size());
        }
        std::memcpy(p, n.text, n.length);
        return p + n.length;
    }

    const char separator_;
    std::string dateText_;
    double lastDate_ = 0;
    bool haveDate_ = false;
    const int numbersLog2_;
    std::unique_ptr<Number[]> numbers_;
    std::string scratch_;
};

// Merges a segment's slices: by moment, a later run's group before an earlier one's at the same
// moment, a sample equal to the one before it dropped.
SegmentText MergeSegment(const Segment& segment, char decimalSeparator) {
    SegmentText out;
    std::vector<SliceCursor> cursors;
    cursors.reserve(segment.slices.size());
    std::size_t total = 0;
    for (const Slice& slice : segment.slices) {
        cursors.emplace_back(slice);
        for (const Range& r : slice)
            total += static_cast<std::size_t>(r.end - r.begin);
    }
    // true when a goes out after b: the heap's top is the next group.
    auto later = [&cursors](std::size_t a, std::size_t b) {
        const Moment& ma = cursors[a].At();
        const Moment& mb = cursors[b].At();
        if (!(ma == mb))
            return mb < ma;
        return a < b;
    };
    std::vector<std::size_t> heap;
    for (std::size_t i = 0; i < cursors.size(); ++i) {
        if (!cursors[i].Advance()) {
            out.stop = cursors[i].Stopped();
            return out;
        }
        if (cursors[i].Valid())
            heap.push_back(i);
    }
    std::make_heap(heap.begin(), heap.end(), later);
    out.text.reserve(total * 50);
    LineWriter lines(decimalSeparator, total);
    const minime* previous = nullptr;
    while (!heap.empty()) {
        std::pop_heap(heap.begin(), heap.end(), later);
        SliceCursor& c = cursors[heap.back()];
        for (const minime* p = c.GroupEnd(); p != c.GroupBegin();) {
            --p;
            if (previous && !previous->IsDX(*p))
                continue;
            if (out.lines == 0)
                out.first = *p;
            lines.Append(out.text, *p);
            if (out.lines++ == 0)
                out.firstLineLength = out.text.size();
            out.last = *p;
            previous = &out.last;
        }
        if (!c.Advance()) {
            out.stop = c.Stopped();
            return out;
        }
        if (c.Valid())
            std::push_heap(heap.begin(), heap.end(), later);
        else
            heap.pop_back();
    }
    return out;
}

// Writes the segments' texts to the sink in order, on a thread of its own unless the pool runs
// tasks inline. A segment's first line is dropped when it repeats the line before it, which
// only the segment before knew. At most `most` segments wait, so memory stays bounded.
class SegmentWriter {
  public:
    SegmentWriter(MergeSink& sink, bool threaded, std::size_t most) : sink_(sink), most_(most) {
        if (threaded)
            thread_ = std::thread([this] { Work(); });
    }
    ~SegmentWriter() { Join(); }

    void Push(std::future<SegmentText> text) {
        if (!thread_.joinable()) {
            Write(text.get());
            return;
        }
        std::unique_lock<std::mutex> lock(mutex_);
        room_.wait(lock, [this] { return queue_.size() < most_; });
        queue_.push_back(std::move(text));
        lock.unlock();
        ready_.notify_one();
    }

    // Why writing stopped: a segment not in order, or the sink refusing bytes.
    Stop Stopped() const { return stop_; }
    std::size_t Lines() const { return lines_; }

    Stop Finish() {
        Join();
        if (error_)
            std::rethrow_exception(std::exchange(error_, nullptr));
        return stop_;
    }

  private:
    void Join() {
        if (!thread_.joinable())
            return;
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            finished_ = true;
        }
        ready_.notify_one();
        thread_.join();
    }

    void Write(SegmentText segment) {
        if (stop_ != Stop::None)
            return;
        if (segment.stop != Stop::None) {
            stop_ = segment.stop;
            return;
        }
        if (segment.lines == 0)
            return;
        std::string_view text = segment.text;
        std::size_t lines = segment.lines;
        if (havePrevious_ && !previous_.IsDX(segment.first)) {
            text.remove_prefix(segment.firstLineLength);
            --lines;
        }
        if (!text.empty() && !sink_.Write(text)) {
            stop_ = Stop::WriteFailed;
            return;
        }
        lines_ += lines;
        previous_ = segment.last;
        havePrevious_ = true;
    }

    void Work() {
        for (;;) {
            std::future<SegmentText> next;
            {
                std::unique_lock<std::mutex> lock(mutex_);
                ready_.wait(lock, [this] { return finished_ || !queue_.empty(); });
                if (queue_.empty())
                    return;
                next = std::move(queue_.front());
                queue_.pop_front();
            }
            room_.notify_one();
            try {
                Write(next.get());  // the segment's text goes here, off the merge
            } catch (...) {
                // Out of memory in a task: told where the merge was asked for.
                if (!error_)
                    error_ = std::current_exception();
                stop_ = Stop::WriteFailed;
            }
        }
    }

    MergeSink& sink_;
    const std::size_t most_;
    std::mutex mutex_;
    std::condition_variable ready_, room_;
    std::deque<std::future<SegmentText>> queue_;
    bool finished_ = false;
    std::atomic<Stop> stop_{Stop::None};
    minime previous_;
    bool havePrevious_ = false;
    std::size_t lines_ = 0;
    std::exception_ptr error_;
    std::thread thread_;
};

// What a checked input turned out to be.
enum class Kind : char { Unread, NotLog, Log };

// A run's samples not yet handed to a segment: the rest of its chunks so far.
struct RunRest {
    ChunkSource* chunks = nullptr;
    std::deque<Range> ranges;
    std::size_t count = 0;
    bool done = false;  // no chunk to come
    bool haveLast = false;
    Moment last{};  // of the last sample taken from its chunks
};

// Takes the run's next chunk with samples; a chunk that starts before the one before it ended
// means the run is not in time order.
Stop TakeChunk(RunRest& run) {
    for (;;) {
        ChunkPtr c = run.chunks->Next();
        if (!c) {
            run.done = true;
            return Stop::None;
        }
        if (c->stop != Stop::None)
            return c->stop;
        if (c->samples.empty())
            continue;
        if (run.haveLast && MomentOf(c->samples.front()) < run.last)
            return Stop::NotInOrder;
        const minime* data = c->samples.data();
        const std::size_t n = c->samples.size();
        run.ranges.push_back(Range{std::move(c), data, data + n});
        run.count += n;
        run.last = MomentOf(data[n - 1]);
        run.haveLast = true;
        return Stop::None;
    }
}

// Moves the run's samples before moment `until` into slice (all of them when unbounded).
Stop SplitRun(RunRest& run, bool bounded, const Moment& until, Slice& slice) {
    while (!run.ranges.empty()) {
        Range& r = run.ranges.front();
        if (!bounded || MomentOf(r.end[-1]) < until) {
            run.count -= static_cast<std::size_t>(r.end - r.begin);
            slice.push_back(std::move(r));
            run.ranges.pop_front();
            continue;
        }
        const minime* p = std::partition_point(
            r.begin, r.end, [&until](const minime& s) { return MomentOf(s) < until; });
        if ((p > r.begin && !(MomentOf(p[-1]) < until)) || (p < r.end && MomentOf(*p) < until))
            return Stop::NotInOrder;
        if (p > r.begin) {
            slice.push_back(Range{r.owner, r.begin, p});
            run.count -= static_cast<std::size_t>(p - r.begin);
            r.begin = p;
        }
        break;
    }
    return Stop::None;
}

struct RunOutcome {
    Stop stop = Stop::None;
    std::size_t written = 0;
};

// Merges runs given in reading order, in segments of time: streamed, as the runs' chunks come,
// each segment ending at the earliest moment up to which every run still coming has been
// read; otherwise at the moments `cuts` gives.
RunOutcome MergeRuns(std::vector<ChunkSource*> sources, TaskPool& pool, MergeSink& sink,
                     char decimalSeparator, const std::vector<Moment>& cuts, bool streamed) {
    constexpr std::size_t kLongestTie = 65536;
    RunOutcome outcome;
    std::vector<RunRest> runs(sources.size());
    for (std::size_t i = 0; i < sources.size(); ++i)
        runs[i].chunks = sources[i];
    SegmentWriter writer(sink, !pool.Inline(), 8);
    auto submit = [&](Segment segment) {
        writer.Push(pool.Submit([segment = std::move(segment), decimalSeparator] {
            return MergeSegment(segment, decimalSeparator);
        }));
    };
    // Runs in memory are taken whole; they are cut at the moments given.
    for (RunRest& run : runs)
        while (!streamed && outcome.stop == Stop::None && !run.done)
            outcome.stop = TakeChunk(run);
    std::size_t nextCut = 0;
    while (outcome.stop == Stop::None) {
        if (writer.Stopped() != Stop::None)
            break;
        // Every run still coming holds samples of more than one moment, so the earliest of
        // their last moments lets at least one sample through.
        for (RunRest& run : runs) {
            while (outcome.stop == Stop::None && !run.done &&
                   (run.ranges.empty() || !(MomentOf(*run.ranges.front().begin) < run.last))) {
                if (run.count > kLongestTie)
                    outcome.stop = Stop::LongTie;
                else
                    outcome.stop = TakeChunk(run);
            }
        }
        if (outcome.stop != Stop::None)
            break;
        bool bounded = false;
        Moment until{};
        if (streamed) {
            for (const RunRest& run : runs) {
                if (!run.done && (!bounded || run.last < until)) {
                    until = run.last;
                    bounded = true;
                }
            }
        } else if (nextCut < cuts.size()) {
            until = cuts[nextCut++];
            bounded = true;
        }
        Segment segment;
        segment.slices.resize(runs.size());
        bool any = false;
        for (std::size_t i = 0; i < runs.size() && outcome.stop == Stop::None; ++i) {
            outcome.stop = SplitRun(runs[i], bounded, until, segment.slices[i]);
            any = any || !segment.slices[i].empty();
        }
        if (outcome.stop != Stop::None)
            break;
        if (any)
            submit(std::move(segment));
        else if (streamed && bounded)
            outcome.stop = Stop::NotInOrder;  // nothing could go: only a run out of order does that
        if (!bounded)
            break;
    }
    const Stop written = writer.Finish();
    if (outcome.stop == Stop::None)
        outcome.stop = written;
    outcome.written = writer.Lines();
    return outcome;
}

// A thread count set in tuning wins, and inputs under 1 MiB in total get one thread. Otherwise the
// worker count is capped by the cores in the process's affinity mask: 16 workers with 4 cores
// allowed give 4. If the mask cannot be read, the cap is left out.
unsigned ThreadsToUse(const MergeTuning& tuning, std::uint64_t totalBytes) {
    if (tuning.threads > 0)
        return tuning.threads;
    if (totalBytes < (std::uint64_t{1} << 20))
        return 1;
    unsigned threads = WorkerThreads();
    cpu_set_t set;
    CPU_ZERO(&set);
    if (::sched_getaffinity(0, sizeof set, &set) == 0)
        threads = std::min(threads, static_cast<unsigned>(std::max(1, CPU_COUNT(&set))));
    return std::max(1u, threads);
}

// What the chunks of every input may hold at once, in bytes of input.
constexpr std::uint64_t kChunkBudget = std::uint64_t{8} << 20;

// The streaming merge; Stop::None when it wrote the whole delta log.
Stop StreamMerge(std::vector<MergeInput>& inputs, char decimalSeparator, MergeSink& sink,
                 const MergeTuning& tuning, unsigned threads, MergeResult& result,
                 std::vector<Kind>& kinds) {
    std::size_t open = 0;
    for (const MergeInput& in : inputs)
        open += in.source != nullptr;
    const std::size_t ahead = std::clamp<std::size_t>(16 / std::max<std::size_t>(open, 1), 2, 4);
    const std::uint64_t step =
        tuning.chunkBytes
            ? tuning.chunkBytes
            : std::clamp<std::uint64_t>(
                  kChunkBudget / (std::max<std::size_t>(open, 1) * (ahead + 1)), 16 << 10, 1 << 20);
    TaskPool pool(threads > 1 ? threads : 0);
    std::vector<std::unique_ptr<StreamedInput>> streams;
    std::vector<ChunkSource*> runs;
    for (MergeInput& in : inputs) {
        if (!in.source)
            continue;
        streams.push_back(std::make_unique<StreamedInput>(*in.source, step, ahead, pool));
        runs.push_back(streams.back().get());
    }
    const RunOutcome out = MergeRuns(runs, pool, sink, decimalSeparator, {}, true);
    if (out.stop != Stop::None)
        return out.stop;
    std::size_t s = 0;
    for (std::size_t i = 0; i < inputs.size(); ++i) {
        if (!inputs[i].source)
            continue;
        result.samplesRead += streams[s]->Samples();
        kinds[i] = streams[s]->Header() || streams[s]->Samples() > 0 ? Kind::Log : Kind::NotLog;
        ++s;
    }
    result.samplesWritten = out.written;
    return Stop::None;
}

bool HeaderAtStart(MergeSource& source) {
    const std::string_view header = HeaderLine();
    char bytes[128];
    const std::size_t want = std::min(sizeof bytes, header.size());
    std::size_t got = 0;
    while (got < want) {
        const long long n = source.ReadAt(got, bytes + got, want - got);
        if (n <= 0)
            break;
        got += static_cast<std::size_t>(n);
    }
    return StartsWithHeaderLine(std::string_view(bytes, got), got < header.size());
}

// The merge with every input read whole: each piece put in order on its own, then the pieces
// merged as runs.
void SortMerge(std::vector<MergeInput>& inputs, char decimalSeparator, MergeSink& sink,
               const MergeTuning& tuning, unsigned threads, MergeResult& result,
               std::vector<Kind>& kinds) {
    std::vector<std::shared_ptr<Chunk>> blocks;
    std::size_t samplesRead = 0;
    for (std::size_t i = 0; i < inputs.size(); ++i) {
        MergeInput& in = inputs[i];
        LogBlocks read;
        if (!in.source || !in.source->ReadBlocks(threads, read)) {
            result.unreadableFiles.push_back(in.name);
            continue;
        }
        if (!read.result.complete) {
            result.status = MergeResult::Status::Unreadable;
            result.file = in.name;
            result.lineNumber = read.result.lineNumber;
            result.lineText = std::move(read.badLineText);
            return;
        }
        kinds[i] = read.result.samples > 0 || HeaderAtStart(*in.source) ? Kind::Log : Kind::NotLog;
        samplesRead += read.result.samples;
        for (std::vector<minime>& b : read.blocks) {
            if (b.empty())
                continue;
            auto chunk = std::make_shared<Chunk>();
            chunk->samples = std::move(b);
            blocks.push_back(std::move(chunk));
        }
    }
    // Each block in time order; samples of one moment stay in reading order, as in a run that
    // is streamed.
    ParallelFor(blocks.size(), threads, [&blocks](std::size_t b) {
        std::vector<minime>& v = blocks[b]->samples;
        std::stable_sort(v.begin(), v.end(), [](const minime& x, const minime& y) {
            return MomentOf(x) < MomentOf(y);
        });
    });
    // The cuts between segments: moments spread evenly over the samples, from a regular
    // sample of them.
    const std::size_t perSegment = tuning.segmentSamples ? tuning.segmentSamples : 32768;
    std::vector<Moment> cuts;
    if (samplesRead > perSegment) {
        const std::size_t segments = samplesRead / perSegment;
        const std::size_t stride = std::clamp<std::size_t>(samplesRead / (segments * 8), 1, 64);
        for (const auto& b : blocks)
            for (std::size_t i = 0; i < b->samples.size(); i += stride)
                cuts.push_back(MomentOf(b->samples[i]));
        std::sort(cuts.begin(), cuts.end());
        std::vector<Moment> spread;
        for (std::size_t k = 1; k < segments; ++k) {
            const Moment& m = cuts[cuts.size() * k / segments];
            if (spread.empty() || spread.back() < m)
                spread.push_back(m);
        }
        cuts.swap(spread);
    }
    // Blocks that follow each other in time make one run; a block that starts at or before
    // the end of the one before it starts a new run, so ties between them keep reading order.
    std::vector<std::vector<ChunkPtr>> chains;
    for (std::size_t b = 0; b < blocks.size(); ++b) {
        if (chains.empty() || !(MomentOf(chains.back().back()->samples.back()) <
                                MomentOf(blocks[b]->samples.front())))
            chains.emplace_back();
        chains.back().push_back(std::move(blocks[b]));
    }
    blocks.clear();
    result.samplesRead = samplesRead;
    std::vector<std::unique_ptr<BlocksInMemory>> sources;
    std::vector<ChunkSource*> runs;
    for (std::vector<ChunkPtr>& c : chains) {
        sources.push_back(std::make_unique<BlocksInMemory>(std::move(c)));
        runs.push_back(sources.back().get());
    }
    chains.clear();
    TaskPool pool(threads > 1 ? threads : 0);
    const RunOutcome out = MergeRuns(runs, pool, sink, decimalSeparator, cuts, false);
    if (out.stop != Stop::None) {
        result.status = MergeResult::Status::WriteFailed;
        result.error = sink.Error();
        return;
    }
    result.samplesWritten = out.written;
}

class BufferSource final : public MergeSource {
  public:
    explicit BufferSource(std::string_view bytes) : bytes_(bytes) {}
    long long ReadAt(std::uint64_t offset, char* to, std::size_t n) override {
        if (offset >= bytes_.size())
            return 0;
        const std::size_t k = std::min<std::size_t>(n, bytes_.size() - offset);
        std::memcpy(to, bytes_.data() + offset, k);
        return static_cast<long long>(k);
    }
    std::uint64_t Size() const override { return bytes_.size(); }
    bool ReadBlocks(unsigned threads, LogBlocks& out) override {
        out = ReadLogBlocks(bytes_, threads);
        return true;
    }

  private:
    std::string_view bytes_;
};

class StringSink final : public MergeSink {
  public:
    // Whatever the string held before is dropped at once, even if the merge fails later.
    explicit StringSink(std::string& out) : out_(out) { out_.clear(); }
    bool Write(std::string_view bytes) override {
        out_ += bytes;
        return true;
    }
    bool Restart() override {
        out_.clear();
        return true;
    }

  private:
    std::string& out_;
};

}  // namespace

bool StartsWithHeaderLine(std::string_view firstBytes, bool complete) {
    const std::string_view header = HeaderLine();
    if (firstBytes.substr(0, header.size()) == header)
        return true;
    // A whole file that is just the header short of its last two characters counts too. Without
    // complete, the same bytes give false, as more could follow.
    return complete && firstBytes == header.substr(0, header.size() - 2);
}

MergeResult RunMerge(std::vector<MergeInput>& inputs, char decimalSeparator, MergeSink& sink,
                     const MergeTuning& tuning, MergePath* path) {
    MergeResult result;
    std::uint64_t total = 0;
    for (const MergeInput& in : inputs)
        total += in.source ? in.source->Size() : 0;
    const unsigned threads = ThreadsToUse(tuning, total);
    std::vector<Kind> kinds(inputs.size(), Kind::Unread);
    if (path)
        *path = MergePath::Streamed;

    bool streamed = false;
    if (!tuning.sortPathOnly) {
        if (!sink.Write(HeaderLine())) {
            result.status = MergeResult::Status::WriteFailed;
            result.error = sink.Error();
            return result;
        }
        const Stop stop =
            StreamMerge(inputs, decimalSeparator, sink, tuning, threads, result, kinds);
        if (stop == Stop::WriteFailed) {
            result.status = MergeResult::Status::WriteFailed;
            result.error = sink.Error();
            return result;
        }
        streamed = stop == Stop::None;
        if (streamed) {
            for (const MergeInput& in : inputs)
                if (!in.source)
                    result.unreadableFiles.push_back(in.name);
        }
    }
    if (!streamed) {
        if (path)
            *path = MergePath::Sorted;
        result = MergeResult();
        std::fill(kinds.begin(), kinds.end(), Kind::Unread);
        if (!sink.Restart() || !sink.Write(HeaderLine())) {
            result.status = MergeResult::Status::WriteFailed;
            result.error = sink.Error();
            return result;
        }
        SortMerge(inputs, decimalSeparator, sink, tuning, threads, result, kinds);
        if (result.status != MergeResult::Status::Merged)
            return result;
    }

    // Files were read, and not one holds a header or a sample: not logs of this system.
    const bool anyRead =
        std::any_of(kinds.begin(), kinds.end(), [](Kind k) { return k != Kind::Unread; });
    const bool anyLog =
        std::any_of(kinds.begin(), kinds.end(), [](Kind k) { return k == Kind::Log; });
    if (anyRead && !anyLog) {
        result.status = MergeResult::Status::NotLogs;
        for (std::size_t i = 0; i < inputs.size(); ++i)
            if (kinds[i] == Kind::NotLog)
                result.notLogFiles.push_back(inputs[i].name);
    }
    return result;
}

MergeResult MergeBuffers(const std::vector<MergeBufferInput>& inputs, char decimalSeparator,
                         std::string& deltaLog, const MergeTuning& tuning, MergePath* path) {
    std::vector<MergeInput> sources;
    for (const MergeBufferInput& in : inputs) {
        MergeInput m;
        m.name = in.name;
        // An unreadable input keeps a null source, which RunMerge counts as size 0 and lists as
        // unreadable after a streamed merge.
        if (in.readable)
            m.source = std::make_unique<BufferSource>(in.bytes);
        sources.push_back(std::move(m));
    }
    StringSink sink(deltaLog);
    return RunMerge(sources, decimalSeparator, sink, tuning, path);
}
