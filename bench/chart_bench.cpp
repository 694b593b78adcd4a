// Speed of the chart's redraw on the histories a long contest reaches: 10^4, 10^6 and 10^7
// samples, a sample every 1 to 20 seconds (or every second) with the percentages drifting,
// drawn into a 1920 × 1000 picture scrolled to the newest samples, with and without the time
// axis. Each case runs twice: lines drawn by pixel column (what the window does) and segment by
// segment through the device context (the plain drawing the columns must equal). The machine's
// zone (TZ) gives the hour labels; the hour grid alone and the loader's conversion of a
// local-time log are measured by that zone beside a fixed whole-hour bias.
// chart_bench --table [--quick]: rows of the comparison table (bench/run.sh): the whole chart's
// heap a sample at 10^7; REPAINT beside the plain drawing of the samples in view and beside the
// segment-by-segment drawing, each checked to give the same pixels; the warm redraw of 10^7
// samples beside one of two; the first drawing after the time axis is switched on and after a
// new hour width, beside the warm redraw; each with its goal.
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include <QApplication>
#include <QScrollBar>

#include "bench/BenchData.h"
#include "chart/ChartGeometry.h"
#include "chart/Form2.h"
#include "logs/ConvertLogToGMT.h"
#include "logs/DateText.h"
#include "logs/FileFunc.h"
#include "logs/LogLine.h"
#include "platform/SystemTimeZone.h"
#include "platform/UtcClock.h"
#include "platform/ZoneOffsetCache.h"
#include "tests/doubles/ManualUtcClock.h"
#include "tests/doubles/ReferenceChart.h"
#include "tests/doubles/WholeHourGmt.h"
#include "tests/doubles/WholeHourGrid.h"

