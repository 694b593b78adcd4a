/*
 * Reads the steady clock as seconds in a double, fractions included.
 */
#include "platform/MonotonicClock.h"

#include <chrono>

double SystemMonotonicClock::Seconds() const {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}
