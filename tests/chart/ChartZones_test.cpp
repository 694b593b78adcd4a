// The chart's time axis under the zone's own rules: the hour grid follows the local clock, so a
// day with a change to or from daylight saving has 23 or 25 hour lines, and a half-hour zone has
// its lines half an hour off GMT's hours. Whole-hour zones draw every pixel as a fixed bias does.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <QApplication>
#include <QImage>

#include "chart/ChartGeometry.h"
#include "chart/Form2.h"
#include "logs/DateText.h"
#include "logs/LogLine.h"
#include "platform/SystemTimeZone.h"
#include "platform/UtcClock.h"
#include "tests/common/ChildProgram.h"
#include "tests/common/ScopedTz.h"
#include "tests/common/TestFiles.h"
#include "tests/doubles/ManualUtcClock.h"
#include "tests/doubles/WholeHourGmt.h"
#include "tests/doubles/WholeHourGrid.h"

namespace {

constexpr QRgb kBack = 0xFF809080;
constexpr QRgb kGrid = 0xFF708070;

double Day(int y, int m, int d) {
    return static_cast<double>(DayNumberFromCivil(y, m, d));
}

ChartView WideView(std::int64_t hours, int hourWidth) {
    ChartView v;
    v.withTime = true;
    v.hourWidth = hourWidth;
    v.SW = static_cast<std::int32_t>(hours * hourWidth + 1);
    v.SH = 200;
    return v;
}

// The local hours of the lines on one local day, in order, as "hh".
std::vector<std::string> HoursOfDay(const std::vector<HourLine>& lines, int day) {
    std::vector<std::string> hours;
    for (const HourLine& line : lines) {
        const std::string label = HourLineLabel(line);
        if (std::stoi(label.substr(0, 2)) == day)
            hours.push_back(label.substr(4, 2));
    }
    return hours;
}

std::vector<std::string> Hours(std::initializer_list<int> skip, std::initializer_list<int> twice) {
    std::vector<std::string> hours;
    for (int h = 0; h < 24; ++h) {
        if (std::find(skip.begin(), skip.end(), h) != skip.end())
            continue;
        const int times = std::find(twice.begin(), twice.end(), h) != twice.end() ? 2 : 1;
        for (int i = 0; i < times; ++i)
            hours.push_back((h < 10 ? "0" : "") + std::to_string(h));
    }
    return hours;
}

// A shown chart with the time axis on, over a log of the test's own, its picture w × h.
struct ZoneChart {
    ZoneChart(const cGMT& gmt, const std::vector<minime>& samples, int w, int h,
              const char* hourWidth = "30") {
        std::string log(HeaderLine());
        for (const minime& s : samples)
            AppendStampedDeltaLine(log, s, ',');
        WriteFile(delta, log);
        form = std::make_unique<Form2>(gmt, ',', delta);
        form->Check1()->setChecked(true);
        form->Text1()->setText(QString::fromLatin1(hourWidth));
        form->resize(w + 6, h + 48);
        form->show();
    }
    ~ZoneChart() { form->Unload(); }
    QImage Back() const { return *form->BackBuffer().hDib(); }
    QImage Screen() const { return form->WORKPIC()->Image(); }

    TempDir dir;
    std::string delta = dir.file(kDeltaLogName);
    std::unique_ptr<Form2> form;
};

// Far ahead of every sample: no log is taken for local time.
const std::int64_t kFarAhead = (std::int64_t{60000} - 25569) * 86400;

}  // namespace

TEST(ChartZones, ADayWithAChangeHas23Or25HourLines) {
    const struct {
        const char* tz;
        double firstDate;  // the day before the change, 00:00 GMT
        int day;           // the local day of the change
        std::vector<std::string> hours;
    } cases[] = {
        {"Europe/Berlin", Day(2026, 3, 28), 29, Hours({2}, {})},
        {"Europe/Berlin", Day(2026, 10, 24), 25, Hours({}, {2})},
        {"America/New_York", Day(2026, 3, 7), 8, Hours({2}, {})},
        {"America/New_York", Day(2026, 10, 31), 1, Hours({}, {1})},
        {"Australia/Adelaide", Day(2026, 10, 3), 4, Hours({2}, {})},
        {"Australia/Adelaide", Day(2026, 4, 4), 5, Hours({}, {2})},
        {"Asia/Kolkata", Day(2026, 12, 23), 24, Hours({}, {})},
    };
    for (const auto& c : cases) {
        const ScopedTz tz(c.tz);
        const SystemTimeZone zone;
        const std::vector<HourLine> lines =
            VisibleHourLines(zone, c.firstDate, 72, WideView(72, 30), 0);
        const std::vector<std::string> hours = HoursOfDay(lines, c.day);
        EXPECT_EQ(hours.size(), c.hours.size()) << c.tz << " " << c.day;
        EXPECT_EQ(hours, c.hours) << c.tz << " " << c.day;
        // One line an hour of real time all along: the chart's x stays proportional to GMT.
        for (std::size_t i = 1; i < lines.size(); ++i)
            EXPECT_EQ(lines[i].x - lines[i - 1].x, 30) << c.tz;
    }
}

