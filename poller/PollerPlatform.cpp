#include "poller/PollerPlatform.h"

#include "platform/DecimalSeparator.h"
#include "platform/Priority.h"

PollerPlatform::PollerPlatform()
    : gmt(ReadTimeZoneBias(), localClock),
      separator(SystemDecimalSeparator()),
      store(SettingsFileStore::DefaultFolder()),
      registry(store, environment, separator) {
    SystemPriority priority;
    priority.SetThreadPriority(PriorityLevel::BelowNormal);
    priority.SetProcessPriority(PriorityLevel::BelowNormal);
}
