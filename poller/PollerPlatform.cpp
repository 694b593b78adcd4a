/*
 * Builds the members in the header's order, so gmt and registry receive finished parts.
 */
#include "poller/PollerPlatform.h"

#include "platform/DecimalSeparator.h"

PollerPlatform::PollerPlatform()
    : gmt(zone, utcClock),
      separator(SystemDecimalSeparator()),
      store(SettingsFileStore::DefaultFolder()),
      registry(store, environment, separator) {}
