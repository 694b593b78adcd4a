// Speed of the core on the sizes a long contest reaches: one standings page, a delta log of a
// million lines, a merge of four logs of 250,000 lines. `wc -l` on the same million-line file
// is timed in the same run as the floor any reader of that file stands on.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "chart/SampleHistory.h"
#include "logs/FileFunc.h"
#include "logs/LogLine.h"
#include "logs/LogReader.h"
#include "merger/MergeLogs.h"
#include "poller/PageParser.h"
#include "sample/ContestantName.h"

extern char** environ;

namespace {

class BenchDir {
  public:
    BenchDir() {
        std::string tmpl =
            (std::filesystem::temp_directory_path() / "kordaxi-bench-XXXXXX").string();
        if (mkdtemp(tmpl.data()))
            path_ = tmpl;
    }
    ~BenchDir() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    std::string file(const std::string& name) const { return path_ + "/" + name; }
    const std::string& path() const { return path_; }

  private:
    std::string path_;
};

BenchDir& Dir() {
    static BenchDir dir;
    return dir;
}

// A delta log as the poller writes it: one line a few seconds apart, percentages drifting.
std::string MakeLog(std::size_t lines, unsigned seed, bool fixedForm) {
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> step(-3, 3), gap(1, 20);
    double p[5] = {40.7, 27.8, 9.6, 19.8, 2.1};
    std::string out(HeaderLine());
    out.reserve(lines * 50);
    std::int64_t seconds = static_cast<std::int64_t>(39352) * 86400 + seed % 7 * 3;
    for (std::size_t i = 0; i < lines; ++i) {
        seconds += gap(rng);
        minime s;
        s.XDATE = static_cast<double>(seconds / 86400);
        s.XTIME = static_cast<double>(seconds % 86400) / 86400.0;
        for (int k = 0; k < 5; ++k) {
            p[k] = std::max(0.0, p[k] + step(rng) / 10.0);
            s.SetP(k + 1, std::round(p[k] * 10) / 10);
        }
        if (fixedForm) {
            out += MainLogLine(cGMT::GetText(s.XDATE, s.XTIME), s, ',');
        } else {
            AppendStampedDeltaLine(out, s, ',');
        }
    }
    return out;
}

const std::string& MillionLineLog() {
    static const std::string path = [] {
        const std::string f = Dir().file("million.log");
        ReplaceFileContent(f, MakeLog(1000000, 1, false));
        return f;
    }();
    return path;
}

std::string StandingsPage() {
    std::string page = "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=windows-1251\r\n\r\n";
    while (page.size() < 6000)
        page += "<p class=\"news\">contest news and filler text</p>\n";
    page += kBlockMarker;
    const char* pct[] = {"40,7%", "27,8%", "9,6%", "19,8%", "2,1%"};
    for (int i = 1; i <= 5; ++i) {
        page += "<div class=\"winner\"><span class=\"name\">";
        page += ContestantName(i);
        page += "</span><span class=";
        page += kPercentMarker;
        page += pct[i - 1];
        page += "</span><div class=\"bar ";
        page += kBarMarker;
        page += "40px\"></div></div>\n";
    }
    while (page.size() < 11400)
        page += "<p class=\"footer\">more filler</p>\n";
    return page;
}

void BM_ParsePage(benchmark::State& state) {
    const std::string page = StandingsPage();
    for (auto _ : state) {
        minime s;
        for (int i = 1; i <= 5; ++i)
            s.SetP(i, GetPercent(page, ContestantName(i)));
        std::string line = FormattedLine(s, ',');
        benchmark::DoNotOptimize(IsValidFormattedLine(line));
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * page.size()));
}
BENCHMARK(BM_ParsePage)->Unit(benchmark::kMicrosecond);

void BM_ReadLog_1M_Reader(benchmark::State& state) {
    const std::string& f = MillionLineLog();
    for (auto _ : state) {
        std::string text;
        ReadFileBytes(f, text);
        double sum = 0;
        ReadLogSamples(text, [&sum](const minime& s) { sum += s.P1; });
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * 1000000);
}
BENCHMARK(BM_ReadLog_1M_Reader)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_ReadLog_1M_RELOADLOG(benchmark::State& state) {
    const std::string& f = MillionLineLog();
    struct NoClock : LocalClock {
        LocalDateTime Now() const override { return {60000, 0}; }
    } clock;
    const cGMT gmt(0, clock);
    for (auto _ : state) {
        SampleHistory history(gmt, ',', Dir().file("unused_delta.log"));
        history.RELOADLOG(f);
        benchmark::DoNotOptimize(history.History().size());
    }
    state.SetItemsProcessed(state.iterations() * 1000000);
}
BENCHMARK(BM_ReadLog_1M_RELOADLOG)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_WcL_1M(benchmark::State& state) {
    const std::string f = MillionLineLog();
    for (auto _ : state) {
        char* argv[] = {const_cast<char*>("wc"), const_cast<char*>("-l"),
                        const_cast<char*>(f.c_str()), nullptr};
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        pid_t pid = 0;
        if (posix_spawnp(&pid, "wc", &actions, nullptr, argv, environ) != 0) {
            state.SkipWithError("wc not found");
            break;
        }
        int status = 0;
        waitpid(pid, &status, 0);
        posix_spawn_file_actions_destroy(&actions);
    }
}
BENCHMARK(BM_WcL_1M)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();

void BM_Merge_4x250k(benchmark::State& state) {
    static const std::vector<std::string> names = [] {
        std::vector<std::string> n;
        for (unsigned i = 0; i < 4; ++i) {
            n.push_back("part" + std::to_string(i) + ".log");
            ReplaceFileContent(Dir().file(n.back()), MakeLog(250000, 10 + i, i % 2 == 1));
        }
        return n;
    }();
    for (auto _ : state) {
        const MergeResult r = MergeLogs(names, Dir().path(), ',');
        if (r.status != MergeResult::Status::Merged)
            state.SkipWithError("merge failed");
        benchmark::DoNotOptimize(r.samplesWritten);
    }
    state.SetItemsProcessed(state.iterations() * 1000000);
}
BENCHMARK(BM_Merge_4x250k)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
