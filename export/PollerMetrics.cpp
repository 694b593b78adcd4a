/*
 * Collects a poller's figures behind one mutex and renders them as scrape text on request. The
 * feeding methods only change counters or replace stored values, and formatting is left to Text.
 * Text locks twice: first to copy the log sources, then, once those have been called unlocked, to
 * write the families from one consistent state. The helpers append to the caller's string, so the
 * order of the calls is the order of the output.
 */
#include "export/PollerMetrics.h"

#include <charconv>
#include <cmath>

namespace {

// Infinities and NaN are spelled by hand because to_chars would write "inf" and "nan". For the
// rest it gives the shortest text that reads back as the same double, at most 24 characters, so
// the buffer suffices.
void AppendNumber(std::string& out, double v) {
    if (std::isinf(v)) {
        out += v > 0 ? "+Inf" : "-Inf";
        return;
    }
    if (std::isnan(v)) {
        out += "NaN";
        return;
    }
    char buf[32];
    const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
    out.append(buf, ec == std::errc() ? end : buf);
}

// The largest 64-bit count has 20 digits, so it fits the buffer.
void AppendCount(std::string& out, std::uint64_t v) {
    char buf[24];
    const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
    out.append(buf, ec == std::errc() ? end : buf);
}

// A bucket bound as OpenMetrics wants it, which the older format reads as well: "1.0", "0.25".
void AppendBound(std::string& out, double v) {
    // The search starts where this number begins, as a dot earlier in the output would otherwise
    // count. 20 becomes "20.0", while 0.25 stays as it is.
    const std::size_t start = out.size();
    AppendNumber(out, v);
    if (out.find_first_of(".e", start) == std::string::npos)
        out += ".0";
}

// "# HELP" and "# TYPE" of a family. Counters are named without "_total" in OpenMetrics and
// with it in the older format; the samples always end in "_total".
void Family(std::string& out, MetricsFlavor flavor, const std::string& name, const char* type,
            const char* help) {
    std::string family = name;
    if (flavor == MetricsFlavor::OpenMetrics && family.ends_with("_total"))
        family.resize(family.size() - 6);
    // Cuts five characters unchecked, so a family of type "info" must have a name ending in
    // "_info".
    if (flavor == MetricsFlavor::OpenMetrics && std::string_view(type) == "info")
        family.resize(family.size() - 5);  // "_info"
    out += "# HELP " + family + " " + help + "\n";
    out += "# TYPE " + family + " ";
    out += flavor == MetricsFlavor::Prometheus && std::string_view(type) == "info" ? "gauge" : type;
    out += "\n";
}

// Leaves the line open after the space: the caller adds the value and the newline. No quotes are
// written here, so AppendLabelValue has to supply them.
void Labelled(std::string& out, const char* name, const char* label, std::string_view value) {
    out += name;
    out += '{';
    out += label;
    out += '=';
    AppendLabelValue(out, value);
    out += "} ";
}

// Indexed by the number of a FetchResult, as fetches_ is: the order must follow the enum, and a
// new result needs an entry here and a larger fetches_.
constexpr const char* kResults[] = {"reading", "no_reading", "error", "timeout"};

}  // namespace

PollerMetrics::PollerMetrics(ContestantNames names, std::string version)
    : names_(std::move(names)), version_(std::move(version)) {}

void PollerMetrics::FetchDone(FetchResult result, double seconds) {
    const std::lock_guard lock(mutex_);
    ++fetches_[static_cast<std::size_t>(result)];
    // Written as a negation so that NaN is caught along with negatives; one NaN would spoil the
    // sum for good.
    if (!(seconds >= 0))
        seconds = 0;
    ++durationCount_;
    durationSum_ += seconds;
    // Only the first bucket that fits is raised: 0.3 s counts under 0.5 alone. A fetch over 45 s
    // enters no bucket and shows only in durationCount_.
    for (std::size_t i = 0; i < kDurationBuckets.size(); ++i) {
        if (seconds <= kDurationBuckets[i]) {
            ++buckets_[i];
            break;
        }
    }
}

void PollerMetrics::Reading(const minime& sample) {
    const std::lock_guard lock(mutex_);
    last_ = sample;
}

// The sources are later called on the thread that runs Text, from copies. One replaced here may
// therefore still be running, and what it refers to must outlive that call.
void PollerMetrics::SetLogSources(LogSource main, LogSource delta) {
    const std::lock_guard lock(mutex_);
    mainLog_ = std::move(main);
    deltaLog_ = std::move(delta);
}

void PollerMetrics::SetAlertRules(const std::vector<std::string>& rules) {
    const std::lock_guard lock(mutex_);
    // Set even for an empty list, so the family's header then appears without series. A rule
    // already counted keeps its count.
    alerts_ = true;
    for (const std::string& rule : rules)
        alertCounts_.try_emplace(rule, 0);
}

