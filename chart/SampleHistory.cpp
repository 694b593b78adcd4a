#include "chart/SampleHistory.h"

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "logs/ConvertLogToGMT.h"
#include "logs/DateText.h"
#include "logs/FileFunc.h"
#include "logs/LogFileReader.h"
#include "logs/LogLock.h"
#include "logs/ParallelFor.h"

SampleHistory::SampleHistory(const cGMT& gmt, char decimalSeparator, std::string deltaLogName)
    : gmt_(gmt),
      decimalSeparator_(decimalSeparator),
      deltaLogName_(std::move(deltaLogName)),
      threads_(WorkerThreads()),
      deltaAppender_(deltaLogName_) {}

SampleHistory::~SampleHistory() {
    // The samples that wait still go to the log; the owner's steps and redraws are gone.
    changed_ = {};
    std::erase_if(waiting_, [](const Waiting& w) { return static_cast<bool>(w.step); });
    CompleteLoad();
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

void SampleHistory::Take(const minime& sample, std::string line) {
    history_.push_back(sample);
    Feed(sample);
    deltaAppender_.Append(std::move(line));
    if (changed_)
        changed_();
}

void SampleHistory::IsChanges(SamplePtr miniin) {
    if (!miniin)
        return;
    std::string line = DeltaLogLine(gmt_.GetCurGMTDateTimeString(), *miniin, decimalSeparator_);
    if (loading_) {
        waiting_.push_back({*miniin, std::move(line), {}});
        return;
    }
    Take(*miniin, std::move(line));
}

void SampleHistory::WhenLoaded(std::function<void()> step) {
    if (!step)
        return;
    if (loading_)
        waiting_.push_back({minime{}, {}, std::move(step)});
    else
        step();
}

void SampleHistory::LoadOnce(const std::string& FN, Loaded& into) const {
    LogSeries read;
    bool opened = false;
    {
        // A line being appended right now is either wholly in or wholly out.
        LogLock lock(FN, LogLock::Mode::Shared);
        opened = ReadLogFileSeries(FN, threads_, read);
    }
    into.samples = std::move(read.samples);
    // Max and Min see every pass, as they would see every load.
    into.highest = std::max(into.highest, read.highest);
    into.lowest = std::min(into.lowest, read.lowest);

    LoadReport& report = into.report;
    report = {};
    report.samples = read.result.samples;
    report.complete = read.result.complete;
    report.badLine = read.result.lineNumber;
    if (!opened)
        report.refused = ReadRefusal(FN);
}

SampleHistory::Loaded SampleHistory::Load(const std::string& FN) const {
    Loaded loaded;
    loaded.highest = -HUGE_VAL;
    loaded.lowest = HUGE_VAL;
    LoadOnce(FN, loaded);
    const SampleSeries& samples = loaded.samples;
    // A load that stopped at a bad line ends there, as does an empty one.
    if (!loaded.report.complete || samples.empty())
        return loaded;

    const minime& newest = samples.back();
    const GmtMoment now = gmt_.Now();
    const bool ahead =
        newest.XDATE > now.date || (newest.XDATE == now.date && newest.XTIME > now.time);
    if (!ahead)
        return loaded;

    // Only an offset east of Greenwich moves stamps into the past, and only one that is larger
    // than the lead; otherwise the log is shown as it is rather than shifted again and again.
    const double leadSeconds = (newest.XDATE - now.date) * kSecondsPerDay +
                               std::round((newest.XTIME - now.time) * kSecondsPerDay);
    const double offsetSeconds = gmt_.OffsetOfLocal(newest.XDATE, newest.XTIME);
    if (offsetSeconds <= 0 || !(leadSeconds < offsetSeconds)) {
        loaded.report.localTime = LoadReport::LocalTime::LeftAhead;
        return loaded;
    }
    const ConvertResult converted = ConvertLogToGMT(FN, gmt_);
    if (converted.status != ConvertResult::Status::Converted) {
        loaded.report.localTime = LoadReport::LocalTime::ConversionFailed;
        return loaded;
    }
    LoadOnce(FN, loaded);
    loaded.report.localTime = LoadReport::LocalTime::Converted;
    return loaded;
}

void SampleHistory::Apply(Loaded&& loaded) {
    history_ = std::move(loaded.samples);
    UpdateMax(loaded.highest);
    UpdateMin(loaded.lowest);
}

LoadReport SampleHistory::RELOADLOG(const std::string& FN) {
    CompleteLoad();
    history_.clear();
    Loaded loaded = Load(FN);
    const LoadReport report = loaded.report;
    Apply(std::move(loaded));
    return report;
}

void SampleHistory::StartLoad(const std::string& FN, std::function<void()> done,
                              std::function<void()> onWorker) {
    CompleteLoad();
    history_.clear();
    loading_ = true;
    loader_ = std::thread([this, FN, done = std::move(done), onWorker = std::move(onWorker)] {
        if (onWorker)
            onWorker();
        loaded_ = Load(FN);
        if (done)
            done();
    });
}

LoadReport SampleHistory::CompleteLoad() {
    if (!loading_ || completing_)
        return {};
    completing_ = true;
    loader_.join();
    const LoadReport report = loaded_.report;
    Apply(std::move(loaded_));
    loaded_ = {};
    // Still loading while what waited goes in: anything a step brings queues behind it.
    while (!waiting_.empty()) {
        Waiting next = std::move(waiting_.front());
        waiting_.pop_front();
        if (next.step)
            next.step();
        else
            Take(next.sample, std::move(next.line));
    }
    loading_ = false;
    completing_ = false;
    return report;
}
