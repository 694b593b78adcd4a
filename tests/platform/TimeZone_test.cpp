// Stamps in true UTC and local times by the zone's own rules: daylight saving, half-hour
// offsets, the moments either side of a change, taken from the tz database through TZ.
#include "platform/TimeZone.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "chart/ChartGeometry.h"
#include "chart/DetailText.h"
#include "chart/SampleHistory.h"
#include "logs/ConvertLogToGMT.h"
#include "logs/DateText.h"
#include "logs/LogLine.h"
#include "logs/cGMT.h"
#include "platform/SystemTimeZone.h"
#include "platform/UtcClock.h"
#include "platform/ZoneOffsetCache.h"
#include "tests/common/ScopedTz.h"
#include "tests/common/TestFiles.h"
#include "tests/doubles/ManualUtcClock.h"
#include "tests/doubles/WholeHourGmt.h"

namespace {

std::int64_t Utc(int y, int mo, int d, int h, int mi, int s) {
    return (DayNumberFromCivil(y, mo, d) - 25569) * 86400 + h * 3600 + mi * 60 + s;
}

std::string Line(const char* stamp) {
    return std::string(stamp) + "\t40,70\t27,80\t9,60\t19,80\t2,10\r\n";
}

}  // namespace

TEST(TimeZone, OffsetsOnBothSidesOfEachChange) {
    const struct {
        const char* tz;
        std::int64_t at;
        std::int32_t offset;
    } cases[] = {
        {"Europe/Berlin", Utc(2026, 3, 29, 0, 59, 59), 3600},
        {"Europe/Berlin", Utc(2026, 3, 29, 1, 0, 0), 7200},
        {"Europe/Berlin", Utc(2026, 10, 25, 0, 59, 59), 7200},
        {"Europe/Berlin", Utc(2026, 10, 25, 1, 0, 0), 3600},
        {"America/New_York", Utc(2026, 3, 8, 6, 59, 59), -18000},
        {"America/New_York", Utc(2026, 3, 8, 7, 0, 0), -14400},
        {"America/New_York", Utc(2026, 11, 1, 5, 59, 59), -14400},
        {"America/New_York", Utc(2026, 11, 1, 6, 0, 0), -18000},
        {"Asia/Kolkata", Utc(2026, 12, 24, 19, 52, 27), 19800},
        {"Asia/Kolkata", Utc(2026, 7, 1, 0, 0, 0), 19800},
        {"Australia/Adelaide", Utc(2026, 4, 4, 16, 29, 59), 37800},
        {"Australia/Adelaide", Utc(2026, 4, 4, 16, 30, 0), 34200},
        {"Australia/Adelaide", Utc(2026, 10, 3, 16, 29, 59), 34200},
        {"Australia/Adelaide", Utc(2026, 10, 3, 16, 30, 0), 37800},
        {"UTC", Utc(2026, 7, 1, 0, 0, 0), 0},
        {"MSK-3", Utc(2026, 7, 1, 0, 0, 0), 10800},
        {"EST5", Utc(2026, 7, 1, 0, 0, 0), -18000},
        // A name the tz database does not know is UTC, as the C library takes it.
        {"Nowhere/Atlantis", Utc(2026, 7, 1, 0, 0, 0), 0},
        {"Nowhere/Atlantis", Utc(2026, 1, 1, 0, 0, 0), 0},
    };
    for (const auto& c : cases) {
        const ScopedTz tz(c.tz);
        const SystemTimeZone zone;
        EXPECT_EQ(zone.OffsetAt(c.at), c.offset) << c.tz << " " << c.at;
        const ZoneOffsetCache cache(zone);
        EXPECT_EQ(cache.OffsetAt(c.at), c.offset) << c.tz << " " << c.at;
    }
}

