#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "sample/minime.h"

// The samples of the logs in the formats other tools read: CSV for spreadsheets and scripts,
// OpenMetrics for a backfill into Prometheus. Texts are UTF-8, numbers always with ".".

enum class ExportFormat { Csv, OpenMetrics };

// The contestants' names in UTF-8, in the table's order.
using ContestantNames = std::array<std::string, 5>;

// Seconds since 1970-01-01 00:00:00 UTC of a sample's date and time, taken as UTC.
std::int64_t UnixSeconds(const minime& sample);
// "2026-12-24T19:52:27Z".
void AppendIsoUtc(std::string& out, const minime& sample);
// A percentage as the logs' general form writes it, with ".".
void AppendPercent(std::string& out, double value);
// A label value between double quotes, with "\", the double quote and LF escaped.
void AppendLabelValue(std::string& out, std::string_view value);

// Writes one format: the opening lines, a piece per sample in the order given, the closing
// lines. The text is appended to what the caller holds, so the caller decides when it goes out.
class ExportWriter {
  public:
    ExportWriter(ExportFormat format, ContestantNames names);
    void Begin(std::string& out);
    void Sample(std::string& out, const minime& sample);
    void End(std::string& out);

  private:
    ExportFormat format_;
    ContestantNames names_;
    std::array<std::string, 5> seriesPrefix_;  // OpenMetrics: "kordaxi_percent{...} "
    bool any_ = false;
    std::int64_t lastSeconds_ = 0;
};
