#pragma once

// The merge written plainly, one step after the other, as the yardstick for the merge's fast
// paths: every input read whole, the samples of all in reading order reversed, a stable sort
// by date and time (so the sample read later goes first at the same moment), each sample equal
// to the one before it dropped, the lines written one by one.

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "logs/LogLine.h"
#include "logs/LogReader.h"
#include "merger/MergeLogs.h"

struct PlainInput {
    std::string name;
    std::optional<std::string> bytes;  // none: the file cannot be read
};

struct PlainMergeResult {
    MergeResult result;
    std::string deltaLog;  // when Merged
};

inline bool PlainHoldsHeader(std::string_view text) {
    const std::string_view header = HeaderLine();
    const std::size_t crlf = text.find("\r\n");
    const std::string_view line0 = crlf == std::string_view::npos ? text : text.substr(0, crlf);
    return line0 == header.substr(0, header.size() - 2);
}

inline PlainMergeResult PlainMerge(const std::vector<PlainInput>& inputs, char separator) {
    PlainMergeResult out;
    MergeResult& r = out.result;
    std::vector<minime> read;
    bool anyRead = false, anyLog = false;
    std::vector<std::string> readNames;
    for (const PlainInput& in : inputs) {
        if (!in.bytes) {
            r.unreadableFiles.push_back(in.name);
            continue;
        }
        const std::size_t before = read.size();
        const LogReadResult one =
            ReadLogLines(*in.bytes, 0, [&read](const minime& s) { read.push_back(s); });
        if (!one.complete) {
            r.status = MergeResult::Status::Unreadable;
            r.file = in.name;
            r.lineNumber = one.lineNumber;
            r.lineText = std::string(one.lineText);
            return out;
        }
        anyRead = true;
        anyLog = anyLog || read.size() > before || PlainHoldsHeader(*in.bytes);
        readNames.push_back(in.name);
    }
    if (anyRead && !anyLog) {
        r.status = MergeResult::Status::NotLogs;
        r.notLogFiles = readNames;
        return out;
    }
    r.samplesRead = read.size();
    std::reverse(read.begin(), read.end());
    std::stable_sort(read.begin(), read.end(), [](const minime& a, const minime& b) {
        return a.XDATE != b.XDATE ? a.XDATE < b.XDATE : a.XTIME < b.XTIME;
    });
    std::vector<minime> kept;
    for (const minime& s : read)
        if (kept.empty() || kept.back().IsDX(s))
            kept.push_back(s);
    r.samplesWritten = kept.size();
    out.deltaLog = std::string(HeaderLine());
    for (const minime& s : kept)
        AppendStampedDeltaLine(out.deltaLog, s, separator);
    return out;
}
