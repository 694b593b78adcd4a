#pragma once

#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "alerts/Alert.h"
#include "sample/minime.h"

// Which rules are on; everything is off by default.
struct AlertRuleSettings {
    bool lead = false;
    int hold = 2;               // valid readings in a row a new leader needs, at least 1
    std::optional<double> gap;  // percentage points; none is off
    int broken = 0;             // fetches in a row without a valid reading; 0 is off

    // Log trouble is told whenever any rule is on: whoever asked for alerts wants to know
    // that the log they read no longer grows.
    bool AnyOn() const { return lead || gap.has_value() || broken > 0; }
};

// The rules over what the poller sees, fetch by fetch: each valid reading in order, each fetch
// that ended without one, each change of a log's appends. What they find goes to the sink, and
// then to every listener, in order, on the caller's thread.
class AlertRules {
  public:
    using Sink = std::function<void(const Alert&)>;

    AlertRules(AlertRuleSettings settings, char decimalSeparator, Sink sink = {});

    const AlertRuleSettings& Settings() const { return settings_; }

    // A valid reading, stamped in GMT.
    void Reading(const minime& reading);
    // A fetch that ended without a valid reading: the socket's error text, "Time out", or the
    // page holding no standings. date and time: when, GMT.
    void FetchFailed(std::string_view cause, double date, double time);
    // A log's appends began to fail (failing) or work again.
    void LogState(std::string_view logName, bool failing, std::string_view reason, double date,
                  double time);

  private:
    void Raise(Alert alert);
    Alert Make(const char* rule, std::string title, std::string text, double date,
               double time) const;

    AlertRuleSettings settings_;
    char separator_;
    Sink sink_;

    std::optional<minime> last_;
    // The lead: who leads as last told (0 before the first leader), who would take over, and
    // for how many readings in a row he has led.
    int leader_ = 0;
    int candidate_ = 0;
    int candidateReadings_ = 0;
    bool gapArmed_ = true;
    int failedFetches_ = 0;
    double failedSinceTime_ = 0;
    bool broken_ = false;
    std::set<std::string, std::less<>> failingLogs_;
};
