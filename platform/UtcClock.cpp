/*
 * Reads the system clock in whole seconds, rounding down even before 1970.
 */
#include "platform/UtcClock.h"

#include <chrono>

std::int64_t SystemUtcClock::Now() const {
    using namespace std::chrono;
    return floor<seconds>(system_clock::now()).time_since_epoch().count();
}
