#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "export/ExportFormats.h"
#include "sample/minime.h"

// How a fetch ended, as the metrics count it.
enum class FetchResult { Reading, NoReading, Error, Timeout };

// The two exposition formats a scraper may ask for.
enum class MetricsFlavor {
    Prometheus,   // text format 0.0.4
    OpenMetrics,  // OpenMetrics 1.0, ending in "# EOF"
};

// What a poller has done, kept for whoever scrapes it: the last valid reading, the fetches by
// result and duration, the logs' waiting and lost lines, the alerts by rule. Fed on the
// poller's thread, read on any; every call takes a short lock and nothing else.
class PollerMetrics {
  public:
    // The upper bounds of the fetch duration's buckets, in seconds: a fetch on loopback takes
    // a millisecond, one that times out 45 s.
    static constexpr std::array<double, 15> kDurationBuckets = {
        0.001, 0.0025, 0.005, 0.01, 0.025, 0.05, 0.1, 0.25, 0.5, 1, 2.5, 5, 10, 20, 45};

    // What a log's appender holds back and has given up, asked when the text is made.
    struct LogLines {
        std::size_t waiting = 0;
        std::size_t lost = 0;
    };
    using LogSource = std::function<LogLines()>;

    PollerMetrics(ContestantNames names, std::string version);

    void FetchDone(FetchResult result, double seconds);
    // A valid reading: its percentages and its moment (the sample's GMT stamp) are the last.
    void Reading(const minime& sample);
    void SetLogSources(LogSource main, LogSource delta);
    // The alert rules in use: from then on kordaxi_alerts_total has a series for each.
    void SetAlertRules(const std::vector<std::string>& rules);
    void AlertFired(const std::string& rule);

    std::string Text(MetricsFlavor flavor) const;

  private:
    const ContestantNames names_;
    const std::string version_;
    mutable std::mutex mutex_;
    std::optional<minime> last_;
    std::array<std::uint64_t, 4> fetches_{};
    std::array<std::uint64_t, kDurationBuckets.size()> buckets_{};  // not cumulative
    std::uint64_t durationCount_ = 0;
    double durationSum_ = 0;
    LogSource mainLog_, deltaLog_;
    bool alerts_ = false;
    std::map<std::string, std::uint64_t> alertCounts_;
};

// The content type of each flavor, for the answer's header.
const char* MetricsContentType(MetricsFlavor flavor);
