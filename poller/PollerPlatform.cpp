#include "poller/PollerPlatform.h"

#include "platform/DecimalSeparator.h"

PollerPlatform::PollerPlatform()
    : gmt(ReadTimeZoneBias(), localClock),
      separator(SystemDecimalSeparator()),
      store(SettingsFileStore::DefaultFolder()),
      registry(store, environment, separator) {}