namespace {

BenchDir& Dir() {
    static BenchDir dir("kordaxi-chart-bench");
    return dir;
}

// The machine's zone as the programs take it (TZ honoured), its hour labels by the tz database.
const cGMT& Gmt() {
    static const SystemTimeZone zone;
    static const ManualUtcClock clock((std::int64_t{60000} - 25569) * 86400);  // 2064: all past
    static const cGMT gmt(zone, clock);
    return gmt;
}

// A sample every 1 to maxGap seconds.
std::string MakeLog(std::size_t lines, int maxGap) {
    std::mt19937 rng(7);
    std::uniform_int_distribution<int> step(-3, 3), gap(1, maxGap);
    double p[5] = {40.7, 27.8, 9.6, 19.8, 2.1};
    std::string out(HeaderLine());
    out.reserve(lines * 50);
    std::int64_t seconds = std::int64_t{39352} * 86400;
    for (std::size_t i = 0; i < lines; ++i) {
        seconds += gap(rng);
        minime s;
        s.XDATE = static_cast<double>(seconds / 86400);
        s.XTIME = static_cast<double>(seconds % 86400) / 86400.0;
        for (int k = 0; k < 5; ++k) {
            p[k] = std::max(0.0, p[k] + step(rng) / 10.0);
            s.SetP(k + 1, std::round(p[k] * 10) / 10);
        }
        AppendStampedDeltaLine(out, s, ',');
    }
    return out;
}

// Windows go before the application does.
std::map<std::pair<std::size_t, int>, std::unique_ptr<Form2>>& Charts() {
    static std::map<std::pair<std::size_t, int>, std::unique_ptr<Form2>> charts;
    return charts;
}

// One shown chart window per history, its picture 1920 × 1000.
Form2& Chart(std::size_t samples, int maxGap) {
    auto& chart = Charts()[{samples, maxGap}];
    if (!chart) {
        const std::string log = Dir().file("delta" + std::to_string(samples) + ".log");
        ReplaceFileContent(log, MakeLog(samples, maxGap));
        chart = std::make_unique<Form2>(Gmt(), ',', log);
        chart->resize(1920 + 6, 1000 + 48);
        chart->show();
        std::filesystem::remove(log);
    }
    return *chart;
}

// A chart of the first and the last sample of the 10^7 history, their grid and labels the same.
Form2& EndsOf(Form2& chart) {
    auto& two = Charts()[{2, 0}];
    if (!two) {
        const SampleSeries& history = chart.Data().History();
        std::string text(HeaderLine());
        AppendStampedDeltaLine(text, history.front(), ',');
        AppendStampedDeltaLine(text, history.back(), ',');
        const std::string log = Dir().file("ends.log");
        ReplaceFileContent(log, text);
        two = std::make_unique<Form2>(Gmt(), ',', log);
        two->resize(1920 + 6, 1000 + 48);
        two->show();
        std::filesystem::remove(log);
    }
    return *two;
}

// The window's own drawing, or a reference drawing of its back buffer in its place.
enum class Drawing { Columns, Segments };

void Repaint(benchmark::State& state, bool withTime, int hourWidth, Drawing drawing,
             int maxGap = 20) {
    const auto samples = static_cast<std::size_t>(state.range(0));
    Form2& form = Chart(samples, maxGap);
    form.Check1()->setChecked(withTime);
    form.Text1()->setText(QString::number(hourWidth));
    if (form.BackBuffer().Width() != 1920 || form.BackBuffer().Height() != 1000) {
        state.SkipWithError("the picture is not 1920 x 1000");
        return;
    }
    // Scrolled so that the newest sample stands near the right edge.
    const SampleSeries& history = form.Data().History();
    const int end = withTime ? SampleX(history.back(), history.front(), form.HourWidth())
                             : static_cast<int>(history.size());
    form.HS()->setValue(std::max(end - 1800, 0));
    ChartPoint ends[5];
    for (auto _ : state) {
        if (drawing == Drawing::Columns)
            form.REPAINT();
        else
            benchmark::DoNotOptimize(
                ReferenceBackBuffer(form, Gmt().Zone(), ReferenceLines::Segments, ends));
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(samples));
}

void BM_Repaint_Columns(benchmark::State& state) {
    Repaint(state, false, 30, Drawing::Columns);
}
void BM_Repaint_Segments(benchmark::State& state) {
    Repaint(state, false, 30, Drawing::Segments);
}
void BM_RepaintTime30_Columns(benchmark::State& state) {
    Repaint(state, true, 30, Drawing::Columns);
}
void BM_RepaintTime30_Segments(benchmark::State& state) {
    Repaint(state, true, 30, Drawing::Segments);
}
// Hour width 5: some 70 samples to a pixel column.
void BM_RepaintTime5_Columns(benchmark::State& state) {
    Repaint(state, true, 5, Drawing::Columns);
}
void BM_RepaintTime5_Segments(benchmark::State& state) {
    Repaint(state, true, 5, Drawing::Segments);
}

// A sample every second at hour width 5: 720 samples to a pixel column, 1.4 million in view.
void BM_RepaintDenseTime5_Columns(benchmark::State& state) {
    Repaint(state, true, 5, Drawing::Columns, 1);
}
void BM_RepaintDenseTime5_Segments(benchmark::State& state) {
    Repaint(state, true, 5, Drawing::Segments, 1);
}

// A new hour width each time (5 and 6 in turn): every x and every run worked out afresh, as when
// the user steps the hour-width box.
void HourWidthSteps(benchmark::State& state, int maxGap) {
    const auto samples = static_cast<std::size_t>(state.range(0));
    Form2& form = Chart(samples, maxGap);
    form.Check1()->setChecked(true);
    form.Text1()->setText(QStringLiteral("5"));
    const SampleSeries& history = form.Data().History();
    form.HS()->setValue(std::max(SampleX(history.back(), history.front(), 5) - 1800, 0));
    int width = 5;
    for (auto _ : state) {
        width = width == 5 ? 6 : 5;
        form.Text1()->setText(QString::number(width));  // redraws
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(samples));
}
void BM_HourWidthStep_Columns(benchmark::State& state) {
    HourWidthSteps(state, 20);
}
void BM_HourWidthStepDense_Columns(benchmark::State& state) {
    HourWidthSteps(state, 1);
}

// The hour grid and its labels alone, a 1920-pixel picture at hour width 5 (385 lines): by the
// machine's zone (one question to the C library a line), beside the fixed whole-hour bias's
// lines and labels worked out without asking.
ChartView GridView() {
    ChartView view;
    view.SW = 1920;
    view.SH = 1000;
    view.hs = 24 * 5 * 100;
    view.withTime = true;
    view.hourWidth = 5;
    return view;
}
void BM_HourGrid_Zone(benchmark::State& state) {
    const ChartView view = GridView();
    std::size_t bytes = 0;
    for (auto _ : state) {
        for (const HourLine& line : VisibleHourLines(Gmt().Zone(), 39352, 24 * 200, view, 24))
            bytes += HourLineLabel(line).size();
    }
    benchmark::DoNotOptimize(bytes);
}
void BM_HourGrid_FixedBias(benchmark::State& state) {
    const ChartView view = GridView();
    static const struct : LocalClock {
        LocalDateTime Now() const override { return {60000, 0}; }
    } clock;
    const WholeHourGmt fixed(0, clock);
    std::size_t bytes = 0;
    for (auto _ : state) {
        const HourRange r = VisibleHours(24 * 200, view, 24);
        for (std::int64_t i = r.first; i <= r.last; ++i)
            bytes += HourLabel(fixed, 39352, i).size();
    }
    benchmark::DoNotOptimize(bytes);
}
// The loader's conversion of a local-time log of 10^6 lines (a sample every 1 to 20 seconds, some
// 4 months), each line by its own moment's offset, beside the same by the fixed whole-hour bias.
const std::string& LocalLog() {
    static const std::string log = MakeLog(1000000, 20);
    return log;
}
void ConvertLog(benchmark::State& state, const cGMT& gmt) {
    std::string out;
    for (auto _ : state) {
        if (ConvertLogTextToGMT(LocalLog(), gmt, out).status != ConvertResult::Status::Converted)
            state.SkipWithError("not converted");
    }
    state.SetItemsProcessed(state.iterations() * 1000000);
}
void BM_ConvertLog_Zone(benchmark::State& state) {
    ConvertLog(state, Gmt());
}
// The stamps of the same lines alone turned to UTC, each line's offset asked of the C library,
// and through the hour cache the conversion uses.
void LineOffsets(benchmark::State& state, const TimeZone& zone) {
    const std::string_view text = LocalLog();
    for (auto _ : state) {
        std::size_t pos = text.find("\r\n") + 2;
        double sum = 0;
        while (pos < text.size()) {
            double d = ParseDateText(text.substr(pos, 10)).value_or(0);
            double t = ParseTimeText(text.substr(pos + 11, 8)).value_or(0);
            cGMT::LocalToGMT(zone, d, t);
            sum += d + t;
            pos = text.find("\r\n", pos) + 2;
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * 1000000);
}
void BM_LineOffsets_Asked(benchmark::State& state) {
    LineOffsets(state, Gmt().Zone());
}
void BM_LineOffsets_Cached(benchmark::State& state) {
    const ZoneOffsetCache cache(Gmt().Zone());
    LineOffsets(state, cache);
}
void BM_ConvertLog_FixedBias(benchmark::State& state) {
    static const struct : LocalClock {
        LocalDateTime Now() const override { return {60000, 0}; }
    } clock;
    const WholeHourGmt fixed(-1, clock);
    ConvertLog(state, fixed);
}
BENCHMARK(BM_ConvertLog_Zone)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LineOffsets_Asked)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LineOffsets_Cached)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ConvertLog_FixedBias)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HourGrid_Zone)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_HourGrid_FixedBias)->Unit(benchmark::kMicrosecond);

