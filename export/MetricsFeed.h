#pragma once

#include <functional>

#include <QObject>
#include <QString>

#include "export/PollerMetrics.h"
#include "poller/FetchCycle.h"
#include "poller/Sampler.h"

// Feeds the metrics from what the fetch cycle tells the window: a fetch starts with the
// fetching shade and ends with the normal shade (the time-out's caption before it, or a new
// valid sample in the sampler) or with the error shade.
class MetricsFeed : public QObject {
    Q_OBJECT
  public:
    MetricsFeed(FetchCycle& cycle, const Sampler& sampler, std::function<double()> seconds,
                PollerMetrics& metrics, QObject* parent = nullptr);

    // Called after each fetch has been counted.
    void SetAfterFetch(std::function<void()> afterFetch) { afterFetch_ = std::move(afterFetch); }

  private:
    void OnShade(FetchCycle::Shade shade);
    void Done(FetchResult result);

    const Sampler& sampler_;
    std::function<double()> seconds_;
    PollerMetrics& metrics_;
    std::function<void()> afterFetch_;
    bool fetching_ = false;
    bool timedOut_ = false;
    double started_ = 0;
    SamplePtr seen_;
};
