#include "merger/InOrderMerge.h"

#include <algorithm>
#include <cstring>
#include <deque>
#include <future>
#include <string_view>

#include "merger/MergeRuns.h"
#include "merger/TaskPool.h"

namespace merging {

namespace {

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
    chunk->skipped = read.skipped;
    if (!read.complete)
        chunk->stop = Stop::BadLine;
    return chunk;
}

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
        skipped_ += chunk->skipped;
        if (chunk->header)
            header_ = true;
        return chunk;
    }

    std::size_t Samples() const { return samples_; }
    std::size_t Skipped() const { return skipped_; }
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
    std::size_t skipped_ = 0;
    bool header_ = false;
    ReadBuffer inlineBuffer_;
};

// What the chunks of every input may hold at once, in bytes of input.
constexpr std::uint64_t kChunkBudget = std::uint64_t{8} << 20;

}  // namespace

Stop MergeInOrder(std::vector<MergeInput>& inputs, char decimalSeparator, MergeSink& sink,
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
    const RunOutcome out = MergeRuns(runs, pool, sink, decimalSeparator, true);
    if (out.stop != Stop::None)
        return out.stop;
    std::size_t s = 0;
    for (std::size_t i = 0; i < inputs.size(); ++i) {
        if (!inputs[i].source)
            continue;
        result.samplesRead += streams[s]->Samples();
        if (streams[s]->Skipped() > 0)
            result.passedOver.push_back({inputs[i].name, streams[s]->Skipped()});
        kinds[i] = streams[s]->Header() || streams[s]->Samples() > 0 ? Kind::Log : Kind::NotLog;
        ++s;
    }
    result.samplesWritten = out.written;
    return Stop::None;
}

}  // namespace merging
