#pragma once

#include <string>

#include "support/Registry.h"

// Where the poller keeps its settings, under HKEY_CURRENT_USER.
inline constexpr char kPollerSettingsKey[] = "Software\\Kordaxi";
inline constexpr char kIntervalValueName[] = "timer";
inline constexpr char kHostValueName[] = "host";

// The contest site to ask: KORDAXI_HOST when set, else the stored "host", else localhost.
std::string StoredHost(const Registry& registry, char decimalSeparator);

// The stored poll interval as the interval box would show it (10 when none is stored).
std::string StoredIntervalText(const Registry& registry, char decimalSeparator);
