/*
 * Reads the host and the poll interval from the registry, with a default for each; the environment
 * can override the host only.
 */
#include "poller/PollerSettings.h"

#include <cstdint>
#include <cstdlib>

namespace {

// The host the poller asks when nothing else is set.
constexpr char kDefaultHost[] = "localhost";

}  // namespace

std::string StoredHost(const Registry& registry, char decimalSeparator) {
    // An empty KORDAXI_HOST counts as not set.
    if (const char* env = std::getenv("KORDAXI_HOST"); env && *env)
        return env;
    const RegVariant stored = registry.Value(HKEY_CURRENT_USER, kPollerSettingsKey, kHostValueName,
                                             REG_SZ, RegVariant(std::string(kDefaultHost)));
    const std::string host = VariantText(stored, decimalSeparator);
    // A host stored as empty text also falls back to localhost, which the default passed to Value
    // does not cover.
    return host.empty() ? kDefaultHost : host;
}

std::string StoredIntervalText(const Registry& registry, char decimalSeparator) {
    const RegVariant stored =
        registry.Value(HKEY_CURRENT_USER, kPollerSettingsKey, kIntervalValueName, REG_DWORD,
                       RegVariant(std::int32_t{10}));
    return VariantText(stored, decimalSeparator);
}
