// The core beside the tools a user would pick instead, in one run on the same files: reading a
// log beside `wc -l`, the merge beside GNU sort piped through awk and beside a Python script,
// the page parser beside a plain memmem scan, and the memory the history and the merge take.
//
// compare_bench [--python PATH] [--script PATH] [--quick]
//   --script: the Python merge (bench/merge_logs.py); --quick: a tenth of the data.
// The data goes into a fresh folder under TMPDIR, removed at the end.
#include <fcntl.h>
#include <malloc.h>
#include <spawn.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "bench/BenchData.h"
#include "chart/SampleHistory.h"
#include "logs/FileFunc.h"
#include "logs/LogReader.h"
#include "merger/MergeLogs.h"
#include "poller/PageParser.h"
#include "sample/ContestantName.h"

extern char** environ;

// Every allocation through operator new is counted with the size malloc really gave, so the
// history's bytes per sample include the allocator's rounding.
namespace {
std::atomic<long long> gHeapBytes{0};
}

void* operator new(std::size_t n) {
    void* p = std::malloc(n ? n : 1);
    if (!p)
        throw std::bad_alloc();
    gHeapBytes.fetch_add(static_cast<long long>(malloc_usable_size(p)), std::memory_order_relaxed);
    return p;
}
void operator delete(void* p) noexcept {
    if (!p)
        return;
    gHeapBytes.fetch_sub(static_cast<long long>(malloc_usable_size(p)), std::memory_order_relaxed);
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    operator delete(p);
}

namespace {

using Clock = std::chrono::steady_clock;

double MsSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Median of reps timings, after one run that warms the caches.
double MedianMs(int reps, const std::function<void()>& work) {
    work();
    std::vector<double> t;
    for (int i = 0; i < reps; ++i) {
        const auto start = Clock::now();
        work();
        t.push_back(MsSince(start));
    }
    std::sort(t.begin(), t.end());
    return t[t.size() / 2];
}

struct ChildRun {
    bool ok = false;
    double ms = 0;
    long maxRssKb = 0;
};

// Runs a program to its end, its output to outFile (or /dev/null), and times it.
ChildRun Run(const std::vector<std::string>& args, const std::string& outFile = "/dev/null") {
    std::vector<char*> argv;
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    ChildRun run;
    const auto start = Clock::now();
    pid_t pid = 0;
    if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0) {
        int status = 0;
        rusage usage{};
        wait4(pid, &status, 0, &usage);
        run.ms = MsSince(start);
        run.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
        run.maxRssKb = usage.ru_maxrss;
    }
    posix_spawn_file_actions_destroy(&actions);
    return run;
}

double MedianRunMs(int reps, const std::vector<std::string>& args, bool& ok,
                   const std::string& outFile = "/dev/null") {
    ok = true;
    return MedianMs(reps, [&] { ok = Run(args, outFile).ok && ok; });
}

struct Row {
    std::string work;
    std::string ours;
    std::string theirs;
    std::string ratio;
    std::string goal;
};

std::string Ms(double ms) {
    char buf[32];
    std::snprintf(buf, sizeof buf, ms < 10 ? "%.2f ms" : "%.0f ms", ms);
    return buf;
}

std::string Us(double us) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.2f us", us);
    return buf;
}

std::string Fmt(const char* format, double v) {
    char buf[64];
    std::snprintf(buf, sizeof buf, format, v);
    return buf;
}

void PrintTable(const std::vector<Row>& rows) {
    std::size_t w[5] = {4, 4, 5, 5, 4};
    for (const Row& r : rows) {
        w[0] = std::max(w[0], r.work.size());
        w[1] = std::max(w[1], r.ours.size());
        w[2] = std::max(w[2], r.theirs.size());
        w[3] = std::max(w[3], r.ratio.size());
        w[4] = std::max(w[4], r.goal.size());
    }
    auto line = [&](const std::string& a, const std::string& b, const std::string& c,
                    const std::string& d, const std::string& e) {
        std::printf("| %-*s | %*s | %-*s | %*s | %-*s |\n", int(w[0]), a.c_str(), int(w[1]),
                    b.c_str(), int(w[2]), c.c_str(), int(w[3]), d.c_str(), int(w[4]), e.c_str());
    };
    line("work", "ours", "other", "ratio", "goal");
    std::printf("|%s|%s|%s|%s|%s|\n", std::string(w[0] + 2, '-').c_str(),
                std::string(w[1] + 2, '-').c_str(), std::string(w[2] + 2, '-').c_str(),
                std::string(w[3] + 2, '-').c_str(), std::string(w[4] + 2, '-').c_str());
    for (const Row& r : rows)
        line(r.work, r.ours, r.theirs, r.ratio, r.goal);
}

