#include "merger/MergeRuns.h"

#include <algorithm>
#include <deque>

#include "merger/MergeSegment.h"
#include "merger/SegmentWriter.h"

namespace merging {

namespace {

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

}  // namespace

RunOutcome MergeRuns(std::vector<ChunkSource*> sources, TaskPool& pool, MergeSink& sink,
                     char decimalSeparator, bool boundTies) {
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
    while (outcome.stop == Stop::None) {
        if (writer.Stopped() != Stop::None)
            break;
        // Every run still coming holds samples of more than one moment, so the earliest of
        // their last moments lets at least one sample through.
        for (RunRest& run : runs) {
            while (outcome.stop == Stop::None && !run.done &&
                   (run.ranges.empty() || !(MomentOf(*run.ranges.front().begin) < run.last))) {
                if (boundTies && run.count > kLongestTie)
                    outcome.stop = Stop::LongTie;
                else
                    outcome.stop = TakeChunk(run);
            }
        }
        if (outcome.stop != Stop::None)
            break;
        bool bounded = false;
        Moment until{};
        for (const RunRest& run : runs) {
            if (!run.done && (!bounded || run.last < until)) {
                until = run.last;
                bounded = true;
            }
        }
        Segment segment;
        segment.boundTies = boundTies;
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
        else if (bounded)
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

}  // namespace merging
