#include "chart/SampleHistory.h"

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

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

SampleHistory::~SampleHistory() = default;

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
    history_.push_back(*miniin);
    Feed(*miniin);
    deltaAppender_.Append(DeltaLogLine(gmt_.GetCurGMTDateTimeString(), *miniin, decimalSeparator_));
    if (changed_)
        changed_();
}

LoadReport SampleHistory::LoadOnce(const std::string& FN) {
    history_.clear();
    LogSeries read;
    bool opened = false;
    {
        // A line being appended right now is either wholly in or wholly out.
        LogLock lock(FN, LogLock::Mode::Shared);
        opened = ReadLogFileSeries(FN, threads_, read);
    }
    history_ = std::move(read.samples);

    UpdateMax(read.highest);
    UpdateMin(read.lowest);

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

    const minime& newest = history_.back();
    const GmtMoment now = gmt_.Now();
    const bool ahead =
        newest.XDATE > now.date || (newest.XDATE == now.date && newest.XTIME > now.time);
    if (!ahead)
        return report;

    // Only an offset east of Greenwich moves stamps into the past, and only one that is larger
    // than the lead; otherwise the log is shown as it is rather than shifted again and again.
    const double leadSeconds = (newest.XDATE - now.date) * kSecondsPerDay +
                               std::round((newest.XTIME - now.time) * kSecondsPerDay);
    const double offsetSeconds = gmt_.OffsetOfLocal(newest.XDATE, newest.XTIME);
    if (offsetSeconds <= 0 || !(leadSeconds < offsetSeconds)) {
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
