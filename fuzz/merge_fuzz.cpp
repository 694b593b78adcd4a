// The merge's reading and writing on files in a folder of its own: up to three logs cut from
// the input, merged into the delta log, beside the same merge done plainly one step after the
// other. A merge that fails leaves the delta log as it was; one that succeeds writes the same
// bytes as the plain merge.
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/FuzzSupport.h"
#include "logs/FileFunc.h"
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

    // The same merge done plainly: the files read one by one, a stable sort of the samples in
    // reverse reading order, the repeats dropped, the lines written one by one.
    std::vector<minime> read;
    for (const std::string& name : names) {
        std::string text;
        if (!ReadFileBytes(dir + "/" + name, text))
            continue;
        const LogReadResult one =
            ReadLogSamples(text, [&read](const minime& s) { read.push_back(s); });
        if (!one.complete) {
            FUZZ_CHECK(r.status == MergeResult::Status::Unreadable);
            FUZZ_CHECK(r.file == name && r.lineNumber == one.lineNumber);
            FUZZ_CHECK(r.lineText == one.lineText);
            FUZZ_CHECK(after == old);
            return 0;
        }
    }
    FUZZ_CHECK(r.status == MergeResult::Status::Merged);
    FUZZ_CHECK(r.unreadableFiles == std::vector<std::string>{"missing.log"});
    FUZZ_CHECK(r.samplesRead == read.size());
    std::reverse(read.begin(), read.end());
    std::stable_sort(read.begin(), read.end(), [](const minime& a, const minime& b) {
        return a.XDATE != b.XDATE ? a.XDATE < b.XDATE : a.XTIME < b.XTIME;
    });
    const std::vector<minime> kept = DropRepeats(read);
    FUZZ_CHECK(r.samplesWritten == kept.size());
    FUZZ_CHECK(after == MergedDeltaLog(kept, ','));
    for (std::size_t i = 1; i < kept.size(); ++i)
        FUZZ_CHECK(kept[i - 1].IsDX(kept[i]));

    // What was written reads back whole.
    const LogReadResult back = ReadLogSamples(after, [](const minime&) {});
    FUZZ_CHECK(back.complete && back.samples == kept.size());
    return 0;
}
