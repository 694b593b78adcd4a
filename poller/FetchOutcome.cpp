#include "poller/FetchOutcome.h"

#include "poller/FetchTexts.h"
#include "poller/PageParser.h"

FetchCause TimeOutCause() {
    return {FetchCause::Kind::TimeOut, 0, std::string(kTimeOutText)};
}

std::string EndingCaption(FetchEnding ending, const FetchCause& cause, double seconds,
                          std::size_t characters, char decimalSeparator) {
    switch (ending) {
        case FetchEnding::Parsed:
            return DurationText(seconds, characters, decimalSeparator);
        case FetchEnding::TimedOut:
            return std::string(kTimeOutText);
        case FetchEnding::Error:
            break;
    }
    return ErrorText(cause.text);
}
