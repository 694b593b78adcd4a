/*
 * Turns readings, failed fetches and log states into alerts, told on a change and not on each
 * repeat. Every rule keeps its own small state: the leader last told and a candidate, an armed
 * flag for the gap, a count of failures with a broken flag, and the set of failing logs. Make
 * fills an alert from the latest reading, and Raise hands it to the sink within the same call.
 */
#include "alerts/AlertRules.h"

#include <algorithm>
#include <cmath>

#include "alerts/AlertTexts.h"

AlertRules::AlertRules(AlertRuleSettings settings, char decimalSeparator, Sink sink)
    : settings_(settings), separator_(decimalSeparator), sink_(std::move(sink)) {
    settings_.hold = std::max(settings_.hold, 1);
}

Alert AlertRules::Make(const char* rule, std::string title, std::string text, double date,
                       double time) const {
    Alert alert;
    alert.rule = rule;
    alert.title = std::move(title);
    alert.text = std::move(text);
    alert.date = date;
    alert.time = time;
    // Reading stores last_ before any rule runs, so its alerts carry the new reading, while a
    // broken alert carries the last one before the failures. 150 hundredths become a gap of 1.5.
    if (last_) {
        alert.reading = last_;
        alert.leader = LeaderOf(*last_);
        alert.gap = static_cast<double>(TopTwoOf(*last_).gapHundredths) / 100;
    }
    return alert;
}

void AlertRules::Raise(Alert alert) {
    if (sink_)
        sink_(alert);
}

void AlertRules::Reading(const minime& reading) {
    last_ = reading;
    const double date = reading.XDATE, time = reading.XTIME;

    // One valid reading ends the run of failures, even a run too short to have been told.
    failedFetches_ = 0;
    if (broken_) {
        broken_ = false;
        Alert back = Make(kBrokenRule, BackTitle(), BackText(reading, separator_), date, time);
        back.over = true;
        Raise(std::move(back));
    }

    if (settings_.lead) {
        const int now = LeaderOf(reading);
        if (leader_ == 0) {
            leader_ = now;  // the first leader after start is no change
        } else if (now == 0 || now == leader_) {
            candidate_ = 0;  // a tie or the old leader ends a new leader's run
            candidateReadings_ = 0;
        } else {
            if (now != candidate_) {
                candidate_ = now;
                candidateReadings_ = 0;
            }
            // With hold 2 and leader 1, readings led by 3, 3 tell on the second; 3, tie, 3 tell
            // nothing, as the tie cleared the run.
            if (++candidateReadings_ >= settings_.hold) {
                leader_ = now;
                candidate_ = 0;
                candidateReadings_ = 0;
                Raise(Make(kLeadRule, LeadTitle(), LeadText(reading, separator_), date, time));
            }
        }
    }

    if (settings_.gap) {
        // In hundredths, as the page shows them, so 0.5 is 0.5 and not a hair above.
        const long long gap = TopTwoOf(reading).gapHundredths;
        const double line = *settings_.gap * 100;
        // For a gap of 1.5 the line is 150: a gap of 150 tells once, and the rule stays silent
        // until a gap of 201 arms it again. The half point between keeps a gap that wavers about
        // the line from telling each time; 1e-6 absorbs the rounding of the product.
        if (gapArmed_ && static_cast<double>(gap) <= line + 1e-6) {
            gapArmed_ = false;
            Raise(Make(kGapRule, GapTitle(), GapText(reading, separator_), date, time));
        } else if (!gapArmed_ && static_cast<double>(gap) > line + 50 + 1e-6) {
            gapArmed_ = true;
        }
    }
}

void AlertRules::FetchFailed(std::string_view cause, double date, double time) {
    if (settings_.broken <= 0)
        return;
    // Only the run's first failure sets the time, which BrokenText gives as the start of the
    // silence.
    if (failedFetches_++ == 0) {
        failedSinceTime_ = time;
    }
    if (!broken_ && failedFetches_ >= settings_.broken) {
        broken_ = true;
        Alert alert = Make(kBrokenRule, BrokenTitle(),
                           BrokenText(failedFetches_, failedSinceTime_, cause), date, time);
        alert.critical = true;
        Raise(std::move(alert));
    }
}

void AlertRules::LogState(std::string_view logName, bool failing, std::string_view reason,
                          double date, double time) {
    if (!settings_.AnyOn())
        return;
    // The set silences repeats, and a recovery is told only for a log whose trouble was told.
    const auto it = failingLogs_.find(logName);
    if (failing && it == failingLogs_.end()) {
        failingLogs_.emplace(logName);
        Raise(Make(kLogRule, LogTroubleTitle(), LogTroubleText(logName, reason), date, time));
    } else if (!failing && it != failingLogs_.end()) {
        failingLogs_.erase(it);
        Alert alert = Make(kLogRule, LogBackTitle(), LogBackText(logName), date, time);
        alert.over = true;
        Raise(std::move(alert));
    }
}
