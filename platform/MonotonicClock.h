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