// The stamp is the UTC clock's whatever the zone; the detail window shows it in local time.
TEST(TimeZone, StampsAreUtcAndTheDetailShowsLocalTime) {
    const struct {
        const char* tz;
        std::int64_t now;
        const char* stamp;
        const char* detail;
    } cases[] = {
        {"Europe/Berlin", Utc(2026, 7, 15, 10, 0, 10), "15.07.2026\t10:00:10",
         "[15] июля [12:00:10]"},
        {"Asia/Kolkata", Utc(2026, 12, 24, 19, 52, 27), "24.12.2026\t19:52:27",
         "[25] декабря [01:22:27]"},
        {"Europe/Berlin", Utc(2026, 3, 29, 0, 59, 59), "29.03.2026\t00:59:59",
         "[29] марта [01:59:59]"},
        {"Europe/Berlin", Utc(2026, 3, 29, 1, 0, 0), "29.03.2026\t01:00:00",
         "[29] марта [03:00:00]"},
        {"Europe/Berlin", Utc(2026, 10, 25, 0, 30, 0), "25.10.2026\t00:30:00",
         "[25] октября [02:30:00]"},
        {"Europe/Berlin", Utc(2026, 10, 25, 1, 30, 0), "25.10.2026\t01:30:00",
         "[25] октября [02:30:00]"},
        {"America/New_York", Utc(2026, 11, 1, 5, 59, 59), "01.11.2026\t05:59:59",
         "[01] ноября [01:59:59]"},
        {"America/New_York", Utc(2026, 11, 1, 6, 0, 0), "01.11.2026\t06:00:00",
         "[01] ноября [01:00:00]"},
        {"America/New_York", Utc(2026, 3, 8, 7, 0, 0), "08.03.2026\t07:00:00",
         "[08] марта [03:00:00]"},
        {"Australia/Adelaide", Utc(2026, 10, 3, 16, 29, 59), "03.10.2026\t16:29:59",
         "[04] октября [01:59:59]"},
        {"Australia/Adelaide", Utc(2026, 10, 3, 16, 30, 0), "03.10.2026\t16:30:00",
         "[04] октября [03:00:00]"},
        {"Australia/Adelaide", Utc(2026, 4, 4, 16, 30, 0), "04.04.2026\t16:30:00",
         "[05] апреля [02:00:00]"},
    };
    for (const auto& c : cases) {
        const ScopedTz tz(c.tz);
        const SystemTimeZone zone;
        const ManualUtcClock clock(c.now);
        const cGMT gmt(zone, clock);
        EXPECT_EQ(gmt.GetCurGMTDateTimeString(), c.stamp) << c.tz;
        const GmtMoment now = gmt.Now();
        minime sample = MakeSample(40.7, 27.8, 9.6, 19.8, 2.1, now.date, now.time);
        const std::string text = DetailText(sample, gmt, ',');
        EXPECT_EQ(text.substr(0, text.find("\r\n")), To1251(c.detail)) << c.tz << " " << c.stamp;
    }
}

// Each line by its own date's rules; a local time skipped or shown twice by a change takes
// the offset in force before it.
TEST(TimeZone, ALocalTimeLogBecomesUtcLineByLine) {
    const struct {
        const char* tz;
        std::vector<std::pair<const char*, const char*>> lines;  // local stamp, UTC stamp
    } cases[] = {
        {"Europe/Berlin",
         {
             {"15.07.2026\t12:00:10", "15.07.2026\t10:00:10"},
             {"15.01.2026\t12:00:10", "15.01.2026\t11:00:10"},
             {"29.03.2026\t01:59:59", "29.03.2026\t00:59:59"},
             {"29.03.2026\t02:30:00", "29.03.2026\t01:30:00"},  // skipped
             {"29.03.2026\t03:00:00", "29.03.2026\t01:00:00"},
             {"25.10.2026\t01:59:59", "24.10.2026\t23:59:59"},
             {"25.10.2026\t02:30:00", "25.10.2026\t00:30:00"},  // twice
             {"25.10.2026\t03:00:00", "25.10.2026\t02:00:00"},
         }},
        {"America/New_York",
         {
             {"08.03.2026\t02:30:00", "08.03.2026\t07:30:00"},  // skipped
             {"08.03.2026\t03:00:00", "08.03.2026\t07:00:00"},
             {"01.11.2026\t01:30:00", "01.11.2026\t05:30:00"},  // twice
             {"01.11.2026\t02:00:00", "01.11.2026\t07:00:00"},
             {"31.12.2026\t21:00:00", "01.01.2027\t02:00:00"},
         }},
        {"Asia/Kolkata",
         {
             {"25.12.2026\t01:22:27", "24.12.2026\t19:52:27"},
             {"01.07.2026\t05:30:00", "01.07.2026\t00:00:00"},
         }},
        {"Australia/Adelaide",
         {
             {"04.10.2026\t01:59:59", "03.10.2026\t16:29:59"},
             {"04.10.2026\t02:30:00", "03.10.2026\t17:00:00"},  // skipped
             {"04.10.2026\t03:00:00", "03.10.2026\t16:30:00"},
             {"05.04.2026\t02:30:00", "04.04.2026\t16:00:00"},  // twice
             {"05.04.2026\t03:00:00", "04.04.2026\t17:30:00"},
             {"24.12.2026\t12:00:00", "24.12.2026\t01:30:00"},
         }},
    };
    for (const auto& c : cases) {
        const ScopedTz tz(c.tz);
        const SystemTimeZone zone;
        const ManualUtcClock clock(Utc(2027, 6, 1, 0, 0, 0));
        const cGMT gmt(zone, clock);
        std::string local(HeaderLine()), utc(HeaderLine());
        for (const auto& [before, after] : c.lines) {
            local += Line(before);
            utc += Line(after);
        }
        TempDir dir;
        const std::string log = dir.file("local.log");
        WriteFile(log, local);
        EXPECT_EQ(ConvertLogToGMT(log, gmt).status, ConvertResult::Status::Converted) << c.tz;
        EXPECT_EQ(ReadWholeFile(log), utc) << c.tz;
    }
}

