#pragma once

#include <functional>

#include <QObject>

#include "export/PollerMetrics.h"
#include "poller/FetchCycle.h"
#include "poller/Sampler.h"

// Feeds the metrics from how each fetch ended: a parsed text is a reading when the sampler
// kept a new valid sample for it.
class MetricsFeed : public QObject {
    Q_OBJECT
  public:
    MetricsFeed(FetchCycle& cycle, const Sampler& sampler, PollerMetrics& metrics,
                QObject* parent = nullptr);

    // Called after each fetch has been counted.
    void SetAfterFetch(std::function<void()> afterFetch) { afterFetch_ = std::move(afterFetch); }

  private:
    void OnFetchEnded(FetchCycle::Ending ending, double seconds);

    const Sampler& sampler_;
    PollerMetrics& metrics_;
    std::function<void()> afterFetch_;
    SamplePtr seen_;
};
