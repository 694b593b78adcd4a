#include "chart/SampleHistory.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "logs/ConvertLogToGMT.h"
#include "logs/DateText.h"
#include "logs/FileFunc.h"
#include "logs/LogLock.h"
#include "logs/LogReader.h"
#include "logs/ParallelFor.h"

SampleHistory::SampleHistory(const cGMT& gmt, char decimalSeparator, std::string deltaLogName)
    : gmt_(gmt),
      decimalSeparator_(decimalSeparator),
      deltaLogName_(std::move(deltaLogName)),
      threads_(WorkerThreads()),
      deltaAppender_(deltaLogName_) {}

SampleHistory::~SampleHistory() {
    ReleaseHistory();
}

void SampleHistory::UpdateMax(double value) {
    if (value > max_)
        max_ = value;
}

void SampleHistory::UpdateMin(double value) {
    if (value < min_)
        min_ = value;
}

void SampleHistory::Feed(const minime& sample) {
    for (int i = 1; i <= 5; ++i) {
        UpdateMax(sample.P(i));
        UpdateMin(sample.P(i));
    }
}

void SampleHistory::IsChanges(SamplePtr miniin) {
    if (!miniin)
        return;
    history_.push_back(miniin);
    Feed(*miniin);
    deltaAppender_.Append(DeltaLogLine(gmt_.GetCurGMTDateTimeString(), *miniin, decimalSeparator_));
    if (changed_)
        changed_();
}

void SampleHistory::ReleaseHistory() {
    // Samples loaded from a file share a block each; the blocks' counts are dropped by as many
    // threads as there are blocks, so a big history goes as fast as it came.
    constexpr std::size_t kRange = std::size_t{1} << 16;
    const std::size_t ranges = (history_.size() + kRange - 1) / kRange;
    ParallelFor(ranges, ranges > 1 ? threads_ : 1, [this](std::size_t r) {
        const std::size_t end = std::min(history_.size(), (r + 1) * kRange);
        for (std::size_t i = r * kRange; i < end; ++i)
            history_[i].reset();
    });
    std::vector<SamplePtr>().swap(history_);
}

LoadReport SampleHistory::LoadOnce(const std::string& FN) {
    ReleaseHistory();
    LogBlocks read;
    bool opened = false;
    {
        // A line being appended right now is either wholly in or wholly out.
        LogLock lock(FN, LogLock::Mode::Shared);
        opened = ReadLogFileBlocks(FN, threads_, read);
    }

    // Each block of samples is kept whole, and every sample in it is shared through an alias
    // of the block's own pointer: one count for many samples and no allocation per sample.
    const std::size_t blocks = read.blocks.size();
    std::vector<std::size_t> offsets(blocks + 1, 0);
    for (std::size_t k = 0; k < blocks; ++k)
        offsets[k + 1] = offsets[k] + read.blocks[k].size();
    std::vector<std::pair<double, double>> extremes(blocks, {0.0, 0.0});
    history_.reserve(offsets[blocks]);
    TouchPages(history_.data(), history_.capacity() * sizeof(SamplePtr), threads_);
    history_.resize(offsets[blocks]);
    ParallelFor(blocks, threads_, [&](std::size_t k) {
        if (read.blocks[k].capacity() > read.blocks[k].size() + read.blocks[k].size() / 16)
            read.blocks[k].shrink_to_fit();
        const auto block = std::make_shared<const std::vector<minime>>(std::move(read.blocks[k]));
        double high = 0, low = 0;
        SamplePtr* out = history_.data() + offsets[k];
        for (const minime& s : *block) {
            for (int i = 1; i <= 5; ++i) {
                const double p = s.P(i);
                high = p > high ? p : high;
                low = p < low ? p : low;
            }
            *out++ = SamplePtr(block, &s);
        }
        extremes[k] = {high, low};
    });
    for (const auto& [high, low] : extremes) {
        UpdateMax(high);
        UpdateMin(low);
    }

    LoadReport report;
    report.samples = read.result.samples;
    report.complete = read.result.complete;
    report.badLine = read.result.lineNumber;
    if (!opened)
        report.refused = ReadRefusal(FN);
    return report;
}

LoadReport SampleHistory::RELOADLOG(const std::string& FN) {
    LoadReport report = LoadOnce(FN);
    // A load that stopped at a bad line ends there, as does an empty one.
    if (!report.complete || history_.empty())
        return report;

    const minime& newest = *history_.back();
    const GmtMoment now = gmt_.Now();
    const bool ahead =
        newest.XDATE > now.date || (newest.XDATE == now.date && newest.XTIME > now.time);
    if (!ahead)
        return report;

    // Only a bias east of Greenwich moves stamps into the past, and only one that is larger
    // than the lead; otherwise the log is shown as it is rather than shifted again and again.
    const double leadSeconds = (newest.XDATE - now.date) * kSecondsPerDay +
                               std::round((newest.XTIME - now.time) * kSecondsPerDay);
    const double biasSeconds = -static_cast<double>(gmt_.GMTBias()) * 3600.0;
    if (gmt_.GMTBias() >= 0 || !(leadSeconds < biasSeconds)) {
        report.localTime = LoadReport::LocalTime::LeftAhead;
        return report;
    }
    const ConvertResult converted = ConvertLogToGMT(FN, gmt_);
    if (converted.status != ConvertResult::Status::Converted) {
        report.localTime = LoadReport::LocalTime::ConversionFailed;
        return report;
    }
    report = LoadOnce(FN);
    report.localTime = LoadReport::LocalTime::Converted;
    return report;
}
