/*
 * Sorts each ended fetch into a result and passes it to the metrics, using the sampler's latest
 * sample to tell a reading from a text that gave none.
 */
#include "export/MetricsFeed.h"

MetricsFeed::MetricsFeed(FetchCycle& cycle, const Sampler& sampler, PollerMetrics& metrics,
                         QObject* parent)
    : QObject(parent), sampler_(sampler), metrics_(metrics) {
    // A sample kept before this object existed must not count as a reading of the next fetch.
    seen_ = sampler_.PrevSample();
    connect(&cycle, &FetchCycle::FetchEnded, this, &MetricsFeed::OnFetchEnded);
}

void MetricsFeed::OnFetchEnded(FetchCycle::Ending ending, double seconds) {
    FetchResult result = FetchResult::NoReading;
    switch (ending) {
        case FetchCycle::Ending::Error:
            result = FetchResult::Error;
            break;
        case FetchCycle::Ending::TimedOut:
            result = FetchResult::Timeout;
            break;
        case FetchCycle::Ending::Parsed:
            // The sampler keeps a new sample for every valid reading.
            if (const SamplePtr& sample = sampler_.PrevSample(); sample && sample != seen_) {
                seen_ = sample;
                metrics_.Reading(*sample);
                result = FetchResult::Reading;
            }
            break;
    }
    // The reading and the count go in before the hook runs, so a file it writes already includes
    // this fetch.
    metrics_.FetchDone(result, seconds);
    if (afterFetch_)
        afterFetch_();
}
