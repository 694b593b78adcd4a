#pragma once

// Seconds for measuring elapsed time: a clock that only goes forward, whatever the wall
// clock does at midnight or when it is set. Only differences of two readings mean anything.
class MonotonicClock {
  public:
    virtual ~MonotonicClock() = default;
    virtual double Seconds() const = 0;
};

// The machine's steady clock.
class SystemMonotonicClock final : public MonotonicClock {
  public:
    double Seconds() const override;
};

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
