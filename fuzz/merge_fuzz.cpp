// The merge's reading, ordering and writing on bytes in memory, the same code the merge of
// files runs: up to four logs cut from the input, merged by the streaming path (in small
// chunks, so their edges are met) and by the sort path (in small segments), each beside the plain
// merge done one step after the other. Both give its result and its bytes, and what they
// write reads back whole.
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/FuzzSupport.h"
#include "logs/LogReader.h"
#include "merger/MergeEngine.h"
#include "tests/common/PlainMerge.h"
#include "tests/doubles/MergeBuffers.h"

namespace {

bool SameResult(const MergeResult& a, const MergeResult& b) {
    return a.status == b.status && a.file == b.file && a.lineNumber == b.lineNumber &&
           a.lineText == b.lineText && a.samplesRead == b.samplesRead &&
           a.samplesWritten == b.samplesWritten && a.unreadableFiles == b.unreadableFiles &&
           a.notLogFiles == b.notLogFiles;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0)
        return 0;
    // The first byte sets the sizes of the work and where a file that cannot be read stands.
    const unsigned control = data[0];
    const std::string_view input = AsText(data + 1, size - 1);

    // The logs are cut from the input at each "|||".
    std::vector<PlainInput> plain;
    std::size_t from = 0;
    for (int f = 0; f < 4 && from <= input.size(); ++f) {
        std::size_t cut = input.find("|||", from);
        if (cut == std::string_view::npos || f == 3)
            cut = input.size();
        plain.push_back(
            {"in" + std::to_string(f) + ".log", std::string(input.substr(from, cut - from))});
        from = cut + 3;
    }
    const std::size_t missingAt = (control >> 6) % (plain.size() + 1);
    plain.insert(plain.begin() + static_cast<std::ptrdiff_t>(missingAt),
                 PlainInput{"missing.log", std::nullopt});

    const PlainMergeResult expected = PlainMerge(plain, ',');
    std::vector<MergeBufferInput> inputs;
    for (const PlainInput& in : plain)
        inputs.push_back({in.name, in.bytes.has_value(),
                          in.bytes ? std::string_view(*in.bytes) : std::string_view()});

    MergeTuning streamed;
    streamed.threads = 1;
    streamed.chunkBytes = std::size_t{16} << (control & 7);
    MergeTuning sorted;
    sorted.threads = 1;
    sorted.runSamples = 1 + ((control >> 3) & 7) * 8;
    sorted.sortPathOnly = true;
    sorted.mostRuns = 2 + (size & 3);  // many runs are joined in groups first
    for (const MergeTuning& tuning : {streamed, sorted}) {
        std::string out;
        const MergeResult r = MergeBuffers(inputs, ',', out, tuning);
        FUZZ_CHECK(SameResult(r, expected.result));
        if (r.status != MergeResult::Status::Merged)
            continue;
        FUZZ_CHECK(out == expected.deltaLog);
        const LogReadResult back = ReadLogLines(out, 0, [](const minime&) {});
        FUZZ_CHECK(back.complete && back.samples == r.samplesWritten);
    }
    return 0;
}
