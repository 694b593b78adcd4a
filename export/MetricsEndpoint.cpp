/*
 * Ties one PollerMetrics to its inputs and outputs. The feed and the log sources fill it, while
 * the HTTP server and the metrics file each take their text from it. The metrics are declared
 * before the feed and the server, so they are built first and destroyed last.
 */
#include "export/MetricsEndpoint.h"

#include "alerts/Alert.h"
#include "export/ContestantNamesUtf8.h"
#include "logs/FileFunc.h"
#include "logs/ReasonText.h"

namespace {

// The appender is held by reference and asked anew at each call, so it must outlive the metrics.
PollerMetrics::LogSource LinesOf(LogAppender& appender) {
    return [&appender] {
        const LogAppender::State state = appender.CurrentState();
        return PollerMetrics::LogLines{state.queued, state.dropped};
    };
}

}  // namespace

MetricsEndpoint::MetricsEndpoint(Parts parts, HttpLimits limits)
    : metrics_(ContestantNamesUtf8(), KORDAXI_VERSION),
      feed_(parts.cycle, parts.sampler, metrics_),
      limits_(limits) {
    metrics_.SetLogSources(LinesOf(parts.mainLog), LinesOf(parts.deltaLog));
}

bool MetricsEndpoint::Serve(const MetricsAddress& address, QString& error) {
    // The metrics outlive the server, whose thread answers from them.
    server_ = std::make_unique<HttpServer>(
        [this](std::string_view received, std::size_t limit) {
            return AnswerMetricsRequest(received, metrics_, limit);
        },
        limits_);
    if (server_->Listen(address.host, address.port, error))
        return true;
    // Server() is null again after a failed bind.
    server_.reset();
    return false;
}

void MetricsEndpoint::CountAlerts(AlertCenter& center, const AlertRuleSettings& rules) {
    AlertRulesInForce(rules);
    // The feed is the context: the counting ends with this, whatever the center does after.
    QObject::connect(&center, &AlertCenter::Raised, &feed_, [this](const Alert& alert) {
        AlertFired(QString::fromStdString(alert.rule));
    });
}

// The log rule comes along with whichever rule is on: lead alone gives kLeadRule and kLogRule.
// With none on, the metrics are left as they were.
void MetricsEndpoint::AlertRulesInForce(const AlertRuleSettings& rules) {
    if (!rules.AnyOn())
        return;
    std::vector<std::string> names;
    if (rules.lead)
        names.push_back(kLeadRule);
    if (rules.gap)
        names.push_back(kGapRule);
    if (rules.broken > 0)
        names.push_back(kBrokenRule);
    names.push_back(kLogRule);
    metrics_.SetAlertRules(names);
}

void MetricsEndpoint::AlertFired(const QString& rule) {
    metrics_.AlertFired(rule.toStdString());
}

// Nothing is written here; the file first appears when the next fetch has been counted.
void MetricsEndpoint::WriteFileAfterEachFetch(std::string path,
                                              std::function<void(const std::string&)> say) {
    filePath_ = std::move(path);
    say_ = std::move(say);
    feed_.SetAfterFetch([this] { WriteFile(); });
}

void MetricsEndpoint::WriteFile() {
    std::string error;
    const bool ok = ReplaceFileContent(filePath_, metrics_.Text(MetricsFlavor::Prometheus), &error);
    // The reason is compared with the last one, and success counts as an empty reason. Two equal
    // failures followed by two successes give two messages, one failure and one recovery; a first
    // success is silent, and a changed reason is told again.
    const std::string now = ok ? std::string() : error;
    if (now == lastFileError_)
        return;
    lastFileError_ = now;
    if (say_)
        say_(ok ? "файл метрик " + filePath_ + " снова пишется"
                : "файл метрик не пишется: " + ReasonText(error));
}
