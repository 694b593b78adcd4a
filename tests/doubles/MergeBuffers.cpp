/*
 * Runs the merge engine on byte strings instead of files. MergeBuffers wraps each readable input
 * in a BufferSource, passes them to RunMerge and gets the output through a StringSink in the
 * caller's deltaLog. The inputs' bytes are viewed, not copied, so they must stay alive until the
 * call returns.
 */
#include "tests/doubles/MergeBuffers.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>

#include "logs/LogReader.h"
#include "tests/doubles/LogBlocks.h"

namespace {

// An input's bytes in memory, read through the reader of texts in memory.
class BufferSource final : public MergeSource {
  public:
    explicit BufferSource(std::string_view bytes) : bytes_(bytes) {}
    long long ReadAt(std::uint64_t offset, char* to, std::size_t n) override {
        if (offset >= bytes_.size())
            return 0;
        // Near the end the read is short: with 10 bytes held, offset 8 and n 4 give k = 2.
        const std::size_t k = std::min<std::size_t>(n, bytes_.size() - offset);
        std::memcpy(to, bytes_.data() + offset, k);
        return static_cast<long long>(k);
    }
    std::uint64_t Size() const override { return bytes_.size(); }
    bool ReadPieces(unsigned threads, const std::function<std::unique_ptr<LogPieceSink>()>& make,
                    LogPieces& out) override {
        LogBlocks read = ReadLogBlocks(bytes_, threads);
        out = LogPieces();
        // One sink takes the samples of all blocks in block order, whatever the number of threads.
        out.sinks.push_back(make());
        out.sinks.back()->Begin(bytes_.size());
        for (const std::vector<minime>& block : read.blocks)
            for (const minime& s : block)
                out.sinks.back()->Add(s);
        out.sinks.back()->Done();
        out.result = read.result;
        out.badLineText = std::move(read.badLineText);
        return true;
    }

  private:
    std::string_view bytes_;
};

// The new delta log into a string.
class StringSink final : public MergeSink {
  public:
    // Clearing here drops the caller's old text even if the merge writes nothing.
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

MergeResult MergeBuffers(const std::vector<MergeBufferInput>& inputs, char decimalSeparator,
                         std::string& deltaLog, const MergeTuning& tuning, MergePath* path) {
    std::vector<MergeInput> sources;
    for (const MergeBufferInput& in : inputs) {
        MergeInput m;
        m.name = in.name;
        // An unreadable input still goes to the merge under its name, but with no source set.
        if (in.readable)
            m.source = std::make_unique<BufferSource>(in.bytes);
        sources.push_back(std::move(m));
    }
    StringSink sink(deltaLog);
    return RunMerge(sources, decimalSeparator, sink, tuning, path);
}
