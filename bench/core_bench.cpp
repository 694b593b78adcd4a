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

#include "bench/BenchData.h"
#include "chart/SampleHistory.h"
#include "logs/FileFunc.h"
#include "logs/LogLine.h"
#include "logs/LogReader.h"
#include "merger/MergeLogs.h"
#include "poller/PageParser.h"
#include "sample/ContestantName.h"
#include "tests/doubles/WholeHourGmt.h"

// Times page parsing, two ways of reading a log, `wc -l` and a merge, each as its own benchmark.
// The input logs are made on first use, kept in one shared directory and reused by later passes.
// Each benchmark prepares its input before its timed loop, so generating the data is not part of
// the figures.
extern char** environ;

namespace {

BenchDir& Dir() {
    static BenchDir dir;
    return dir;
}

// The lambda runs once, on the first call, so whichever benchmark comes first writes the file and
// the others get the same path.
const std::string& MillionLineLog() {
    static const std::string path = [] {
        const std::string f = Dir().file("million.log");
        ReplaceFileContent(f, MakeLog(1000000, 1, false));
        return f;
    }();
    return path;
}

void BM_ParsePage(benchmark::State& state) {
    const std::string page = MakeStandingsPage();
    for (auto _ : state) {
        minime s;
        for (int i = 1; i <= 5; ++i)
            s.SetP(i, GetPercent(page, ContestantName(i)));
        std::string line = FormattedLine(s, ',');
        benchmark::DoNotOptimize(IsValidFormattedLine(line));
    }
    // Counts input bytes only: the rate is page size times passes, whatever the length of the
    // formatted line.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * page.size()));
}
BENCHMARK(BM_ParsePage)->Unit(benchmark::kMicrosecond);

void BM_ReadLog_1M_Reader(benchmark::State& state) {
    const std::string& f = MillionLineLog();
    for (auto _ : state) {
        // Declared inside the loop so that each pass pays for the buffer and the file read as well
        // as the parsing.
        std::string text;
        ReadFileBytes(f, text);
        double sum = 0;
        ReadLogLines(text, 0, [&sum](const minime& s) { sum += s.P1; });
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * 1000000);
}
BENCHMARK(BM_ReadLog_1M_Reader)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_ReadLog_1M_RELOADLOG(benchmark::State& state) {
    const std::string& f = MillionLineLog();
    // A fixed time keeps the reload independent of when the benchmark is run.
    struct NoClock : LocalClock {
        LocalDateTime Now() const override { return {60000, 0}; }
    } clock;
    const WholeHourGmt gmt(0, clock);
    for (auto _ : state) {
        // A new history for each pass, so no samples carry over; building and destroying it is
        // timed too.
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
        // Descriptor 1 is the child's stdout; its count must not mix with the benchmark's report.
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        pid_t pid = 0;
        if (posix_spawnp(&pid, "wc", &actions, nullptr, argv, environ) != 0) {
            state.SkipWithError("wc not found");
            break;
        }
        int status = 0;
        // Keeps the child's whole run inside the timed pass and reaps it, so no zombies pile up.
        waitpid(pid, &status, 0);
        posix_spawn_file_actions_destroy(&actions);
    }
}
// Wall time, because the work is done in a child whose CPU time is not this process's.
BENCHMARK(BM_WcL_1M)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();

void BM_Merge_4x250k(benchmark::State& state) {
    static const std::vector<std::string> names = [] {
        std::vector<std::string> n;
        for (unsigned i = 0; i < 4; ++i) {
            n.push_back("part" + std::to_string(i) + ".log");
            // Parts 0 to 3 get 10, 11, 12, 13 and false, true, false, true, so no two logs share
            // their arguments.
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
    // 4 x 250,000 lines, so the rate compares directly with the million-line reads.
    state.SetItemsProcessed(state.iterations() * 1000000);
}
BENCHMARK(BM_Merge_4x250k)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
