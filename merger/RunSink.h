#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "logs/LogFileReader.h"
#include "merger/MergeEngine.h"

namespace merging {

// A sorted run kept in a RunStore: count samples from place at.
struct StoredRun {
    std::uint64_t at = 0;
    std::size_t count = 0;
};

// Takes one piece of an input: every `most` samples, and at the piece's end, the samples
// gathered are put in time order (those of one moment in reading order) and kept in the store
// as a run. So a piece costs `most` samples of memory whatever its size.
class RunSink final : public LogPieceSink {
  public:
    RunSink(RunStore& store, std::size_t most);

    void Begin(std::size_t bytes) override;
    void Add(const minime& sample) override;
    void Done() override;

    const std::vector<StoredRun>& Runs() const { return runs_; }
    std::size_t Samples() const { return samples_; }
    bool Failed() const { return failed_; }

  private:
    void Spill();

    RunStore& store_;
    const std::size_t most_;
    std::size_t room_ = 0;  // samples to take room for at once
    std::vector<minime> gathered_;
    std::vector<StoredRun> runs_;
    std::size_t samples_ = 0;
    bool failed_ = false;
};

}  // namespace merging
