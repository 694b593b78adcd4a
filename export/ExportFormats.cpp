/*
 * Turns samples into CSV rows or OpenMetrics lines, appending to a string the caller owns.
 * ExportWriter expects Begin, then Sample for each sample in order, then End; CSV gets a row for
 * every sample, while OpenMetrics skips one whose second equals that of the last sample written.
 * The helpers build the date and time digit by digit and escape names by the rules of each format.
 */
#include "export/ExportFormats.h"

#include <cmath>

#include "logs/DateText.h"
#include "logs/NumberText.h"

namespace {

// Day 0 of the logs (30.12.1899) counted from 1970-01-01.
constexpr std::int64_t kUnixDayOfDayZero = -25569;

// Digits come out lowest first into buf and are appended in reverse after the padding: 7 with
// width 2 gives "07", 123 with width 2 stays "123". v must not be negative, so callers write the
// sign themselves.
void AppendDigits(std::string& out, std::int64_t v, int width) {
    char buf[24];
    int n = 0;
    do {
        buf[n++] = static_cast<char>('0' + v % 10);
        v /= 10;
    } while (v > 0 && n < 20);
    for (int i = n; i < width; ++i)
        out.push_back('0');
    while (n > 0)
        out.push_back(buf[--n]);
}

// A CSV field needs quotes when it holds the separator, a quote or a line end.
void AppendCsvField(std::string& out, std::string_view field) {
    if (field.find_first_of(",\"\r\n") == std::string_view::npos) {
        out.append(field);
        return;
    }
    out.push_back('"');
    for (const char c : field) {
        // A quote inside a quoted field is doubled: a"b becomes "a""b".
        if (c == '"')
            out.push_back('"');
        out.push_back(c);
    }
    out.push_back('"');
}

}  // namespace

// The date is floored so that a negative fraction goes to the day before, and the time of day
// comes from XTIME alone. XDATE 25570 gives day 1, so the result is one day's seconds plus the
// time.
std::int64_t UnixSeconds(const minime& sample) {
    const auto day = static_cast<std::int64_t>(std::floor(sample.XDATE));
    return (day + kUnixDayOfDayZero) * kSecondsPerDay + SecondsOfDay(sample.XTIME);
}

void AppendIsoUtc(std::string& out, const minime& sample) {
    const CivilDate date = CivilFromDayNumber(static_cast<std::int64_t>(std::floor(sample.XDATE)));
    const std::int32_t seconds = SecondsOfDay(sample.XTIME);
    if (date.year < 0)
        out.push_back('-');
    AppendDigits(out, date.year < 0 ? -std::int64_t{date.year} : date.year, 4);
    out.push_back('-');
    AppendDigits(out, date.month, 2);
    out.push_back('-');
    AppendDigits(out, date.day, 2);
    out.push_back('T');
    AppendDigits(out, seconds / 3600, 2);
    out.push_back(':');
    // 3725 seconds give 62 minutes, and 62 % 60 = 2, so the time reads 01:02:05.
    AppendDigits(out, seconds / 60 % 60, 2);
    out.push_back(':');
    AppendDigits(out, seconds % 60, 2);
    out.push_back('Z');
}

void AppendPercent(std::string& out, double value) {
    AppendGeneral(out, value, '.');
}

void AppendLabelValue(std::string& out, std::string_view value) {
    out.push_back('"');
    for (const char c : value) {
        if (c == '\\' || c == '"')
            out.push_back('\\');
        if (c == '\n') {
            out.append("\\n");
            continue;
        }
        out.push_back(c);
    }
    out.push_back('"');
}

ExportWriter::ExportWriter(ExportFormat format, ContestantNames names)
    : format_(format), names_(std::move(names)) {
    // The escaped label is the same for every sample, so it is built once here.
    for (std::size_t i = 0; i < names_.size(); ++i) {
        std::string& prefix = seriesPrefix_[i];
        prefix = "kordaxi_percent{contestant=";
        AppendLabelValue(prefix, names_[i]);
        prefix += "} ";
    }
}

void ExportWriter::Begin(std::string& out) {
    if (format_ == ExportFormat::Csv) {
        out += "time";
        for (const std::string& name : names_) {
            out.push_back(',');
            AppendCsvField(out, name);
        }
        out += "\r\n";
        return;
    }
    out +=
        "# HELP kordaxi_percent The share of the votes of a contestant, in percent.\n"
        "# TYPE kordaxi_percent gauge\n";
}

void ExportWriter::Sample(std::string& out, const minime& sample) {
    if (format_ == ExportFormat::Csv) {
        AppendIsoUtc(out, sample);
        for (int i = 1; i <= 5; ++i) {
            out.push_back(',');
            AppendPercent(out, sample.P(i));
        }
        out += "\r\n";
        return;
    }
    // A series holds one value a moment: of samples with the same stamp the first kept one
    // (the merge puts the one read later first) stands, as a backfill would refuse the rest.
    const std::int64_t seconds = UnixSeconds(sample);
    // Only the last written stamp is compared, so equal stamps must arrive next to each other.
    // any_ is needed because 0 is itself a valid stamp.
    if (any_ && seconds == lastSeconds_)
        return;
    any_ = true;
    lastSeconds_ = seconds;
    std::string stamp;
    AppendDigits(stamp, seconds < 0 ? -seconds : seconds, 1);
    for (int i = 1; i <= 5; ++i) {
        out += seriesPrefix_[static_cast<std::size_t>(i - 1)];
        AppendPercent(out, sample.P(i));
        out.push_back(' ');
        if (seconds < 0)
            out.push_back('-');
        out += stamp;
        out.push_back('\n');
    }
}

void ExportWriter::End(std::string& out) {
    if (format_ == ExportFormat::OpenMetrics)
        out += "# EOF\n";
}
