/*
 * Drives a merge from open inputs to a filled sink. It settles the thread count, writes the header
 * and tries the streaming merge first; a stop other than a refused write empties the sink and
 * sends the same inputs through the sort path. Both ways record in one list what kind of file each
 * input proved to be, and that list decides at the end whether the inputs were logs.
 */
#include "merger/MergeEngine.h"

#include <sched.h>

#include <algorithm>
#include <mutex>

#include "logs/LogLine.h"
#include "logs/ParallelFor.h"
#include "merger/InOrderMerge.h"
#include "merger/MergeParts.h"
#include "merger/SortMerge.h"

namespace {

using namespace merging;

// A count set in the tuning wins even for small inputs. Otherwise a total under 1 MiB gets one
// thread, and a larger one gets the smaller of WorkerThreads() and the processors this process may
// run on: 8 workers with an affinity of 2 give 2.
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

// Runs kept in memory, for merges of bytes in memory.
class MemoryRunStore final : public RunStore {
  public:
    // The place handed out is the old size: with 100 samples held, Reserve(50) gives 100 and the
    // next call 150. The resize may move the whole vector, so Write and Read copy under the same
    // lock.
    bool Reserve(std::size_t n, std::uint64_t& at) override {
        const std::lock_guard<std::mutex> lock(mutex_);
        at = samples_.size();
        samples_.resize(samples_.size() + n);
        return true;
    }
    bool Write(std::uint64_t at, const minime* samples, std::size_t n) override {
        const std::lock_guard<std::mutex> lock(mutex_);
        std::copy(samples, samples + n, samples_.begin() + static_cast<std::ptrdiff_t>(at));
        return true;
    }
    bool Read(std::uint64_t at, minime* to, std::size_t n) override {
        const std::lock_guard<std::mutex> lock(mutex_);
        const auto from = samples_.begin() + static_cast<std::ptrdiff_t>(at);
        std::copy(from, from + static_cast<std::ptrdiff_t>(n), to);
        return true;
    }
    std::string Error() const override { return "out of memory"; }

  private:
    std::mutex mutex_;
    std::vector<minime> samples_;
};

}  // namespace

bool StartsWithHeaderLine(std::string_view firstBytes, bool complete) {
    const std::string_view header = HeaderLine();
    if (firstBytes.substr(0, header.size()) == header)
        return true;
    // A file may end with the header less its last two characters. That counts only when the bytes
    // are the whole file, as otherwise the line could go on differently.
    return complete && firstBytes == header.substr(0, header.size() - 2);
}

MergeResult RunMerge(std::vector<MergeInput>& inputs, char decimalSeparator, MergeSink& sink,
                     const MergeTuning& tuning, MergePath* path, RunStore* runs) {
    MergeResult result;
    std::uint64_t total = 0;
    // An input that could not be opened adds nothing to the total.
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
            MergeInOrder(inputs, decimalSeparator, sink, tuning, threads, result, kinds);
        if (stop == Stop::WriteFailed) {
            result.status = MergeResult::Status::WriteFailed;
            result.error = sink.Error();
            return result;
        }
        streamed = stop == Stop::None;
        // Named only once streaming has finished, because a fall back to sorting starts with an
        // empty result.
        if (streamed) {
            for (const MergeInput& in : inputs)
                if (!in.source)
                    result.unreadableFiles.push_back(in.name);
        }
    }
    if (!streamed) {
        if (path)
            *path = MergePath::Sorted;
        // Sorting reads every input again from the start, so what the broken-off streaming put
        // into the result and the kinds must go first. Restart drops the header too, hence its
        // second write.
        result = MergeResult();
        std::fill(kinds.begin(), kinds.end(), Kind::Unread);
        if (!sink.Restart() || !sink.Write(HeaderLine())) {
            result.status = MergeResult::Status::WriteFailed;
            result.error = sink.Error();
            return result;
        }
        MemoryRunStore inMemory;
        SortMerge(inputs, decimalSeparator, sink, tuning, threads, runs ? *runs : inMemory, result,
                  kinds);
        if (result.status != MergeResult::Status::Merged)
            return result;
    }

    // Files were read, and not one holds a header or a sample: not logs of this system.
    const bool anyRead =
        std::any_of(kinds.begin(), kinds.end(), [](Kind k) { return k != Kind::Unread; });
    const bool anyLog =
        std::any_of(kinds.begin(), kinds.end(), [](Kind k) { return k == Kind::Log; });
    // Unread and NotLog give NotLogs, naming only the second file; Log and NotLog keep the status
    // they have, and so do inputs that all stayed Unread, or no inputs.
    if (anyRead && !anyLog) {
        result.status = MergeResult::Status::NotLogs;
        for (std::size_t i = 0; i < inputs.size(); ++i)
            if (kinds[i] == Kind::NotLog)
                result.notLogFiles.push_back(inputs[i].name);
    }
    return result;
}
