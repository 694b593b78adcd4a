// One load as a user meets it, in a fresh process: the chart's RELOADLOG of a log, or the
// merge of logs into a new delta log, timed inside the process; hyperfine or /usr/bin/time
// time the whole process around it.
//   load_log FILE                 loads FILE as the chart does
//   load_log --merge DIR FILE...  merges the files (relative to DIR) into DIR's delta log
//   load_log --make N FILE        writes a delta log of N lines as the benchmarks make it
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "bench/BenchData.h"
#include "chart/SampleHistory.h"
#include "logs/cGMT.h"
#include "merger/MergeLogs.h"
#include "tests/doubles/WholeHourGmt.h"

namespace {

struct FarFuture : LocalClock {
    // No loaded sample lies ahead of this clock, so no conversion ever runs.
    LocalDateTime Now() const override { return {80000, 0}; }
};

double Since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
        .count();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 4 && std::strcmp(argv[1], "--make") == 0) {
        const std::string text = MakeLog(std::strtoull(argv[2], nullptr, 10), 1, false);
        std::ofstream(argv[3], std::ios::binary).write(text.data(), std::streamsize(text.size()));
        return 0;
    }
    if (argc >= 4 && std::strcmp(argv[1], "--merge") == 0) {
        const std::vector<std::string> names(argv + 3, argv + argc);
        const auto start = std::chrono::steady_clock::now();
        const MergeResult r = MergeLogs(names, argv[2], ',');
        std::printf("merged %zu samples read, %zu written, status %d, %.1f ms\n", r.samplesRead,
                    r.samplesWritten, static_cast<int>(r.status), Since(start));
        return r.status == MergeResult::Status::Merged ? 0 : 1;
    }
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s FILE | --merge DIR FILE... | --make N FILE\n", argv[0]);
        return 2;
    }
    FarFuture clock;
    const WholeHourGmt gmt(0, clock);
    const auto start = std::chrono::steady_clock::now();
    SampleHistory history(gmt, ',', "/dev/null");
    const LoadReport report = history.RELOADLOG(argv[1]);
    const double ms = Since(start);
    std::printf("%zu samples%s, %.1f ms\n", history.History().size(),
                report.complete ? "" : " (stopped at an unreadable line)", ms);
    return 0;
}