// The chart's loader takes a log written in local time a moment ago for one, and converts it:
// in Kolkata the newest line is five and a half hours ahead of the UTC clock.
TEST(TimeZone, TheLoaderConvertsALocalLogOfAHalfHourZone) {
    const ScopedTz tz("Asia/Kolkata");
    const SystemTimeZone zone;
    const ManualUtcClock clock(Utc(2026, 12, 24, 19, 52, 30));
    const cGMT gmt(zone, clock);
    TempDir dir;
    const std::string log = dir.file(kDeltaLogName);
    WriteFile(log, std::string(HeaderLine()) + Line("25.12.2026\t01:20:00") +
                       Line("25.12.2026\t01:22:27"));
    SampleHistory history(gmt, ',', log);
    const LoadReport report = history.RELOADLOG(log);
    EXPECT_EQ(report.localTime, LoadReport::LocalTime::Converted);
    ASSERT_EQ(history.History().size(), 2u);
    const minime& newest = history.History().back();
    EXPECT_EQ(cGMT::GetText(newest.XDATE, newest.XTIME), "24.12.2026\t19:52:27");
    EXPECT_EQ(ReadWholeFile(log), std::string(HeaderLine()) + Line("24.12.2026\t19:50:00") +
                                      Line("24.12.2026\t19:52:27"));
}

// Where the zone is whole hours off GMT all year, everything is as a fixed whole-hour bias
// makes it: the stamps, the conversion of a log, the detail text.
TEST(TimeZone, WholeHourZonesWithoutDaylightSavingAreAsTheFixedBias) {
    const struct {
        const char* tz;
        int bias;
    } cases[] = {{"UTC", 0}, {"MSK-3", -3}, {"EST5", 5}};
    std::string local(HeaderLine());
    for (int day = 0; day < 400; day += 7) {
        for (int second = 0; second < 86400; second += 7919)
            local +=
                Line(cGMT::GetText(DayNumberFromCivil(2026, 1, 1) + day, second / 86400.0).c_str());
    }
    for (const auto& c : cases) {
        const ScopedTz tz(c.tz);
        const SystemTimeZone zone;
        for (std::int64_t now : {Utc(2026, 1, 15, 22, 30, 0), Utc(2026, 7, 15, 1, 30, 0),
                                 Utc(2026, 12, 31, 23, 0, 0)}) {
            const ManualUtcClock utcClock(now);
            const cGMT system(zone, utcClock);
            FixedClock localClock;
            const std::int64_t wall = now - static_cast<std::int64_t>(c.bias) * 3600;
            localClock.Set(
                LocalDateTime{wall / 86400 + 25569, static_cast<std::int32_t>(wall % 86400)});
            const WholeHourGmt fixed(c.bias, localClock);
            EXPECT_EQ(system.GetCurGMTDateTimeString(), fixed.GetCurGMTDateTimeString()) << c.tz;
            const GmtMoment m = fixed.Now();
            const minime s = MakeSample(1, 2, 3, 4, 5, m.date, m.time);
            EXPECT_EQ(DetailText(s, system, ','), DetailText(s, fixed, ',')) << c.tz;
        }
        std::string bySystem, byFixed;
        const ManualUtcClock utcClock;
        const FixedClock localClock;
        ASSERT_EQ(ConvertLogTextToGMT(local, cGMT(zone, utcClock), bySystem).status,
                  ConvertResult::Status::Converted);
        ASSERT_EQ(ConvertLogTextToGMT(local, WholeHourGmt(c.bias, localClock), byFixed).status,
                  ConvertResult::Status::Converted);
        EXPECT_EQ(bySystem, byFixed) << c.tz;
    }
}

