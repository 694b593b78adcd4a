/*
 * Checks the texts made from samples: the ISO stamp, the Unix seconds, and whole CSV and
 * OpenMetrics exports. At turns a civil date and time into a sample whose last four shares are
 * fixed, so a test varies only the moment and the first share. A writer is driven as Begin, Sample
 * for each reading, then End, all adding to one string, which is compared byte for byte.
 */
#include "export/ExportFormats.h"

#include <gtest/gtest.h>

#include "logs/DateText.h"
#include "tests/common/TestFiles.h"

namespace {

// The date goes in as a day number and the time of day as a separate value, so neither rounds the
// other.
minime At(int year, int month, int day, int h, int m, int s, double p1 = 1) {
    return MakeSample(p1, 2.5, 30.25, 0, 100,
                      static_cast<double>(DayNumberFromCivil(year, month, day)),
                      TimeValueFromSeconds(h * 3600 + m * 60 + s));
}

// The comma and the quotes call for CSV quoting; the backslash and the Cyrillic letter must come
// through bare.
ContestantNames Names() {
    return {"A", "B, the second", "C \"third\"", "D\\E", "Ф"};
}

}  // namespace

TEST(ExportFormats, StampsAreIsoUtcAndUnixSeconds) {
    struct Case {
        minime sample;
        const char* iso;
        std::int64_t seconds;
    };
    // The last row lies 25569 days before 1970: -25569 * 86400 + 1 = -2209161599, which is below
    // what 32 signed bits hold.
    const Case cases[] = {
        {At(2026, 12, 24, 19, 52, 27), "2026-12-24T19:52:27Z", 1798141947},
        {At(1970, 1, 1, 0, 0, 0), "1970-01-01T00:00:00Z", 0},
        {At(2024, 2, 29, 23, 59, 59), "2024-02-29T23:59:59Z", 1709251199},
        {At(1899, 12, 30, 0, 0, 1), "1899-12-30T00:00:01Z", -2209161599},
    };
    for (const Case& c : cases) {
        std::string iso;
        AppendIsoUtc(iso, c.sample);
        EXPECT_EQ(iso, c.iso);
        EXPECT_EQ(UnixSeconds(c.sample), c.seconds) << c.iso;
    }
}

TEST(ExportFormats, CsvQuotesOnlyWhatNeedsItAndEndsLinesWithCrLf) {
    ExportWriter writer(ExportFormat::Csv, Names());
    std::string out;
    writer.Begin(out);
    writer.Sample(out, At(2026, 12, 24, 19, 52, 27, 12.34));
    writer.End(out);
    EXPECT_EQ(out,
              "time,A,\"B, the second\",\"C \"\"third\"\"\",D\\E,Ф\r\n"
              "2026-12-24T19:52:27Z,12.34,2.5,30.25,0,100\r\n");
}

TEST(ExportFormats, OpenMetricsHasOneFamilyOneValueAMomentAndEof) {
    // A quote, a backslash and a line feed in a name must each be escaped inside a label value.
    ExportWriter writer(ExportFormat::OpenMetrics, {"A", "B\"", "C\\", "D\nd", "E"});
    std::string out;
    writer.Begin(out);
    writer.Sample(out, At(1970, 1, 1, 0, 0, 10, 1));
    writer.Sample(out, At(1970, 1, 1, 0, 0, 10, 2));  // the same second: left out
    writer.Sample(out, At(1970, 1, 1, 0, 0, 11, 3));
    writer.End(out);
    EXPECT_EQ(out,
              "# HELP kordaxi_percent The share of the votes of a contestant, in percent.\n"
              "# TYPE kordaxi_percent gauge\n"
              "kordaxi_percent{contestant=\"A\"} 1 10\n"
              "kordaxi_percent{contestant=\"B\\\"\"} 2.5 10\n"
              "kordaxi_percent{contestant=\"C\\\\\"} 30.25 10\n"
              "kordaxi_percent{contestant=\"D\\nd\"} 0 10\n"
              "kordaxi_percent{contestant=\"E\"} 100 10\n"
              "kordaxi_percent{contestant=\"A\"} 3 11\n"
              "kordaxi_percent{contestant=\"B\\\"\"} 2.5 11\n"
              "kordaxi_percent{contestant=\"C\\\\\"} 30.25 11\n"
              "kordaxi_percent{contestant=\"D\\nd\"} 0 11\n"
              "kordaxi_percent{contestant=\"E\"} 100 11\n"
              "# EOF\n");
}