TEST(ChartZones, AHalfHourZoneHasItsLinesHalfAnHourOffGmtsHours) {
    const struct {
        const char* tz;
        double firstDate;
        std::int64_t firstX;
        const char* firstLabel;
    } cases[] = {
        // 00:00 GMT is 05:30 there; 06:00 stands at 00:30 GMT, half an hour along.
        {"Asia/Kolkata", Day(2026, 12, 24), 15, "24\r\n06"},
        // 10:30 in the southern summer, 09:30 in winter.
        {"Australia/Adelaide", Day(2026, 12, 24), 15, "24\r\n11"},
        {"Australia/Adelaide", Day(2026, 7, 1), 15, "01\r\n10"},
    };
    for (const auto& c : cases) {
        const ScopedTz tz(c.tz);
        const SystemTimeZone zone;
        const std::vector<HourLine> lines =
            VisibleHourLines(zone, c.firstDate, 48, WideView(48, 30), 0);
        ASSERT_EQ(lines.size(), 48u) << c.tz;
        EXPECT_EQ(lines.front().x, c.firstX) << c.tz;
        EXPECT_EQ(HourLineLabel(lines.front()), c.firstLabel) << c.tz;
        EXPECT_EQ(lines.back().x, 47 * 30 + 15) << c.tz;
    }

    // On the picture: the grid columns stand at 15, 45, 75, ...
    const ScopedTz tz("Asia/Kolkata");
    const SystemTimeZone zone;
    const ManualUtcClock clock(kFarAhead);
    const cGMT gmt(zone, clock);
    const double day = Day(2026, 12, 24);
    ZoneChart chart(
        gmt, {MakeSample(40, 30, 20, 10, 0, day, 0.5), MakeSample(41, 31, 21, 11, 1, day, 0.6)},
        300, 200);
    const QImage back = chart.Back();
    for (int x = 0; x < 300; ++x) {
        const bool line = x % 30 == 15;
        EXPECT_EQ(back.pixel(x, 199) == kGrid, line) << x;
        if (!line) {
            EXPECT_EQ(back.pixel(x, 199), kBack) << x;
        }
    }
}

// A zone whole hours off GMT all year gives the grid, the labels and the picture of the fixed
// bias, whatever the scroll position and the label's reach.
TEST(ChartZones, WholeHourZonesDrawEveryPixelAsTheFixedBias) {
    const struct {
        const char* tz;
        int bias;
    } cases[] = {{"UTC", 0}, {"MSK-3", -3}, {"EST5", 5}};
    const double first = Day(2026, 3, 28);
    const std::vector<minime> samples = {MakeSample(40, 30, 20, 10, 0, first, 0.1),
                                         MakeSample(45, 25, 20, 8, 2, first, 0.9),
                                         MakeSample(41, 31, 21, 11, 1, first + 1, 0.2),
                                         MakeSample(42, 28, 22, 9, 3, first + 2, 0.7)};
    for (const auto& c : cases) {
        const ScopedTz tz(c.tz);
        const SystemTimeZone zone;
        const FixedClock localClock(2064, 4, 9, 0, 0, 0);
        const WholeHourGmt fixed(c.bias, localClock);
        for (int hs : {0, 7, 95, 400}) {
            for (int labelWidth : {0, 24}) {
                ChartView v = WideView(20, 30);
                v.hs = hs;
                v.SW = 300;
                const HourRange r = VisibleHours(72, v, labelWidth);
                std::vector<HourLine> expected;
                for (std::int64_t i = r.first; i <= r.last; ++i)
                    expected.push_back(HourLine{i * 30, 0});
                const std::vector<HourLine> lines =
                    VisibleHourLines(zone, first, 72, v, labelWidth);
                ASSERT_EQ(lines.size(), expected.size()) << c.tz << " " << hs;
                for (std::size_t k = 0; k < lines.size(); ++k) {
                    EXPECT_EQ(lines[k].x, expected[k].x) << c.tz;
                    EXPECT_EQ(HourLineLabel(lines[k]), HourLabel(fixed, first, lines[k].x / 30))
                        << c.tz;
                }
            }
        }

        const ManualUtcClock clock(kFarAhead);
        const cGMT system(zone, clock);
        for (const char* hourWidth : {"30", "5", "150"}) {
            ZoneChart bySystem(system, samples, 400, 200, hourWidth);
            ZoneChart byFixed(fixed, samples, 400, 200, hourWidth);
            for (int hs : {0, 333}) {
                bySystem.form->HS()->setValue(hs);
                byFixed.form->HS()->setValue(hs);
                EXPECT_EQ(bySystem.Back(), byFixed.Back()) << c.tz << " " << hourWidth;
                EXPECT_EQ(bySystem.Screen(), byFixed.Screen()) << c.tz << " " << hourWidth;
            }
        }
    }
}

// The chart drawn to a PNG from the command line takes the zone as the window does.
TEST(ChartZones, ThePngOfAHalfHourZoneHasItsLinesHalfAnHourOff) {
    TempDir dir;
    const double day = Day(2026, 12, 24);
    std::string log(HeaderLine());
    AppendStampedDeltaLine(log, MakeSample(40, 30, 20, 10, 0, day, 0.5), ',');
    AppendStampedDeltaLine(log, MakeSample(41, 31, 21, 11, 1, day, 0.6), ',');
    WriteFile(dir.file("k.log"), log);
    for (const char* tz : {"Asia/Kolkata", "Australia/Adelaide"}) {
        const ProgramRun run = RunProgram({CONFLUO_BINARY, "--chart", "k.log", "--png", "k.png",
                                           "--time", "--size", "300x200", "--at", "oldest"},
                                          dir.path(), dir.path(), {std::string("TZ=") + tz});
        ASSERT_EQ(run.exitCode, 0) << run.err;
        const QImage png(QString::fromStdString(dir.file("k.png")));
        ASSERT_EQ(png.size(), QSize(300, 200));
        for (int x = 0; x < 300; ++x)
            EXPECT_EQ(png.pixel(x, 199) == kGrid, x % 30 == 15) << tz << " " << x;
    }
}
