/*
 * Merges stored settings with command line options, and builds an AlertCenter that writes its
 * alerts and failures to the two given streams.
 */
#include "alerts/HeadlessAlerts.h"

#include "platform/AnsiText.h"

void PrintAlertLine(std::FILE* out, const std::string& line) {
    std::fprintf(out, "Kordaxi: %s\n", FromAnsi(line).toUtf8().constData());
    // Flushed at once, so a reader of a pipe or log file sees the line without waiting for the
    // buffer to fill.
    std::fflush(out);
}

ParsedCommandLine WithAnsiValues(const ParsedCommandLine& parsed) {
    ParsedCommandLine ansi = parsed;
    for (auto& [name, value] : ansi.values)
        value = ToAnsi(QString::fromLocal8Bit(value));
    return ansi;
}

HeadlessAlerts::HeadlessAlerts(const ParsedCommandLine& parsed, const Registry& registry,
                               const cGMT& gmt, char decimalSeparator, std::FILE* out,
                               std::FILE* err, AlertTiming timing)
    : settings_(ReadAlertSettings(registry, decimalSeparator)), separator_(decimalSeparator) {
    // Applied over the stored settings and before the refusals are printed, so those of both
    // sources are named.
    ApplyAlertOptions(WithAnsiValues(parsed), settings_);
    for (const std::string& refusal : settings_.refusals)
        PrintAlertLine(err, refusal);
    if (!settings_.rules.AnyOn())
        return;
    center_ = std::make_unique<AlertCenter>(settings_, gmt, decimalSeparator, std::move(timing));
    // The streams are captured as plain pointers and must stay open as long as center_ may write.
    center_->SetLineOut([out](const std::string& line) { PrintAlertLine(out, line); });
    center_->SetFailureOut([err](const QString& why) {
        std::fprintf(err, "Kordaxi: %s\n", why.toUtf8().constData());
        std::fflush(err);
    });
}

std::string HeadlessAlerts::StartText() const {
    if (!center_)
        return {};
    return "; оповещения: " + DescribeAlerts(settings_, separator_, true);
}
