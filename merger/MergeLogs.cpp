#include "merger/MergeLogs.h"

#include <algorithm>
#include <cstdint>

#include "logs/FileFunc.h"
#include "logs/LogLine.h"
#include "logs/LogLock.h"
#include "logs/LogReader.h"

namespace {

std::string InDirectory(const std::string& directory, const std::string& name) {
    if (!name.empty() && name.front() == '/')
        return name;
    if (directory.empty() || directory == ".")
        return name;
    return directory.back() == '/' ? directory + name : directory + "/" + name;
}

}  // namespace

void OrderSamples(std::vector<minime>& readList) {
    struct Key {
        double date;
        double time;
        std::uint32_t index;
    };
    std::vector<Key> keys(readList.size());
    for (std::size_t i = 0; i < readList.size(); ++i)
        keys[i] = Key{readList[i].XDATE, readList[i].XTIME, static_cast<std::uint32_t>(i)};
    std::sort(keys.begin(), keys.end(), [](const Key& a, const Key& b) {
        if (a.date != b.date)
            return a.date < b.date;
        if (a.time != b.time)
            return a.time < b.time;
        return a.index > b.index;  // the same moment: the one read later goes first
    });
    std::vector<minime> ordered(readList.size());
    for (std::size_t i = 0; i < keys.size(); ++i)
        ordered[i] = readList[keys[i].index];
    readList.swap(ordered);
}

std::vector<minime> DropRepeats(const std::vector<minime>& ordered) {
    std::vector<minime> kept;
    kept.reserve(ordered.size());
    for (const minime& s : ordered) {
        if (kept.empty() || kept.back().IsDX(s))
            kept.push_back(s);
    }
    return kept;
}

std::string MergedDeltaLog(const std::vector<minime>& kept, char decimalSeparator) {
    std::string out(HeaderLine());
    out.reserve(out.size() + kept.size() * 48);
    for (const minime& s : kept)
        AppendStampedDeltaLine(out, s, decimalSeparator);
    return out;
}

MergeResult MergeLogs(const std::vector<std::string>& fileNames, const std::string& directory,
                      char decimalSeparator) {
    MergeResult result;
    const std::string deltaLog = InDirectory(directory, kDeltaLogName);
    LogLock lock(deltaLog, LogLock::Mode::Exclusive);

    std::vector<minime> samples;
    std::string text;
    for (const std::string& name : fileNames) {
        if (!ReadFileBytes(InDirectory(directory, name), text)) {
            result.unreadableFiles.push_back(name);
            continue;
        }
        samples.reserve(samples.size() + text.size() / 48 + 1);
        const LogReadResult read =
            ReadLogSamples(text, [&samples](const minime& s) { samples.push_back(s); });
        if (!read.complete) {
            result.status = MergeResult::Status::Unreadable;
            result.file = name;
            result.lineNumber = read.lineNumber;
            result.lineText = std::string(read.lineText);
            return result;
        }
    }
    result.samplesRead = samples.size();

    OrderSamples(samples);
    const std::vector<minime> kept = DropRepeats(samples);
    samples = std::vector<minime>();
    const std::string content = MergedDeltaLog(kept, decimalSeparator);

    if (!ReplaceFileContent(deltaLog, content, &result.error)) {
        result.status = MergeResult::Status::WriteFailed;
        return result;
    }
    result.samplesWritten = kept.size();
    return result;
}
