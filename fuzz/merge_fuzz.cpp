// The merge's reading and writing on files in a folder of its own: up to three logs cut from
// the input, merged into the delta log. A merge that fails leaves the delta log as it was; one
// that succeeds writes a log that reads back whole, ordered, without repeats.
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/FuzzSupport.h"
#include "logs/LogLine.h"
#include "logs/LogReader.h"
#include "merger/MergeLogs.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input = AsText(data, size);
    const std::string& dir = FuzzDir();
    const std::string delta = dir + "/" + kDeltaLogName;
    const std::string old = std::string(HeaderLine()) + "27.09.2007\t22:30:00\t1\t2\t3\t4\t5\r\n";
    WriteFileBytes(delta, old);

    // The logs are cut from the input at each "|||".
    std::vector<std::string> names;
    std::size_t from = 0;
    for (int f = 0; f < 3 && from <= input.size(); ++f) {
        std::size_t cut = input.find("|||", from);
        if (cut == std::string_view::npos || f == 2)
            cut = input.size();
        names.push_back("in" + std::to_string(f) + ".log");
        WriteFileBytes(dir + "/" + names.back(), input.substr(from, cut - from));
        from = cut + 3;
    }
    names.push_back("missing.log");

    const MergeResult r = MergeLogs(names, dir, ',');
    const std::string after = ReadFileBytesOrEmpty(delta);
    if (r.status != MergeResult::Status::Merged) {
        FUZZ_CHECK(after == old);
        return 0;
    }
    FUZZ_CHECK(r.unreadableFiles.size() == 1);
    FUZZ_CHECK(after.compare(0, HeaderLine().size(), HeaderLine()) == 0);
    std::vector<minime> kept;
    const LogReadResult back =
        ReadLogSamples(after, [&kept](const minime& s) { kept.push_back(s); });
    FUZZ_CHECK(back.complete);
    FUZZ_CHECK(kept.size() == r.samplesWritten);
    FUZZ_CHECK(r.samplesWritten <= r.samplesRead);
    for (std::size_t i = 1; i < kept.size(); ++i) {
        const minime &a = kept[i - 1], &b = kept[i];
        FUZZ_CHECK(a.XDATE < b.XDATE || (a.XDATE == b.XDATE && a.XTIME <= b.XTIME));
        FUZZ_CHECK(a.IsDX(b));
    }
    return 0;
}