namespace {

// A zone of the test's own: a standard offset, and a saving added between two moments of each
// year given, the changes at odd seconds, so that no hour boundary hides them.
class SavingZone final : public TimeZone {
  public:
    SavingZone(std::int32_t standard, std::int32_t saving, std::vector<std::int64_t> starts,
               std::vector<std::int64_t> ends)
        : standard_(standard),
          saving_(saving),
          starts_(std::move(starts)),
          ends_(std::move(ends)) {}
    std::int32_t OffsetAt(std::int64_t utc) const override {
        for (std::size_t i = 0; i < starts_.size(); ++i) {
            if (utc >= starts_[i] && utc < ends_[i])
                return standard_ + saving_;
        }
        return standard_;
    }

  private:
    std::int32_t standard_, saving_;
    std::vector<std::int64_t> starts_, ends_;
};

}  // namespace

// Against the rule itself, second by second: the moment of every local time near each change,
// the cache's offsets, and the hour grid at every moment the local clock shows a whole hour.
TEST(TimeZone, AgreesWithABruteForceReadingOfTheRules) {
    const std::int64_t spring = Utc(2026, 3, 29, 1, 0, 0) + 1237;
    const std::int64_t autumn = Utc(2026, 10, 25, 1, 0, 0) - 611;
    const struct {
        std::int32_t standard, saving;
    } cases[] = {{3600, 3600}, {-18000, 3600}, {19800, 3600}, {34200, 1800}, {-12600, 1800}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.standard) + " " + std::to_string(c.saving));
        const SavingZone zone(c.standard, c.saving, {spring}, {autumn});
        for (std::int64_t change : {spring, autumn}) {
            const ZoneOffsetCache cache(zone);
            for (std::int64_t local = change - 2 * 86400; local < change + 2 * 86400; local += 7) {
                std::vector<std::int64_t> valid;
                for (std::int64_t u : {local - c.standard, local - c.standard - c.saving}) {
                    if (u + zone.OffsetAt(u) == local)
                        valid.push_back(u);
                }
                // Skipped: the standard offset was in force before; shown twice: the saving.
                const std::int64_t expected = valid.empty()
                                                  ? local - c.standard
                                                  : *std::min_element(valid.begin(), valid.end());
                ASSERT_EQ(UtcFromLocal(zone, local), expected) << local;
                ASSERT_EQ(UtcFromLocal(cache, local), expected) << local;
                ASSERT_EQ(cache.OffsetAt(local), zone.OffsetAt(local)) << local;
            }

            const double firstDate = static_cast<double>(
                (change - 86400) / 86400 + 25569);  // the day before the change, 00:00 GMT
            const std::int64_t start = (static_cast<std::int64_t>(firstDate) - 25569) * 86400;
            ChartView view;
            view.withTime = true;
            view.hourWidth = 60;
            view.SW = 72 * 60 + 1;
            std::vector<std::int64_t> expected;
            for (std::int64_t u = start; u <= start + 72 * 3600; ++u) {
                if ((u + zone.OffsetAt(u)) % 3600 == 0)
                    expected.push_back(u);
            }
            const std::vector<HourLine> lines = VisibleHourLines(zone, firstDate, 72, view, 0);
            ASSERT_EQ(lines.size(), expected.size());
            for (std::size_t i = 0; i < lines.size(); ++i) {
                // One pixel a minute of real time: each line stands at its own minute.
                EXPECT_EQ(lines[i].x, (expected[i] - start + 30) / 60) << i;
                EXPECT_EQ(lines[i].local, expected[i] + zone.OffsetAt(expected[i])) << i;
            }
        }
    }
}
