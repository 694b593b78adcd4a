/*
 * Time stands still here between calls to Set and Advance, so a test decides exactly how many
 * seconds have passed.
 */
#pragma once

#include "platform/MonotonicClock.h"

// A clock a test moves by hand.
class ManualMonotonicClock final : public MonotonicClock {
  public:
    explicit ManualMonotonicClock(double seconds = 0) : seconds_(seconds) {}
    double Seconds() const override { return seconds_; }
    void Set(double seconds) { seconds_ = seconds; }
    void Advance(double seconds) { seconds_ += seconds; }

  private:
    double seconds_;
};
