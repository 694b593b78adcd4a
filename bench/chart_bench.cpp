// Speed of the chart's redraw on the histories a long contest reaches: 10^4, 10^6 and 10^7
// samples, a sample every 1 to 20 seconds (or every second) with the percentages drifting,
// drawn into a 1920 × 1000 picture scrolled to the newest samples, with and without the time
// axis. Each case runs twice: lines drawn by pixel column (what the window does) and segment by
// segment through the device context (the plain drawing the columns must equal).
// chart_bench --table [--quick]: the same redraws timed plainly, printed as rows of the
// comparison table (bench/run.sh), with the ratios and a check that the pixels are the same.
#include <benchmark/benchmark.h>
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
#include "logs/FileFunc.h"
#include "logs/LogLine.h"

namespace {

struct FarClock : LocalClock {
    LocalDateTime Now() const override { return {60000, 0}; }  // 2064: every sample is past
};

BenchDir& Dir() {
    static BenchDir dir("kordaxi-chart-bench");
    return dir;
}

const cGMT& Gmt() {
    static FarClock clock;
    static const cGMT gmt(0, clock);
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

void Repaint(benchmark::State& state, bool withTime, int hourWidth, Form2::LineDrawing drawing,
             int maxGap = 20) {
    const auto samples = static_cast<std::size_t>(state.range(0));
    Form2& form = Chart(samples, maxGap);
    form.Check1()->setChecked(withTime);
    form.Text1()->setText(QString::number(hourWidth));
    form.SetLineDrawing(drawing);
    if (form.BackBuffer().Width() != 1920 || form.BackBuffer().Height() != 1000) {
        state.SkipWithError("the picture is not 1920 x 1000");
        return;
    }
    // Scrolled so that the newest sample stands near the right edge.
    const SampleSeries& history = form.Data().History();
    const int end = withTime ? SampleX(history.back(), history.front(), form.HourWidth())
                             : static_cast<int>(history.size());
    form.HS()->setValue(std::max(end - 1800, 0));
    for (auto _ : state)
        form.REPAINT();
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(samples));
}

void BM_Repaint_Columns(benchmark::State& state) {
    Repaint(state, false, 30, Form2::LineDrawing::Columns);
}
void BM_Repaint_Segments(benchmark::State& state) {
    Repaint(state, false, 30, Form2::LineDrawing::Segments);
}
void BM_RepaintTime30_Columns(benchmark::State& state) {
    Repaint(state, true, 30, Form2::LineDrawing::Columns);
}
void BM_RepaintTime30_Segments(benchmark::State& state) {
    Repaint(state, true, 30, Form2::LineDrawing::Segments);
}
// Hour width 5: some 70 samples to a pixel column.
void BM_RepaintTime5_Columns(benchmark::State& state) {
    Repaint(state, true, 5, Form2::LineDrawing::Columns);
}
void BM_RepaintTime5_Segments(benchmark::State& state) {
    Repaint(state, true, 5, Form2::LineDrawing::Segments);
}

// A sample every second at hour width 5: 720 samples to a pixel column, 1.4 million in view.
void BM_RepaintDenseTime5_Columns(benchmark::State& state) {
    Repaint(state, true, 5, Form2::LineDrawing::Columns, 1);
}
void BM_RepaintDenseTime5_Segments(benchmark::State& state) {
    Repaint(state, true, 5, Form2::LineDrawing::Segments, 1);
}

// A new hour width each time (5 and 6 in turn): every x and every run worked out afresh, as when
// the user steps the hour-width box.
void HourWidthSteps(benchmark::State& state, int maxGap) {
    const auto samples = static_cast<std::size_t>(state.range(0));
    Form2& form = Chart(samples, maxGap);
    form.Check1()->setChecked(true);
    form.SetLineDrawing(Form2::LineDrawing::Columns);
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

// --table: REPAINT by pixel column beside the plain drawing, in the table bench/run.sh prints.
double MsOfRepaint(Form2& form, int reps) {
    std::vector<double> times;
    for (int i = 0; i < reps; ++i) {
        const auto start = std::chrono::steady_clock::now();
        form.REPAINT();
        times.push_back(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                .count());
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
    std::snprintf(buf, sizeof buf, "%.1fx", ratio);
    return buf;
}

void PrintRepaintTable(bool quick) {
    struct Mode {
        const char* name;
        bool withTime;
        int hourWidth;
    };
    const Mode modes[] = {
        {"no time", false, 30}, {"time, hour 30", true, 30}, {"time, hour 5", true, 5}};
    const std::size_t sizes[] = {10000, 1000000, 10000000};
    std::vector<std::vector<std::string>> rows;
    for (const Mode& mode : modes) {
        double ours[3] = {}, plain[3] = {};
        bool same = true;
        for (int s = 0; s < 3; ++s) {
            Form2& form = Chart(sizes[s], 20);
            form.Check1()->setChecked(mode.withTime);
            form.Text1()->setText(QString::number(mode.hourWidth));
            const SampleSeries& history = form.Data().History();
            const int end = mode.withTime
                                ? SampleX(history.back(), history.front(), form.HourWidth())
                                : static_cast<int>(history.size());
            form.HS()->setValue(std::max(end - 1800, 0));
            form.SetLineDrawing(Form2::LineDrawing::Segments);
            plain[s] = MsOfRepaint(form, sizes[s] >= 10000000 || quick ? 1 : 3);
            const QImage plainPicture = form.BackBuffer().hDib()->copy();
            form.SetLineDrawing(Form2::LineDrawing::Columns);
            form.REPAINT();  // drawn once
            ours[s] = MsOfRepaint(form, quick ? 9 : 31);
            same = same && *form.BackBuffer().hDib() == plainPicture &&
                   form.BackBuffer().Width() == 1920 && form.BackBuffer().Height() == 1000;
            const char* label[] = {"10^4", "10^6", "10^7"};
            rows.push_back({std::string("REPAINT ") + label[s] + " samples, " + mode.name,
                            Ms(ours[s]), "plain " + Ms(plain[s]), Times(plain[s] / ours[s]),
                            s == 1 ? ">= 20x" : ""});
        }
        rows.push_back({std::string("REPAINT 10^7 / 10^4, ") + mode.name, Times(ours[2] / ours[0]),
                        "", "", "<= 3x"});
        rows.push_back({std::string("REPAINT pixels beside plain, ") + mode.name,
                        same ? "identical" : "DIFFERENT", "", "", "identical"});
    }
    std::size_t w[5] = {4, 4, 5, 5, 4};
    for (const auto& r : rows) {
        for (int i = 0; i < 5; ++i)
            w[i] = std::max(w[i], r[i].size());
    }
    rows.insert(rows.begin(), {"work", "ours", "other", "ratio", "goal"});
    rows.insert(rows.begin() + 1, {"", "", "", "", ""});
    for (const auto& r : rows) {
        if (r[0].empty()) {
            std::printf("|%s|%s|%s|%s|%s|\n", std::string(w[0] + 2, '-').c_str(),
                        std::string(w[1] + 2, '-').c_str(), std::string(w[2] + 2, '-').c_str(),
                        std::string(w[3] + 2, '-').c_str(), std::string(w[4] + 2, '-').c_str());
            continue;
        }
        std::printf("| %-*s | %*s | %-*s | %*s | %-*s |\n", int(w[0]), r[0].c_str(), int(w[1]),
                    r[1].c_str(), int(w[2]), r[2].c_str(), int(w[3]), r[3].c_str(), int(w[4]),
                    r[4].c_str());
    }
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
