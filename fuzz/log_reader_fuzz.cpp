// A log's text through the reader: read once, and read in pieces, on one thread or several. Both
// must give the same samples and stop at the same line.
#include <cstdint>
#include <cstring>
#include <vector>

#include "fuzz/FuzzSupport.h"
#include "logs/LogReader.h"
#include "tests/doubles/LogBlocks.h"

namespace {

std::vector<minime> Flatten(const LogBlocks& b) {
    std::vector<minime> out;
    for (const auto& block : b.blocks)
        out.insert(out.end(), block.begin(), block.end());
    return out;
}

void CheckSame(const LogBlocks& b, const std::vector<minime>& once, const LogReadResult& r) {
    const std::vector<minime> pieces = Flatten(b);
    FUZZ_CHECK(pieces.size() == once.size());
    FUZZ_CHECK(pieces.empty() ||
               std::memcmp(pieces.data(), once.data(), once.size() * sizeof(minime)) == 0);
    FUZZ_CHECK(b.result.complete == r.complete);
    FUZZ_CHECK(b.result.samples == r.samples);
    FUZZ_CHECK(b.result.lineNumber == r.lineNumber);
    FUZZ_CHECK(b.badLineText == r.lineText);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0)
        return 0;
    // The first byte chooses the number of pieces and whether they are read on one thread or
    // three; the rest is the log. Starting threads costs a hundred times the reading of a small
    // log under the sanitizers, so only the last four values of the byte take three.
    const std::size_t pieces = 1 + data[0] % 9;
    const unsigned threads = data[0] >= 252 ? 3 : 1;
    const std::string_view text = AsText(data + 1, size - 1);

    std::vector<minime> once;
    const LogReadResult r = ReadLogLines(text, 0, [&once](const minime& s) {
        FUZZ_CHECK(s.XTIME >= 0 && s.XTIME < 1);
        FUZZ_CHECK(s.XDATE == static_cast<double>(static_cast<std::int64_t>(s.XDATE)));
        once.push_back(s);
    });
    FUZZ_CHECK(r.samples == once.size());
    if (!r.complete)
        FUZZ_CHECK(r.lineNumber >= 2);  // line 0 of a file is never read

    CheckSame(ReadLogBlocks(text, threads, pieces), once, r);
    return 0;
}
