/*
 * Sorts samples outside memory: reading threads leave sorted runs in the store, and those runs are
 * then merged into the sink. Runs are listed by input and then by piece, and that order must hold
 * to the end, because a tie between two moments is settled by a run's place in the list. When
 * there are too many runs for one merge, neighbours are first joined into longer runs, pass after
 * pass. A failure at any stage is put in the result and ends the work there.
 */
#include "merger/SortMerge.h"

#include <algorithm>
#include <functional>
#include <memory>

#include "logs/LogLine.h"
#include "merger/MergeRuns.h"
#include "merger/RunSink.h"
#include "merger/TaskPool.h"

namespace merging {

namespace {

// A run read back from the store a chunk at a time.
class StoredRunSource final : public ChunkSource {
  public:
    // A chunk of zero would never move done_ forward, so Next would never reach the end of the
    // run.
    StoredRunSource(RunStore& store, StoredRun run, std::size_t chunk)
        : store_(store), run_(run), chunk_(std::max<std::size_t>(chunk, 1)) {}
    // A run of 1000 samples with a chunk of 400 comes out as 400, 400 and 200, then nullptr.
    ChunkPtr Next() override {
        if (done_ == run_.count)
            return nullptr;
        auto c = std::make_shared<Chunk>();
        const std::size_t n = std::min(chunk_, run_.count - done_);
        c->samples.resize(n);
        // The failure travels inside an empty chunk, since nullptr already means that the run
        // ended normally.
        if (!store_.Read(run_.at + done_, c->samples.data(), n)) {
            c->samples.clear();
            c->stop = Stop::ReadFailed;
        }
        done_ += n;
        return c;
    }

