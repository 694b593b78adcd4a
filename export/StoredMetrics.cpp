/*
 * Reads the stored address, parses it and starts an endpoint on it. Each way to fail ends in a
 * null pointer; only a setting that is off does so without a message.
 */
#include "export/StoredMetrics.h"

#include "platform/AnsiText.h"
#include "poller/PollerSettings.h"

std::unique_ptr<MetricsEndpoint> ServeStoredMetrics(const Registry& registry, char decimalSeparator,
                                                    MetricsEndpoint::Parts parts,
                                                    const std::function<void(const QString&)>& tell,
                                                    HttpLimits limits) {
    const std::string text =
        VariantText(registry.Value(HKEY_CURRENT_USER, kPollerSettingsKey, kMetricsValueName, REG_SZ,
                                   RegVariant(std::string())),
                    decimalSeparator);
    if (text.empty())
        return nullptr;
    // Converted for the messages only; the parser gets the stored bytes.
    const QString shown = FromAnsi(text);
    const std::optional<MetricsAddress> address = ParseMetricsAddress(text);
    if (!address) {
        tell(QStringLiteral("Метрики для Prometheus не отдаются: настройка Metrics «%1» — не "
                            "адрес вида [АДРЕС:]ПОРТ.\n\nОпрос продолжается.")
                 .arg(shown));
        return nullptr;
    }
    // Built only once the address has parsed. If binding fails, returning null destroys it, and
    // its feed stops listening to the fetch cycle.
    auto endpoint = std::make_unique<MetricsEndpoint>(std::move(parts), limits);
    QString error;
    if (!endpoint->Serve(*address, error)) {
        // The reason stands as a sentence of its own in the message, hence the capital; an empty
        // one has no first letter to change.
        if (!error.isEmpty())
            error[0] = error[0].toUpper();
        tell(QStringLiteral("Метрики для Prometheus не отдаются: адрес %1 занят или недоступен.\n\n"
                            "%2\n\nОпрос продолжается.")
                 .arg(shown, error));
        return nullptr;
    }
    return endpoint;
}
