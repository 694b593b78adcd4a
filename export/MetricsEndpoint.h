#pragma once

#include <functional>
#include <memory>
#include <string>

#include <QString>

#include "alerts/AlertCenter.h"
#include "export/MetricsFeed.h"
#include "export/MetricsHttp.h"
#include "export/PollerMetrics.h"
#include "logs/LogAppender.h"
#include "serve/HttpServer.h"

// A poller's metrics and the ways out for them: the /metrics endpoint, and a file replaced
// after each fetch for node_exporter's textfile collector. Made after the poller's cycle,
// sampler and appenders, and gone before them.
class MetricsEndpoint {
  public:
    struct Parts {
        FetchCycle& cycle;
        const Sampler& sampler;
        LogAppender& mainLog;
        LogAppender& deltaLog;
    };
    explicit MetricsEndpoint(Parts parts, HttpLimits limits = {});

    // False with error set when the address is taken or cannot be bound.
    bool Serve(const MetricsAddress& address, QString& error);
    // After each fetch the Prometheus text goes to path; a failure, and the recovery after
    // it, are told once to say.
    void WriteFileAfterEachFetch(std::string path, std::function<void(const std::string&)> say);

    // kordaxi_alerts_total: a series for each rule that is on, counting what the center raises.
    void CountAlerts(AlertCenter& center, const AlertRuleSettings& rules);
    // The same for a center that is made anew when the settings change (the window's): the
    // rules now on get their series, and counts already made stay.
    void AlertRulesInForce(const AlertRuleSettings& rules);
    void AlertFired(const QString& rule);

    PollerMetrics& Metrics() { return metrics_; }
    HttpServer* Server() { return server_.get(); }

  private:
    void WriteFile();

    PollerMetrics metrics_;
    MetricsFeed feed_;
    HttpLimits limits_;
    std::unique_ptr<HttpServer> server_;
    std::string filePath_;
    std::function<void(const std::string&)> say_;
    std::string lastFileError_;
};