  private:
    RunStore& store_;
    const StoredRun run_;
    const std::size_t chunk_;
    std::size_t done_ = 0;
};

// Runs that follow each other in reading order, joined into one kept in the store: by moment,
// the samples of one moment in reading order, as a run holds them.
bool JoinRuns(RunStore& store, const StoredRun* runs, std::size_t count, StoredRun& out) {
    constexpr std::size_t kBudget = std::size_t{1} << 20;  // samples read ahead, all runs
    struct Cursor {
        StoredRun run;
        std::size_t read = 0;  // taken from the store
        std::vector<minime> buffer;
        std::size_t at = 0;  // in buffer
    };
    // 256 runs read 4096 samples ahead each. Above 4096 runs the floor of 256 wins and the total
    // passes the budget.
    const std::size_t step = std::max<std::size_t>(256, kBudget / std::max<std::size_t>(count, 1));
    std::vector<Cursor> cursors(count);
    out.count = 0;
    for (std::size_t i = 0; i < count; ++i) {
        cursors[i].run = runs[i];
        out.count += runs[i].count;
    }
    // The joined run needs one unbroken place, so its full length is summed and reserved before
    // the first write.
    if (!store.Reserve(out.count, out.at))
        return false;
    // An exhausted run gives true with an empty buffer; false means only that the store could not
    // be read.
    auto fill = [&](Cursor& c) {
        const std::size_t n = std::min(step, c.run.count - c.read);
        c.buffer.resize(n);
        c.at = 0;
        if (n > 0 && !store.Read(c.run.at + c.read, c.buffer.data(), n))
            return false;
        c.read += n;
        return true;
    };
    // true when a goes out after b: the heap's top is the next sample.
    auto later = [&cursors](std::size_t a, std::size_t b) {
        const Moment ma = MomentOf(cursors[a].buffer[cursors[a].at]);
        const Moment mb = MomentOf(cursors[b].buffer[cursors[b].at]);
        if (!(ma == mb))
            return mb < ma;
        // For equal moments the lower index goes out first: runs 2 and 5 holding the same moment
        // give run 2's sample, which was read earlier.
        return a > b;
    };
    std::vector<std::size_t> heap;
    for (std::size_t i = 0; i < count; ++i) {
        if (!fill(cursors[i]))
            return false;
        if (!cursors[i].buffer.empty())
            heap.push_back(i);
    }
    std::make_heap(heap.begin(), heap.end(), later);
    std::vector<minime> batch;
    batch.reserve(std::min<std::size_t>(4096, out.count));
    std::uint64_t written = 0;
    while (!heap.empty()) {
        // The cursor moves on only while its index is out of the heap, as later compares the
        // cursors' current samples and a change in place would break the heap's order.
        std::pop_heap(heap.begin(), heap.end(), later);
        Cursor& c = cursors[heap.back()];
        batch.push_back(c.buffer[c.at++]);
        if (batch.size() == batch.capacity()) {
            if (!store.Write(out.at + written, batch.data(), batch.size()))
                return false;
            written += batch.size();
            batch.clear();
        }
        // Refilled before the index goes back, because later reads buffer[at] for every index in
        // the heap.
        if (c.at == c.buffer.size() && !fill(c))
            return false;
        if (c.buffer.empty())
            heap.pop_back();
        else
            std::push_heap(heap.begin(), heap.end(), later);
    }
    return batch.empty() || store.Write(out.at + written, batch.data(), batch.size());
}

bool HeaderAtStart(MergeSource& source) {
    const std::string_view header = HeaderLine();
    char bytes[128];
    const std::size_t want = std::min(sizeof bytes, header.size());
    std::size_t got = 0;
    // One read may bring fewer bytes than asked, so it repeats until there are enough, or until
    // the source ends or fails.
    while (got < want) {
        const long long n = source.ReadAt(got, bytes + got, want - got);
        if (n <= 0)
            break;
        got += static_cast<std::size_t>(n);
    }
    return StartsWithHeaderLine(std::string_view(bytes, got), got < header.size());
}

}  // namespace

// kinds must already have an entry for each input. An input that cannot be read is noted and
// passed over, but one whose reading stops at a bad line ends the whole merge.
void SortMerge(std::vector<MergeInput>& inputs, char decimalSeparator, MergeSink& sink,
               const MergeTuning& tuning, unsigned threads, RunStore& store, MergeResult& result,
               std::vector<Kind>& kinds) {
    // Samples gathered for sorting, on all reading threads together; each takes 80 bytes
    // with its key.
    constexpr std::size_t kRunBudget = std::size_t{768} << 10;
    // Runs merged at once; more are joined in groups first.
    const std::size_t kMostRuns = tuning.mostRuns > 1 ? tuning.mostRuns : 256;
    // Samples the runs' chunks hold at once while they are merged.
    constexpr std::size_t kMergeBudget = std::size_t{512} << 10;
    // Each reading thread also keeps a buffer of a little over a megabyte: on a machine of many
    // cores, no more than 16 read.
    const unsigned readers = std::clamp(threads, 1u, 16u);
    // With 16 readers a run holds up to 49152 samples, with one reader 786432.
    const std::size_t most =
        tuning.runSamples ? tuning.runSamples : std::max<std::size_t>(4096, kRunBudget / readers);
    const std::function<std::unique_ptr<LogPieceSink>()> make = [&store, most] {
        return std::make_unique<RunSink>(store, most);
    };
    auto storeFailed = [&] {
        result.status = MergeResult::Status::WriteFailed;
        result.error = store.Error();
    };
    std::vector<StoredRun> runs;
    std::size_t samplesRead = 0;
    for (std::size_t i = 0; i < inputs.size(); ++i) {
        MergeInput& in = inputs[i];
        LogPieces read;
        if (!in.source || !in.source->ReadPieces(readers, make, read)) {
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
        // A log without samples still counts as a log if it has the header; the start is read
        // again only in that case.
        kinds[i] = read.result.samples > 0 || HeaderAtStart(*in.source) ? Kind::Log : Kind::NotLog;
        samplesRead += read.result.samples;
        if (read.result.skipped > 0)
            result.passedOver.push_back({in.name, read.result.skipped});
        for (const auto& piece : read.sinks) {
            // The cast holds because make creates nothing but RunSink.
            const RunSink& r = static_cast<const RunSink&>(*piece);
            if (r.Failed())
                return storeFailed();
            runs.insert(runs.end(), r.Runs().begin(), r.Runs().end());
        }
    }
    result.samplesRead = samplesRead;
    // With a limit of 256, 1000 runs become four, of 256, 256, 256 and 232. The limit is at least
    // 2, so each pass shortens the list; groups of one would loop forever.
    while (runs.size() > kMostRuns) {
        std::vector<StoredRun> joined;
        for (std::size_t first = 0; first < runs.size(); first += kMostRuns) {
            joined.emplace_back();
            if (!JoinRuns(store, runs.data() + first, std::min(kMostRuns, runs.size() - first),
                          joined.back()))
                return storeFailed();
        }
        runs.swap(joined);
    }
    // Allows three chunks for each run: 256 runs get 682 samples a chunk, while 10 runs would get
    // 17476 and are held to 16384.
    const std::size_t chunk = std::clamp<std::size_t>(
        kMergeBudget / (std::max<std::size_t>(runs.size(), 1) * 3), 256, 16384);
    std::vector<std::unique_ptr<StoredRunSource>> sources;
    // Plain pointers into sources, which must therefore live until MergeRuns returns.
    std::vector<ChunkSource*> sourcesInOrder;
    for (const StoredRun& r : runs) {
        sources.push_back(std::make_unique<StoredRunSource>(store, r, chunk));
        sourcesInOrder.push_back(sources.back().get());
    }
    TaskPool pool(threads > 1 ? threads : 0);
    const RunOutcome out = MergeRuns(sourcesInOrder, pool, sink, decimalSeparator, false);
    if (out.stop != Stop::None) {
        result.status = MergeResult::Status::WriteFailed;
        // Either side may have stopped the merge, so the sink's error is used only when the store
        // reports none.
        result.error = store.Error().empty() ? sink.Error() : store.Error();
        return;
    }
    result.samplesWritten = out.written;
}

}  // namespace merging