#define CHART_SIZES ->Arg(10000)->Arg(1000000)->Arg(10000000)->Unit(benchmark::kMillisecond)
BENCHMARK(BM_Repaint_Columns) CHART_SIZES;
BENCHMARK(BM_Repaint_Segments) CHART_SIZES;
BENCHMARK(BM_RepaintTime30_Columns) CHART_SIZES;
BENCHMARK(BM_RepaintTime30_Segments) CHART_SIZES;
BENCHMARK(BM_RepaintTime5_Columns) CHART_SIZES;
BENCHMARK(BM_RepaintTime5_Segments) CHART_SIZES;
BENCHMARK(BM_RepaintDenseTime5_Columns) CHART_SIZES;
BENCHMARK(BM_RepaintDenseTime5_Segments) CHART_SIZES;
BENCHMARK(BM_HourWidthStep_Columns) CHART_SIZES;
BENCHMARK(BM_HourWidthStepDense_Columns) CHART_SIZES;

// --table: the chart's redraws and memory as rows of the comparison table bench/run.sh
// prints, each against its plain counterpart or its goal.
using Clock = std::chrono::steady_clock;

double MsSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double MsOfRepaint(Form2& form, int reps) {
    std::vector<double> times;
    for (int i = 0; i < reps; ++i) {
        const auto start = Clock::now();
        form.REPAINT();
        times.push_back(MsSince(start));
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

std::string Ms(double ms) {
    char buf[32];
    std::snprintf(buf, sizeof buf, ms < 10 ? "%.2f ms" : "%.0f ms", ms);
    return buf;
}

std::string Times(double ratio) {
    char buf[32];
    std::snprintf(buf, sizeof buf, ratio < 10 ? "%.2fx" : "%.1fx", ratio);
    return buf;
}

std::string Met(bool met) {
    return met ? "met" : "MISSED";
}

std::size_t HeapInUse() {
    const struct mallinfo2 m = mallinfo2();
    return m.uordblks + m.hblkhd;
}

// The back buffer as the plain drawing gives it, segment by segment or of the samples in view.
QImage PlainPicture(Form2& form, double* ms = nullptr,
                    ReferenceLines lines = ReferenceLines::Segments) {
    ChartPoint ends[5];
    const auto start = Clock::now();
    QImage plain = ReferenceBackBuffer(form, Gmt().Zone(), lines, ends);
    if (ms)
        *ms = MsSince(start);
    return plain;
}

// The median of reps plain drawings of the samples in view.
double MsOfPlainInView(Form2& form, int reps, QImage& picture) {
    std::vector<double> times;
    for (int i = 0; i < reps; ++i) {
        double ms = 0;
        picture = PlainPicture(form, &ms, ReferenceLines::SegmentsInView);
        times.push_back(ms);
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

bool SamePicture(Form2& form, const QImage& picture) {
    return *form.BackBuffer().hDib() == picture && form.BackBuffer().Width() == 1920 &&
           form.BackBuffer().Height() == 1000;
}

// Scrolled so that the newest sample stands near the right edge, with time or without.
int NewestInView(Form2& form, bool withTime) {
    const SampleSeries& history = form.Data().History();
    const int end = withTime ? SampleX(history.back(), history.front(), form.HourWidth())
                             : static_cast<int>(history.size());
    return std::max(end - 1800, 0);
}
void ScrollToNewest(Form2& form) {
    form.HS()->setValue(NewestInView(form, form.Check1()->isChecked()));
}

void SetView(Form2& form, bool withTime, int hourWidth) {
    form.Check1()->setChecked(withTime);
    form.Text1()->setText(QString::number(hourWidth));
    ScrollToNewest(form);
}

using TableRow = std::vector<std::string>;  // work, ours, other, ratio, goal, met

void PrintRows(std::vector<TableRow> rows) {
    std::size_t w[6] = {4, 4, 5, 5, 4, 3};
    for (const auto& r : rows) {
        for (int i = 0; i < 6; ++i)
            w[i] = std::max(w[i], r[i].size());
    }
    rows.insert(rows.begin(), {"work", "ours", "other", "ratio", "goal", "met"});
    rows.insert(rows.begin() + 1, {"", "", "", "", "", ""});
    for (const auto& r : rows) {
        if (r[0].empty()) {
            std::printf("|");
            for (std::size_t width : w)
                std::printf("%s|", std::string(width + 2, '-').c_str());
            std::printf("\n");
            continue;
        }
        std::printf("| %-*s | %*s | %-*s | %*s | %-*s | %-*s |\n", int(w[0]), r[0].c_str(),
                    int(w[1]), r[1].c_str(), int(w[2]), r[2].c_str(), int(w[3]), r[3].c_str(),
                    int(w[4]), r[4].c_str(), int(w[5]), r[5].c_str());
    }
    std::fflush(stdout);
}

void PrintRepaintTable(bool quick) {
    std::vector<TableRow> rows;
    const char* label[] = {"10^4", "10^6", "10^7"};
    const std::size_t sizes[] = {10000, 1000000, 10000000};
    const int reps = quick ? 9 : 31;

    // The whole chart's heap: the history, what the drawing keeps, the pictures.
    {
        malloc_trim(0);
        const std::size_t before = HeapInUse();
        Form2& form = Chart(sizes[2], 20);
        SetView(form, false, 30);
        form.REPAINT();
        SetView(form, true, 30);
        form.REPAINT();
        SetView(form, true, 5);
        form.REPAINT();
        const std::size_t n = form.Data().History().size();
        const double perSample = double(HeapInUse() - before) / double(n);
        const double history = double(form.Data().History().HeapBytes()) / double(n);
        rows.push_back({"whole chart heap a sample, 10^7 loaded, drawn without and with time",
                        std::to_string(int(perSample + 0.5)) + " B",
                        "history alone " + std::to_string(int(history + 0.5)) + " B",
                        Times(perSample / double(sizeof(minime))) + " the sample", "<= 64 B",
                        Met(perSample <= 64)});
    }

    struct Mode {
        const char* name;
        bool withTime;
        int hourWidth;
    };
    const Mode modes[] = {
        {"no time", false, 30}, {"time, hour 30", true, 30}, {"time, hour 5", true, 5}};
    for (const Mode& mode : modes) {
        double ours[3] = {};
        for (int s = 0; s < 3; ++s) {
            Form2& form = Chart(sizes[s], 20);
            SetView(form, mode.withTime, mode.hourWidth);
            double segments = 0;
            const QImage plain = PlainPicture(form, &segments);
            QImage inViewPicture;
            const double inView = MsOfPlainInView(form, reps, inViewPicture);
            const bool inViewSame = inViewPicture == plain;
            form.REPAINT();  // drawn once
            ours[s] = MsOfRepaint(form, reps);
            const bool same = SamePicture(form, plain);
            const std::string what = std::string("REPAINT ") + label[s] + ", " + mode.name;
            rows.push_back({what + ": columns vs plain of the samples in view", Ms(ours[s]),
                            Ms(inView) + (inViewSame ? " (same pixels)" : " (DIFFERENT)"),
                            Times(inView / ours[s]), "same pixels", Met(same && inViewSame)});
            rows.push_back({what + ": columns vs segment by segment", Ms(ours[s]), Ms(segments),
                            Times(segments / ours[s]), s == 1 ? ">= 20x" : "",
                            s == 1 ? Met(segments / ours[s] >= 20) : ""});
        }
        rows.push_back({std::string("REPAINT 10^7 / 10^4, ") + mode.name, Times(ours[2] / ours[0]),
                        "", "", "<= 3x", Met(ours[2] / ours[0] <= 3)});

        // The cost is the picture, not the history: beside a chart of two samples, the first
        // and the last of the 10^7, so that the grid and the labels in view are the same.
        Form2& two = EndsOf(Chart(sizes[2], 20));
        SetView(two, mode.withTime, mode.hourWidth);
        two.REPAINT();
        const double small = MsOfRepaint(two, reps);
        rows.push_back({std::string("REPAINT 10^7 warm vs 2 samples, ") + mode.name, Ms(ours[2]),
                        "2 samples " + Ms(small), Times(ours[2] / small), "<= 1.5x",
                        Met(ours[2] / small <= 1.5)});
    }

    // The first drawing after the time axis is switched on, and after a new hour width, timed
    // as the user meets it (the click or the box's change, which redraws), beside the warm
    // redraw of the same view that follows.
    for (int s = 1; s < 3; ++s) {
        Form2& form = Chart(sizes[s], 20);
        for (int hourWidth : {30, 5}) {
            // Drawn last at another width, so nothing kept fits the one switched on.
            SetView(form, true, hourWidth + 2);
            form.REPAINT();
            SetView(form, false, hourWidth);
            // Where the newest samples will stand once the time axis is on.
            form.HS()->setValue(NewestInView(form, true));
            form.REPAINT();
            auto start = Clock::now();
            form.Check1()->setChecked(true);
            const double toggled = MsSince(start);
            const QImage first = form.BackBuffer().hDib()->copy();
            const double warm = MsOfRepaint(form, reps);
            const QImage plain = PlainPicture(form);
            const bool same = first == plain && SamePicture(form, plain);
            const std::string at =
                std::string(", ") + label[s] + ", hour " + std::to_string(hourWidth);
            rows.push_back({"first draw after switching time on" + at + (same ? "" : " DIFFERENT"),
                            Ms(toggled), "warm " + Ms(warm), Times(toggled / warm),
                            s == 2 ? "<= 5x" : "", s == 2 ? Met(same && toggled / warm <= 5) : ""});

            start = Clock::now();
            form.Text1()->setText(QString::number(hourWidth + 1));
            const double widened = MsSince(start);
            const QImage firstWide = form.BackBuffer().hDib()->copy();
            const double warmWide = MsOfRepaint(form, reps);
            const QImage plainWide = PlainPicture(form);
            const bool sameWide = firstWide == plainWide && SamePicture(form, plainWide);
            rows.push_back({"first draw after hour width " + std::to_string(hourWidth) + " to " +
                                std::to_string(hourWidth + 1) + ", " + label[s] +
                                (sameWide ? "" : " DIFFERENT"),
                            Ms(widened), "warm " + Ms(warmWide), Times(widened / warmWide),
                            s == 2 ? "<= 5x" : "",
                            s == 2 ? Met(sameWide && widened / warmWide <= 5) : ""});
        }
    }
    PrintRows(rows);
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    if (argc >= 2 && std::strcmp(argv[1], "--table") == 0) {
        PrintRepaintTable(argc >= 3 && std::strcmp(argv[2], "--quick") == 0);
        Charts().clear();
        return 0;
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    Charts().clear();
    return 0;
}
