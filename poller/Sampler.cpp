/*
 * Turns a received page into a time-stamped sample, compares it with the previous valid one and
 * logs it. A changed sample goes to the callback before the main log gets its line.
 */
#include "poller/Sampler.h"

#include <memory>

#include "chart/StatusText.h"
#include "poller/PageParser.h"
#include "sample/ContestantName.h"

Sampler::Sampler(const cGMT& gmt, std::function<void(SamplePtr)> isChanges, char decimalSeparator,
                 std::string mainLogName)
    : gmt_(gmt),
      isChanges_(std::move(isChanges)),
      decimalSeparator_(decimalSeparator),
      mainLogName_(std::move(mainLogName)),
      mainAppender_(mainLogName_) {}

Sampler::Outcome Sampler::Take(std::string_view receivedText) {
    Outcome outcome;
    const std::string text(receivedText);

    auto sample = std::make_shared<minime>();
    sample->XDATE = gmt_.GMTDate();
    sample->XTIME = gmt_.GMTTime();
    for (int i = 1; i <= kContestantCount; ++i)
        sample->SetP(i, GetPercent(text, ContestantName(i)));

    const std::string line = FormattedLine(*sample, decimalSeparator_);
    // Returning here leaves prev_ and the log untouched, so the next valid sample is compared with
    // the last valid one.
    if (!IsValidFormattedLine(line))
        return outcome;

    SamplePtr taken = std::move(sample);
    // The first valid sample has nothing before it and is compared with a default-constructed one.
    if (!prev_)
        prev_ = std::make_shared<const minime>();
    if (taken->IsDX(*prev_)) {
        if (isChanges_)
            isChanges_(taken);
        outcome.changed = true;
    }
    prev_ = taken;

    outcome.valid = true;
    outcome.sample = taken;
    outcome.statusText = StatusText(*taken, decimalSeparator_);
    mainAppender_.Append(MainLogLine(gmt_.GetCurGMTDateTimeString(), line));
    return outcome;
}
