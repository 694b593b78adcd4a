#pragma once

#include <cstddef>
#include <deque>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "logs/LogAppender.h"
#include "logs/LogLine.h"
#include "logs/cGMT.h"
#include "sample/SampleSeries.h"
#include "sample/minime.h"

// What a load found, for a window that wants to tell its user.
struct LoadReport {
    enum class LocalTime {
        NotAhead,          // the newest sample is not after the GMT clock: loaded as it is
        Converted,         // it was, by less than the offset east of Greenwich: the file was
                           // converted to GMT once and loaded again
        LeftAhead,         // it is, but a conversion could not bring it into the past: left
        ConversionFailed,  // the conversion found an unreadable line; the file is untouched
    };
    std::size_t samples = 0;
    bool complete = true;     // false: the load ended at an unreadable data line
    std::size_t badLine = 0;  // that line, counting the file's first line as 1
    LocalTime localTime = LocalTime::NotAhead;
    // Not empty: something is in the log's place that cannot be read (a FIFO, a device, no
    // access); the history is empty and this says why. A missing log is no failure.
    std::string refused;
};

// The chart's data: the samples it draws in order of arrival, the running largest and smallest
// percentage that set its scale, the delta-log writer and the loader.
class SampleHistory {
  public:
    SampleHistory(const cGMT& gmt, char decimalSeparator, std::string deltaLogName = kDeltaLogName);
    ~SampleHistory();

    const SampleSeries& History() const { return history_; }
    double Max() const { return max_; }
    const std::string& DeltaLogName() const { return deltaLogName_; }
    double Min() const { return min_; }

    // Called after IsChanges has taken a sample: the owner redraws if it is visible.
    void SetChangedHandler(std::function<void()> handler) { changed_ = std::move(handler); }

    // A sample that differs from the one before: a copy into the history, and a line into the
    // delta log that carries the moment it arrived. The line never waits on the log lock; one
    // that cannot be written now waits in memory (see LogAppender).
    void IsChanges(SamplePtr miniin);

    // The delta log's writer: its state for the window, its end for the program's.
    LogAppender& DeltaAppender() { return deltaAppender_; }

    // Replaces the history by the samples of a log. Max and Min keep what they saw before.
    // A log whose newest sample lies ahead of the GMT clock by less than the zone's offset east
    // of Greenwich at that local time was written in local time: it is converted once and
    // loaded again.
    LoadReport RELOADLOG(const std::string& FN);

    // The same load on a worker thread, so the window need not wait for it. Until it is
    // completed the history is empty; a sample given to IsChanges meanwhile waits, in
    // order, with its delta-log line (stamped on arrival, written after the load, so a
    // conversion to GMT never shifts it and the load never reads it twice), and joins the
    // history after the loaded samples, exactly as if the load had been instant. done is
    // called on the worker when the samples are read; the owner then calls CompleteLoad on
    // its own thread. onWorker, when given, runs on the worker before the load.
    void StartLoad(const std::string& FN, std::function<void()> done,
                   std::function<void()> onWorker = {});
    bool Loading() const { return loading_; }
    // Waits for the worker, then puts the loaded samples in, then what waited: each sample
    // into the history and its line into the delta log, each step in its place between them.
    // Nothing when no load runs.
    LoadReport CompleteLoad();
    // Runs step now, or, while a load runs, once the samples given before it are in.
    void WhenLoaded(std::function<void()> step);

  private:
    // What one load read, apart from the history it goes into.
    struct Loaded {
        SampleSeries samples;
        double highest = 0;
        double lowest = 0;
        LoadReport report;
    };
    // What came during a background load: a sample with its line, or a step of the owner's.
    struct Waiting {
        minime sample;
        std::string line;
        std::function<void()> step;
    };

    void UpdateMax(double value);
    void UpdateMin(double value);
    void Feed(const minime& sample);
    void Take(const minime& sample, std::string line);
    // The whole load, conversion included, touching nothing of the history; safe on a worker.
    Loaded Load(const std::string& FN) const;
    // One pass of reading FN.
    void LoadOnce(const std::string& FN, Loaded& into) const;
    void Apply(Loaded&& loaded);

    const cGMT& gmt_;
    char decimalSeparator_;
    std::string deltaLogName_;
    double max_ = 0;
    double min_ = 0;
    unsigned threads_;
    SampleSeries history_;
    std::function<void()> changed_;
    LogAppender deltaAppender_;
    bool loading_ = false;
    bool completing_ = false;
    std::deque<Waiting> waiting_;
    Loaded loaded_;  // written by the worker, read once it is joined
    std::thread loader_;
};
