#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "logs/LogAppender.h"
#include "logs/LogLine.h"
#include "logs/cGMT.h"
#include "sample/minime.h"

// Turns the text of one fetch into a stamped sample and, for a valid one, hands it on: to the
// chart's history when it differs from the previous sample, and always to the main log.
class Sampler {
  public:
    struct Outcome {
        bool valid = false;
        bool changed = false;    // differed from the previous sample and went to the history
        SamplePtr sample;        // the new previous sample, when valid
        std::string statusText;  // for the status box, when valid
    };

    // isChanges: the chart's door for a sample that differs from the previous one.
    Sampler(const cGMT& gmt, std::function<void(SamplePtr)> isChanges, char decimalSeparator,
            std::string mainLogName = kMainLogName);

    Outcome Take(std::string_view receivedText);

    // Absent until the first valid sample has been compared.
    const SamplePtr& PrevSample() const { return prev_; }

    // The main log's writer: it never waits on the log lock, and keeps what it cannot write.
    LogAppender& MainAppender() { return mainAppender_; }

  private:
    const cGMT& gmt_;
    std::function<void(SamplePtr)> isChanges_;
    char decimalSeparator_;
    std::string mainLogName_;
    SamplePtr prev_;
    LogAppender mainAppender_;
};
