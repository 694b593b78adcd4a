#pragma once

#include <functional>
#include <memory>

#include <QString>

#include "export/MetricsEndpoint.h"
#include "support/Registry.h"

// The windowed poller's value "Metrics" under the poller's key: "[ADDR:]PORT" as for
// --metrics; empty or missing is off.
inline constexpr char kMetricsValueName[] = "Metrics";

// The /metrics endpoint the setting asks for, serving; none when the setting is off, and none,
// with the reason given to tell, when its address is no address or cannot be bound: polling
// goes on without it.
std::unique_ptr<MetricsEndpoint> ServeStoredMetrics(const Registry& registry, char decimalSeparator,
                                                    MetricsEndpoint::Parts parts,
                                                    const std::function<void(const QString&)>& tell,
                                                    HttpLimits limits = {});
