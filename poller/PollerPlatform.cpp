#include "poller/PollerPlatform.h"

#include "platform/DecimalSeparator.h"
#include "platform/Priority.h"

PollerPlatform::PollerPlatform()
    : gmt(zone, utcClock),
      separator(SystemDecimalSeparator()),
      store(SettingsFileStore::DefaultFolder()),
      registry(store, environment, separator) {
    SystemPriority priority;
    priority.SetThreadPriority(PriorityLevel::BelowNormal);
    priority.SetProcessPriority(PriorityLevel::BelowNormal);
}