void PollerMetrics::AlertFired(const std::string& rule) {
    const std::lock_guard lock(mutex_);
    alerts_ = true;
    ++alertCounts_[rule];
}

std::string PollerMetrics::Text(MetricsFlavor flavor) const {
    // The appenders are asked before the lock is taken: they have locks of their own.
    LogSource mainSource, deltaSource;
    {
        const std::lock_guard lock(mutex_);
        mainSource = mainLog_;
        deltaSource = deltaLog_;
    }
    // A source that was not set reports zero lines.
    const LogLines mainLines = mainSource ? mainSource() : LogLines{};
    const LogLines deltaLines = deltaSource ? deltaSource() : LogLines{};

    // Held to the end, so that buckets, sum and count belong to the same fetches.
    const std::lock_guard lock(mutex_);
    std::string out;
    out.reserve(4096);
    Family(out, flavor, "kordaxi_percent", "gauge",
           "The share of the votes of a contestant at the last valid reading, in percent.");
    if (last_) {
        for (int i = 1; i <= 5; ++i) {
            Labelled(out, "kordaxi_percent", "contestant", names_[static_cast<std::size_t>(i - 1)]);
            AppendPercent(out, last_->P(i));
            out += '\n';
        }
    }
    Family(out, flavor, "kordaxi_last_reading_timestamp_seconds", "gauge",
           "When the last valid reading was taken, in seconds since 1970 UTC.");
    if (last_) {
        out += "kordaxi_last_reading_timestamp_seconds ";
        // A time before 1970 is raised to 0, since the unsigned cast would turn it into a huge
        // number.
        AppendCount(out,
                    static_cast<std::uint64_t>(std::max<std::int64_t>(0, UnixSeconds(*last_))));
        out += '\n';
    }
    Family(out, flavor, "kordaxi_fetches_total", "counter",
           "Fetches of the standings page, by how they ended.");
    for (std::size_t r = 0; r < fetches_.size(); ++r) {
        Labelled(out, "kordaxi_fetches_total", "result", kResults[r]);
        AppendCount(out, fetches_[r]);
        out += '\n';
    }
    Family(out, flavor, "kordaxi_fetch_duration_seconds", "histogram",
           "How long a fetch of the standings page took, in seconds.");
    // The format wants each bucket to include the smaller ones. Fetches of 0.3 s and 60 s give 0
    // up to 0.25, 1 from 0.5 to 45, and 2 at +Inf.
    std::uint64_t cumulative = 0;
    for (std::size_t i = 0; i < kDurationBuckets.size(); ++i) {
        cumulative += buckets_[i];
        out += "kordaxi_fetch_duration_seconds_bucket{le=\"";
        AppendBound(out, kDurationBuckets[i]);
        out += "\"} ";
        AppendCount(out, cumulative);
        out += '\n';
    }
    out += "kordaxi_fetch_duration_seconds_bucket{le=\"+Inf\"} ";
    AppendCount(out, durationCount_);
    out += "\nkordaxi_fetch_duration_seconds_sum ";
    AppendNumber(out, durationSum_);
    out += "\nkordaxi_fetch_duration_seconds_count ";
    AppendCount(out, durationCount_);
    out += '\n';
    Family(out, flavor, "kordaxi_log_waiting_lines", "gauge",
           "Lines held in memory that are not yet in the log.");
    for (const auto& [log, lines] :
         {std::pair{"main", mainLines}, std::pair{"delta", deltaLines}}) {
        Labelled(out, "kordaxi_log_waiting_lines", "log", log);
        AppendCount(out, lines.waiting);
        out += '\n';
    }
    Family(out, flavor, "kordaxi_log_lost_lines_total", "counter",
           "Lines given up since the start: they never reached the log.");
    for (const auto& [log, lines] :
         {std::pair{"main", mainLines}, std::pair{"delta", deltaLines}}) {
        Labelled(out, "kordaxi_log_lost_lines_total", "log", log);
        AppendCount(out, lines.lost);
        out += '\n';
    }
    if (alerts_) {
        Family(out, flavor, "kordaxi_alerts_total", "counter", "Alerts raised, by rule.");
        for (const auto& [rule, count] : alertCounts_) {
            Labelled(out, "kordaxi_alerts_total", "rule", rule);
            AppendCount(out, count);
            out += '\n';
        }
    }
    Family(out, flavor, "kordaxi_build_info", "info", "The poller's version.");
    Labelled(out, "kordaxi_build_info", "version", version_);
    out += "1\n";
    // The end mark must be the last line, so new families go above it.
    if (flavor == MetricsFlavor::OpenMetrics)
        out += "# EOF\n";
    return out;
}

// The flavor must be the one given to Text, or the header would announce the other format.
const char* MetricsContentType(MetricsFlavor flavor) {
    return flavor == MetricsFlavor::OpenMetrics
               ? "application/openmetrics-text; version=1.0.0; charset=utf-8"
               : "text/plain; version=0.0.4; charset=utf-8";
}
