#include "merger/SortMerge.h"

#include <algorithm>

#include "logs/LogLine.h"
#include "logs/ParallelFor.h"
#include "merger/MergeRuns.h"
#include "merger/TaskPool.h"

namespace merging {

namespace {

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

}  // namespace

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

}  // namespace merging
