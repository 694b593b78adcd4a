#pragma once

#include "logs/cGMT.h"
#include "platform/MonotonicClock.h"
#include "platform/ProcessEnvironment.h"
#include "platform/SettingsFileStore.h"
#include "platform/SystemTimeZone.h"
#include "platform/UtcClock.h"
#include "support/Registry.h"

// What the poller takes from the system, windowed or headless: the clocks and the time zone,
// the decimal separator, the settings.
struct PollerPlatform {
    PollerPlatform();
    PollerPlatform(const PollerPlatform&) = delete;
    PollerPlatform& operator=(const PollerPlatform&) = delete;

    const SystemUtcClock utcClock;
    const SystemTimeZone zone;
    const cGMT gmt;
    const char separator;
    SettingsFileStore store;
    const ProcessEnvironment environment;
    Registry registry;
    const SystemMonotonicClock seconds;
};
