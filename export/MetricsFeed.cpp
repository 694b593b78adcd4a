/*
 * Follows the fetch cycle's signals: the fetching shade starts the clock, and the next other shade
 * ends the fetch as an error, a time-out, a reading or no reading. Done then records the result
 * with its duration and runs the after-fetch hook.
 */
#include "export/MetricsFeed.h"

#include "poller/FetchTexts.h"

MetricsFeed::MetricsFeed(FetchCycle& cycle, const Sampler& sampler, std::function<double()> seconds,
                         PollerMetrics& metrics, QObject* parent)
    : QObject(parent), sampler_(sampler), seconds_(std::move(seconds)), metrics_(metrics) {
    // A sample that is there already must not count as the first fetch's reading.
    seen_ = sampler_.PrevSample();
    connect(&cycle, &FetchCycle::Label1Shade, this, &MetricsFeed::OnShade);
    connect(&cycle, &FetchCycle::Label1Caption, this, [this](const QString& caption) {
        if (fetching_ && caption == QLatin1String(kTimeOutText.data(),
                                                  static_cast<qsizetype>(kTimeOutText.size())))
            timedOut_ = true;
    });
}

void MetricsFeed::OnShade(FetchCycle::Shade shade) {
    if (shade == FetchCycle::Shade::Fetching) {
        fetching_ = true;
        timedOut_ = false;
        started_ = seconds_();
        return;
    }
    // A shade outside a fetch, such as a second normal one, ends nothing.
    if (!fetching_)
        return;
    if (shade == FetchCycle::Shade::Error) {
        Done(FetchResult::Error);
        return;
    }
    if (timedOut_) {
        Done(FetchResult::Timeout);
        return;
    }
    // The sampler keeps a new sample for every valid reading.
    const SamplePtr& sample = sampler_.PrevSample();
    // Pointers are compared, so a new sample with equal values still counts as a reading.
    if (sample && sample != seen_) {
        seen_ = sample;
        metrics_.Reading(*sample);
        Done(FetchResult::Reading);
    } else {
        Done(FetchResult::NoReading);
    }
}

void MetricsFeed::Done(FetchResult result) {
    fetching_ = false;
    metrics_.FetchDone(result, seconds_() - started_);
    if (afterFetch_)
        afterFetch_();
}