struct GmtAtGreenwich : LocalClock {
    // Far in the future, so no loaded sample lies ahead of the clock.
    LocalDateTime Now() const override { return {80000, 0}; }
};

int MergeChild(int argc, char** argv) {
    // --merge-child DIR LOG...
    std::vector<std::string> names(argv + 3, argv + argc);
    const MergeResult r = MergeLogs(names, argv[2], ',');
    return r.status == MergeResult::Status::Merged ? 0 : 1;
}

std::string SelfPath() {
    std::error_code ec;
    return std::filesystem::read_symlink("/proc/self/exe", ec).string();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 3 && std::string(argv[1]) == "--merge-child")
        return MergeChild(argc, argv);

    std::string python = "python3", script;
    bool quick = false;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--python" && i + 1 < argc)
            python = argv[++i];
        else if (a == "--script" && i + 1 < argc)
            script = argv[++i];
        else if (a == "--quick")
            quick = true;
    }
    const std::size_t lines = quick ? 100000 : 1000000;
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());

    std::string tmpl = (std::filesystem::temp_directory_path() / "kordaxi-bench-XXXXXX").string();
    if (!mkdtemp(tmpl.data())) {
        std::perror("mkdtemp");
        return 1;
    }
    const std::string dir = tmpl;
    const std::string mergeDir = dir + "/merge";
    std::filesystem::create_directory(mergeDir);
    const std::string deltaLog = dir + "/" + kDeltaLogName;

    std::printf("Data in %s: a delta log and four main logs of %zu lines each, one page\n",
                dir.c_str(), lines);
    std::fflush(stdout);
    const std::string deltaText = MakeLog(lines, 1, false);
    ReplaceFileContent(deltaLog, deltaText);
    std::vector<std::string> mainLogs;
    std::uintmax_t mainBytes = 0;
    for (unsigned i = 0; i < 4; ++i) {
        mainLogs.push_back("main" + std::to_string(i + 1) + ".log");
        const std::string text = MakeLog(lines, 10 + i, true);
        mainBytes += text.size();
        ReplaceFileContent(mergeDir + "/" + mainLogs.back(), text);
    }
    const std::string page = MakeStandingsPage();
    std::printf("delta log %.1f MB, main logs %.1f MB, page %zu bytes, %u cores\n\n",
                deltaText.size() / 1e6, mainBytes / 1e6, page.size(), cores);
    std::fflush(stdout);

    std::vector<Row> rows;
    const int reps = quick ? 5 : 7;

    // Reading a log.
    bool ok = true;
    const double wc = MedianRunMs(reps, {"wc", "-l", deltaLog}, ok);
    if (!ok)
        std::printf("wc -l failed\n");
    double sum = 0;
    const double reader = MedianMs(reps, [&] {
        std::string text;
        ReadFileBytes(deltaLog, text);
        ReadLogSamples(text, [&sum](const minime& s) { sum += s.P1; });
    });
    const double pieces = MedianMs(reps, [&] {
        LogBlocks blocks;
        ReadLogFileBlocks(deltaLog, cores, blocks);
        sum += blocks.result.samples;
    });
    GmtAtGreenwich clock;
    const cGMT gmt(0, clock);
    std::size_t loaded = 0;
    const double reload = MedianMs(reps, [&] {
        SampleHistory history(gmt, ',', dir + "/unused.log");
        history.RELOADLOG(deltaLog);
        loaded = history.History().size();
    });
    const std::string n = std::to_string(lines / 1000) + "k lines";
    rows.push_back({"read log " + n + ": ReadLogSamples vs wc -l", Ms(reader), "wc -l " + Ms(wc),
                    Fmt("%.1fx", reader / wc), ""});
    rows.push_back({"read log " + n + " in pieces on all cores: ReadLogFileBlocks vs wc -l",
                    Ms(pieces), "wc -l " + Ms(wc), Fmt("%.1fx", pieces / wc), ""});
    rows.push_back({"load log " + n + ": RELOADLOG vs wc -l", Ms(reload), "wc -l " + Ms(wc),
                    Fmt("%.1fx", reload / wc), "<= 5x"});

    // The merge of four main logs.
    const int mergeReps = quick ? 3 : 5;
    MergeResult merged;
    const double merge = MedianMs(mergeReps, [&] { merged = MergeLogs(mainLogs, mergeDir, ','); });
    if (merged.status != MergeResult::Status::Merged)
        std::printf("merge failed: %s\n", merged.error.c_str());
    const std::string sortCmd =
        "cd '" + mergeDir + "' && LC_ALL=C sort -s -t \"$(printf '\\t')\" -k1.7,1.10 -k1.4,1.5 " +
        "-k1.1,1.2 -k2,2 --parallel=" + std::to_string(cores) +
        " main1.log main2.log main3.log main4.log | awk -F '\\t' " +
        "'{k = $3 FS $4 FS $5 FS $6 FS $7} k != prev {print} {prev = k}' > sorted.log";
    const double sortMs = MedianRunMs(mergeReps, {"sh", "-c", sortCmd}, ok);
    if (!ok)
        std::printf("sort pipeline failed\n");
    rows.push_back({"merge 4 x " + n + ": MergeLogs vs sort | awk", Ms(merge),
                    "sort --parallel=" + std::to_string(cores) + " | awk " + Ms(sortMs),
                    Fmt("%.2fx", merge / sortMs), "<= 0.25x"});
    const std::string sortOnly = sortCmd.substr(0, sortCmd.find(" | awk")) + " > sorted.log";
    const double sortAloneMs = MedianRunMs(mergeReps, {"sh", "-c", sortOnly}, ok);
    rows.push_back({"merge 4 x " + n + ": MergeLogs vs sort alone (no repeats dropped)", Ms(merge),
                    "sort --parallel=" + std::to_string(cores) + " " + Ms(sortAloneMs),
                    Fmt("%.2fx", merge / sortAloneMs), ""});
    if (!script.empty()) {
        std::vector<std::string> args = {python, script, mergeDir + "/python_delta.log"};
        for (const std::string& m : mainLogs)
            args.push_back(mergeDir + "/" + m);
        const ChildRun py = Run(args);
        const bool same = py.ok && ReadFileText(mergeDir + "/python_delta.log") ==
                                       ReadFileText(mergeDir + "/" + kDeltaLogName);
        rows.push_back({"merge 4 x " + n + ": MergeLogs vs Python", Ms(merge),
                        "merge_logs.py " + Ms(py.ms) + (same ? " (same bytes)" : " (DIFFERENT)"),
                        Fmt("%.3fx", merge / py.ms), ""});
    }

    // The page parser on one page.
    const int pageReps = 20000;
    int valid = 0;
    const double parse = MedianMs(5,
                                  [&] {
                                      for (int r = 0; r < pageReps; ++r) {
                                          minime s;
                                          for (int i = 1; i <= kContestantCount; ++i)
                                              s.SetP(i, GetPercent(page, ContestantName(i)));
                                          valid += IsValidFormattedLine(FormattedLine(s, ','));
                                      }
                                  }) *
                         1000.0 / pageReps;
    std::size_t found = 0;
    const double scan =
        MedianMs(5,
                 [&] {
                     for (int r = 0; r < pageReps; ++r) {
                         for (std::string_view m : {kBlockMarker, kPercentMarker, kBarMarker})
                             found +=
                                 memmem(page.data(), page.size(), m.data(), m.size()) != nullptr;
                     }
                 }) *
        1000.0 / pageReps;
    rows.push_back({"parse one page (5 percentages, validity) vs memmem of 3 markers", Us(parse),
                    "memmem " + Us(scan), Fmt("%.1fx", parse / scan), ""});

    // Memory.
    long long heapPerSample = 0;
    {
        const long long before = gHeapBytes.load();
        SampleHistory history(gmt, ',', dir + "/unused.log");
        history.RELOADLOG(deltaLog);
        loaded = history.History().size();
        heapPerSample = (gHeapBytes.load() - before) / static_cast<long long>(loaded ? loaded : 1);
    }
    rows.push_back({"history: heap bytes per sample (" + std::to_string(loaded) + " samples)",
                    std::to_string(heapPerSample) + " B",
                    "the sample itself " + std::to_string(sizeof(minime)) + " B",
                    Fmt("%.2fx", double(heapPerSample) / sizeof(minime)), "<= 80 B"});
    std::vector<std::string> childArgs = {SelfPath(), "--merge-child", mergeDir};
    childArgs.insert(childArgs.end(), mainLogs.begin(), mainLogs.end());
    const ChildRun child = Run(childArgs);
    const double samplesMb = double(merged.samplesRead) * sizeof(minime) / 1e6;
    const double rssMb = double(child.maxRssKb) * 1024.0 / 1e6;
    rows.push_back(
        {"merge: peak RSS of a process merging " + std::to_string(merged.samplesRead) + " samples",
         Fmt("%.0f MB", rssMb),
         Fmt("samples' own size %.0f MB", samplesMb) + Fmt(", files %.0f MB", mainBytes / 1e6),
         Fmt("%.2fx", rssMb / samplesMb), ""});
    if (!child.ok)
        std::printf("merge child failed\n");

    PrintTable(rows);
    std::printf("\n(checks: %zu samples loaded, %zu merged lines, %d valid pages, %zu markers)\n",
                loaded, merged.samplesWritten, valid, found);
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
    return sum > 0 ? 0 : 1;
}
