/*
 * Cuts incoming samples into runs sorted by moment and puts them in the run store. Add spills a
 * run whenever most_ samples are gathered, and Done spills the rest. After the first refusal by
 * the store, samples are only counted.
 */
#include "merger/RunSink.h"

#include <algorithm>

#include "merger/MergeParts.h"

namespace merging {

namespace {

// A sample's moment and its place in the run: unique, so any sort gives the stable order.
struct RunKey {
    std::uint64_t date;
    std::uint64_t time;
    std::uint32_t index;
    bool operator<(const RunKey& o) const {
        if (date != o.date)
            return date < o.date;
        if (time != o.time)
            return time < o.time;
        return index < o.index;
    }
};

}  // namespace

// At least 1, or Add would never meet its limit; at most 2^31, so that a RunKey index fits 32
// bits.
RunSink::RunSink(RunStore& store, std::size_t most)
    : store_(store), most_(std::clamp<std::size_t>(most, 1, std::size_t{1} << 31)) {}

void RunSink::Begin(std::size_t bytes) {
    // Only a guess for reserving memory: 2400 bytes give room for 101 samples, and more may still
    // come.
    room_ = std::min(most_, bytes / 24 + 1);
}

void RunSink::Add(const minime& sample) {
    ++samples_;
    if (failed_)
        return;
    if (gathered_.empty())
        gathered_.reserve(room_ ? room_ : most_);
    gathered_.push_back(sample);
    if (gathered_.size() == most_)
        Spill();
}

void RunSink::Done() {
    Spill();
    // Frees the memory, which clear() would keep.
    gathered_ = std::vector<minime>();
}

void RunSink::Spill() {
    const std::size_t n = gathered_.size();
    if (n == 0 || failed_)
        return;
    std::vector<RunKey> keys(n);
    for (std::size_t i = 0; i < n; ++i) {
        const Moment m = MomentOf(gathered_[i]);
        keys[i] = RunKey{m.date, m.time, static_cast<std::uint32_t>(i)};
    }
    std::sort(keys.begin(), keys.end());
    StoredRun run;
    run.count = n;
    if (!store_.Reserve(n, run.at)) {
        failed_ = true;
        return;
    }
    constexpr std::size_t kBatch = 4096;
    std::vector<minime> batch(std::min(kBatch, n));
    // Sorted samples are copied out in batches, sparing a second full copy: 10000 go as 4096, 4096
    // and 1808.
    for (std::size_t i = 0; i < n; i += kBatch) {
        const std::size_t k = std::min(kBatch, n - i);
        for (std::size_t j = 0; j < k; ++j)
            batch[j] = gathered_[keys[i + j].index];
        if (!store_.Write(run.at + i, batch.data(), k)) {
            failed_ = true;
            return;
        }
    }
    runs_.push_back(run);
    gathered_.clear();
}

}  // namespace merging
