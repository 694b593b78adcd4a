// Our steps beside the tools a user would pick instead, in one run on the same files, each on
// all cores and pinned to two: loading a delta log beside `wc -l`; the merge of four main logs
// beside GNU sort piped through awk, `sort -m` through awk, a Python script and the
// durable-write floor; the page parser beside a memmem scan; and the bytes the history takes a
// sample. Each of our steps is timed warm, in this process, and as a fresh process (a driver
// beside this program: load_log, merge_driver, parse_page); every other tool runs as a fresh
// process. Peak memory is the child's ru_maxrss (for a pipeline, its largest process).
//
// compare_bench [--python PATH] [--script PATH] [--quick]
//   --script: the Python merge (bench/merge_logs.py); --quick: a tenth of the data.
// The data goes into a fresh folder under TMPDIR, removed at the end.
#include <fcntl.h>
#include <malloc.h>
#include <sched.h>
#include <spawn.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "bench/BenchData.h"
#include "chart/SampleHistory.h"
#include "logs/FileFunc.h"
#include "logs/LogFileReader.h"
#include "merger/MergeLogs.h"
#include "poller/PageParser.h"
#include "sample/ContestantName.h"
#include "tests/doubles/WholeHourGmt.h"

// Times each step on two CPU sets and gathers the results as rows of text, printed as one table at
// the end. CpuSets chooses the sets, MedianMs times work inside this process under a Pinned scope,
// and Fresh times child processes through Run, which reads their time and peak memory from a stat
// file. main must set gRunChild and gStatFile before the first Run, and must write the input files
// before any step reads them. The merge steps also depend on each other: the merged log our step
// leaves behind is what the other tools' outputs are checked against.
extern char** environ;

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
    // With 9 timings this is index 4, the true middle; an even count would give the upper of the
    // two middle values. reps must be at least 1, or there is no element to read.
    return t[t.size() / 2];
}

// The CPUs a row runs on: all this process may use, or the first two of them.
struct Cpus {
    std::string name;
    cpu_set_t set;
    // The number of CPUs in set; it also serves as the thread count handed to ReadLogFileBlocks
    // and to sort --parallel, so both match the pinning.
    int count = 0;
};

// The order matters: main takes element 0 as the set of all CPUs and picks its goals by it.
std::vector<Cpus> CpuSets() {
    Cpus all{"all", {}, 0};
    CPU_ZERO(&all.set);
    // Reads the affinity mask instead of counting the machine's CPUs, so a run started under a CPU
    // limit stays inside it.
    sched_getaffinity(0, sizeof all.set, &all.set);
    all.count = CPU_COUNT(&all.set);
    Cpus two{"", {}, 0};
    CPU_ZERO(&two.set);
    // Takes the lowest-numbered CPUs that are allowed. If 4 to 7 are allowed, CPUs 4 and 5 are
    // chosen and the name becomes "2 (4,5)".
    for (int c = 0; c < CPU_SETSIZE && two.count < 2; ++c) {
        if (CPU_ISSET(c, &all.set)) {
            CPU_SET(c, &two.set);
            if (two.count)
                two.name += ',';
            two.name += std::to_string(c);
            ++two.count;
        }
    }
    all.name = std::to_string(all.count) + " (all)";
    two.name = "2 (" + two.name + ")";
    return {all, two};
}

// This thread, and every thread and process it starts meanwhile, runs on the given CPUs.
class Pinned {
  public:
    // The old mask has to be read before the new one is set, since the destructor puts it back.
    // Threads that already run when the scope opens keep their own mask.
    explicit Pinned(const Cpus& cpus) {
        CPU_ZERO(&saved_);
        sched_getaffinity(0, sizeof saved_, &saved_);
        sched_setaffinity(0, sizeof cpus.set, &cpus.set);
    }
    ~Pinned() { sched_setaffinity(0, sizeof saved_, &saved_); }
    // A copy would restore the saved mask a second time, at the end of its own life, and could
    // undo a pin set since.
    Pinned(const Pinned&) = delete;
    Pinned& operator=(const Pinned&) = delete;

  private:
    cpu_set_t saved_;
};

// A default ChildRun means failure: ok stays false and the numbers stay 0 until a stat file has
// been read.
struct ChildRun {
    bool ok = false;
    double ms = 0;
    long maxRssKb = 0;
};

// Runs a program to its end through run_child, its output to outFile (or /dev/null), and
// times it.
std::string gRunChild, gStatFile;

// The child gets the stat file and the output file as its first two arguments, then the command to
// run. The time and peak come from the stat file, not from a clock in this process, so the cost of
// spawning run_child is not measured here.
ChildRun Run(const std::vector<std::string>& args, const std::string& outFile = "/dev/null") {
    std::vector<std::string> all = {gRunChild, gStatFile, outFile};
    all.insert(all.end(), args.begin(), args.end());
    // These pointers lead into the strings of all, so all must stay alive and unchanged until the
    // spawn is done. The array must end in a null pointer.
    std::vector<char*> argv;
    for (const std::string& a : all)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ChildRun run;
    // Removes the numbers of the run before, so that a child which writes no stat file cannot pass
    // with old ones.
    std::remove(gStatFile.c_str());
    pid_t pid = 0;
    // posix_spawn does not search PATH, which is why gRunChild holds a path and not a bare name.
    if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0)
        return run;
    int status = 0;
    waitpid(pid, &status, 0);
    const std::string stat = ReadFileText(gStatFile);
    int exitStatus = -1;
    // Two statuses must be 0: that of run_child itself and the third number in the stat file.
    // "12.5 3400 0" gives 12.5 ms, 3400 KiB and ok; "12.5 3400 1" keeps the numbers but leaves ok
    // false.
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0 &&
        std::sscanf(stat.c_str(), "%lf %ld %d", &run.ms, &run.maxRssKb, &exitStatus) == 3)
        run.ok = exitStatus == 0;
    return run;
}

// reps fresh processes on the given CPUs after one that warms the page cache: the median time,
// the largest peak memory, and whether every run succeeded.
ChildRun Fresh(int reps, const Cpus& cpus, const std::vector<std::string>& args,
               const std::string& outFile = "/dev/null") {
    // Pinned before the first Run, because a child inherits the mask its parent has when it is
    // started.
    const Pinned pinned(cpus);
    // The time of this warming run is overwritten by the median below, but its peak memory and its
    // success still count.
    ChildRun result = Run(args, outFile);
    std::vector<double> t;
    for (int i = 0; i < reps; ++i) {
        const ChildRun r = Run(args, outFile);
        result.ok = result.ok && r.ok;
        result.maxRssKb = std::max(result.maxRssKb, r.maxRssKb);
        t.push_back(r.ms);
    }
    std::sort(t.begin(), t.end());
    result.ms = t[t.size() / 2];
    return result;
}

// Short times keep two decimals: 3.456 becomes "3.46 ms", while 12.3 becomes "12 ms".
std::string Ms(double ms) {
    char buf[32];
    std::snprintf(buf, sizeof buf, ms < 10 ? "%.2f ms" : "%.0f ms", ms);
    return buf;
}

std::string Us(double us) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.1f us", us);
    return buf;
}

// Takes KiB, the unit Linux uses for ru_maxrss: 2560 gives "2.5 MiB".
std::string MiB(long kb) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.1f MiB", kb / 1024.0);
    return buf;
}

// format must consume exactly one double. A text longer than 63 characters is cut, not overrun.
std::string Fmt(const char* format, double v) {
    char buf[64];
    std::snprintf(buf, sizeof buf, format, v);
    return buf;
}

// Cells are finished text, and an empty string prints as a blank cell. Rows are filled by
// position, so a new or moved field needs the same change in CellsOf, in the header row of
// PrintTable, in the array sizes and in every push_back in main.
struct Row {
    std::string work;
    std::string cores;
    std::string warm;  // ours, warm in this process
    std::string fresh;
    std::string peak;
    std::string other;
    std::string otherFresh;
    std::string otherPeak;
    std::string ratio;
    std::string goal;
    std::string met;
};

// The verdict on a ratio that must stay at or below its goal.
std::string Met(double ratio, double goal) {
    // The goal itself still counts as met. An infinite or NaN ratio, as a division by a time of 0
    // gives, reads MISSED.
    return std::isfinite(ratio) && ratio <= goal ? "met" : "MISSED";
}

using Cells = std::array<const std::string*, 11>;

// The pointers lead into r, so the result is good only while that row lives and stays where it is.
// Their order is the column order.
Cells CellsOf(const Row& r) {
    return {&r.work,       &r.cores,     &r.warm,  &r.fresh, &r.peak, &r.other,
            &r.otherFresh, &r.otherPeak, &r.ratio, &r.goal,  &r.met};
}

// Needs two passes: every row must be measured before the first line is printed, since one wide
// cell sets the width of its whole column.
void PrintTable(const std::vector<Row>& rows) {
    const Row head{"work",        "cores",      "ours warm", "ours fresh", "ours peak", "other",
                   "other fresh", "other peak", "ratio",     "goal",       "met"};
    std::array<std::size_t, 11> w{};
    auto widen = [&w](const Row& r) {
        const Cells c = CellsOf(r);
        for (std::size_t i = 0; i < c.size(); ++i)
            w[i] = std::max(w[i], c[i]->size());
    };
    widen(head);
    for (const Row& r : rows)
        widen(r);
    auto line = [&w](const Row& r) {
        const Cells c = CellsOf(r);
        std::printf("|");
        for (std::size_t i = 0; i < c.size(); ++i) {
            // Columns 0, 5, 9 and 10 (work, other, goal, met) hold words and align left; the
            // others are mostly figures and align right so that they can be compared down the
            // column.
            const bool left = i == 0 || i == 5 || i == 9 || i == 10;
            std::printf(left ? " %-*s |" : " %*s |", int(w[i]), c[i]->c_str());
        }
        std::printf("\n");
    };
    line(head);
    // The rule under the header. Each run of dashes is two longer than the column width, for the
    // space on either side of a cell, which also makes the output a valid Markdown table.
    std::printf("|");
    for (std::size_t width : w)
        std::printf("%s|", std::string(width + 2, '-').c_str());
    std::printf("\n");
    for (const Row& r : rows)
        line(r);
}

// A clock that stands still, so the results do not depend on the day of the run.
struct GmtAtGreenwich : LocalClock {
    // Far in the future, so no loaded sample lies ahead of the clock.
    LocalDateTime Now() const override { return {80000, 0}; }
};

// Each view keeps its newline, and the views point into text, which must outlive them. "a\nb"
// gives "a\n" and "b"; a newline at the very end adds no empty line, and empty text gives no
// lines.
std::vector<std::string_view> Lines(std::string_view text) {
    std::vector<std::string_view> out;
    for (std::size_t at = 0; at < text.size();) {
        std::size_t end = text.find('\n', at);
        end = end == std::string_view::npos ? text.size() : end + 1;
        out.push_back(text.substr(at, end - at));
        at = end;
    }
    return out;
}

// The line ending is dropped first, so a CRLF file compares equal to an LF one. Empty fields are
// kept: two tabs in a row give an empty field between them, and an empty line gives one empty
// field.
std::vector<std::string_view> Fields(std::string_view line) {
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
        line.remove_suffix(1);
    std::vector<std::string_view> out;
    for (std::size_t at = 0;;) {
        const std::size_t tab = line.find('\t', at);
        out.push_back(line.substr(at, tab == std::string_view::npos ? tab : tab - at));
        if (tab == std::string_view::npos)
            return out;
        at = tab + 1;
    }
}

// "40,70" and "40.7" both become 40.7. Text with no number at its start gives NaN, which equals
// nothing, so two unreadable fields count as different.
double Number(std::string_view text) {
    std::string s(text);
    std::replace(s.begin(), s.end(), ',', '.');
    char* end = nullptr;
    const double v = std::strtod(s.c_str(), &end);
    return end == s.c_str() ? NAN : v;
}

// Whether another tool's merge holds our lines in our order, the header first: the same date and
// time texts and the same five numbers, however they are written ("40,70" beside "40,7").
std::string SameLines(const std::string& oursFile, const std::string& theirsFile) {
    const std::string oursText = ReadFileText(oursFile), theirsText = ReadFileText(theirsFile);
    const auto ours = Lines(oursText), theirs = Lines(theirsText);
    // An empty file on either side ends here too, which makes the index 0 valid for both.
    if (ours.empty() || theirs.empty() || Fields(ours[0]) != Fields(theirs[0]))
        return "header NOT first";
    // Must come before the loop, which uses one index for both files.
    if (ours.size() != theirs.size())
        return "DIFFERENT: " + std::to_string(theirs.size()) + " lines, ours " +
               std::to_string(ours.size());
    for (std::size_t i = 1; i < ours.size(); ++i) {
        const auto a = Fields(ours[i]), b = Fields(theirs[i]);
        // Date and time must match as text. The five numbers after them are compared by value, and
        // only when both lines have exactly seven fields.
        bool same = a.size() == 7 && b.size() == 7 && a[0] == b[0] && a[1] == b[1];
        for (std::size_t k = 2; same && k < 7; ++k)
            same = Number(a[k]) == Number(b[k]);
        if (!same)
            return "DIFFERENT at line " + std::to_string(i + 1);
    }
    return "same lines";
}

// The logs with their data lines shuffled, the header kept first: inputs out of time order.
std::string Shuffled(const std::string& text, unsigned seed) {
    // The text must hold at least a header line, and every line must end in a newline, because the
    // pieces are joined again just as they were cut. The views are shuffled, not the strings, so
    // text is copied only once, into out.
    const auto lines = Lines(text);
    std::vector<std::string_view> data(lines.begin() + 1, lines.end());
    std::shuffle(data.begin(), data.end(), std::mt19937(seed));
    std::string out(lines.front());
    out.reserve(text.size());
    for (std::string_view l : data)
        out += l;
    return out;
}

// Follows the link to the running program, so the drivers beside it are found whatever the current
// folder is.
std::string SelfDir() {
    std::error_code ec;
    return std::filesystem::read_symlink("/proc/self/exe", ec).parent_path().string();
}

bool Executable(const std::string& path) {
    return ::access(path.c_str(), X_OK) == 0;
}

}  // namespace

int main(int argc, char** argv) {
    std::string python = "python3", script;
    bool quick = false;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // An option that needs a value but comes last is ignored, as is any unknown argument.
        if (a == "--python" && i + 1 < argc)
            python = argv[++i];
        else if (a == "--script" && i + 1 < argc)
            script = argv[++i];
        else if (a == "--quick")
            quick = true;
    }
    const std::size_t lines = quick ? 100000 : 1000000;
    const std::vector<Cpus> cpuSets = CpuSets();
    const std::string bin = SelfDir();
    const std::string loadLog = bin + "/load_log", mergeDriver = bin + "/merge_driver",
                      parsePage = bin + "/parse_page";
    gRunChild = bin + "/run_child";
    // Checked before the temporary folder is made, so leaving here has nothing to clean up.
    for (const std::string& driver : {loadLog, mergeDriver, parsePage, gRunChild}) {
        if (!Executable(driver)) {
            std::fprintf(stderr, "%s is missing: build it beside compare_bench\n", driver.c_str());
            return 1;
        }
    }

    // mkdtemp writes the chosen name over the XXXXXX in place, so it needs a writable buffer, and
    // the path is known only after the call.
    std::string tmpl = (std::filesystem::temp_directory_path() / "kordaxi-bench-XXXXXX").string();
    if (!mkdtemp(tmpl.data())) {
        std::perror("mkdtemp");
        return 1;
    }
    const std::string dir = tmpl;
    const std::string mergeDir = dir + "/merge", shuffledDir = dir + "/shuffled";
    std::filesystem::create_directory(mergeDir);
    std::filesystem::create_directory(shuffledDir);
    const std::string deltaLog = dir + "/" + kDeltaLogName;
    const std::string pageFile = dir + "/page.html";
    gStatFile = dir + "/child.stat";

    std::printf(
        "Data in a fresh folder under TMPDIR: a delta log and four main logs of %zu lines "
        "each (and the same four shuffled), one page\n",
        lines);
    // Flushed so the line shows before the slow generation of data, even when the output goes to a
    // pipe.
    std::fflush(stdout);
    const std::string deltaText = MakeLog(lines, 1, false);
    ReplaceFileContent(deltaLog, deltaText);
    std::vector<std::string> mainLogs;
    std::uintmax_t mainBytes = 0;
    for (unsigned i = 0; i < 4; ++i) {
        mainLogs.push_back("main" + std::to_string(i + 1) + ".log");
        const std::string text = MakeLog(lines, 10 + i, true);
        mainBytes += text.size();
        // Both folders use the same file names, so one list of names serves both merges and both
        // sort commands.
        ReplaceFileContent(mergeDir + "/" + mainLogs.back(), text);
        ReplaceFileContent(shuffledDir + "/" + mainLogs.back(), Shuffled(text, i));
    }
    const std::string page = MakeStandingsPage();
    ReplaceFileContent(pageFile, page);
    std::printf("delta log %.1f MB, main logs %.1f MB, page %zu bytes, cores: %s and %s\n\n",
                deltaText.size() / 1e6, mainBytes / 1e6, page.size(), cpuSets[0].name.c_str(),
                cpuSets[1].name.c_str());
    std::fflush(stdout);

    std::vector<Row> rows;
    // The repeat counts are odd, so each median is a measured run with as many runs on either
    // side.
    const int reps = quick ? 5 : 9;
    const int mergeReps = quick ? 3 : 5;
    const int otherReps = 3;  // the sort pipelines take seconds each
    const std::string n = std::to_string(lines / 1000) + "k";
    GmtAtGreenwich clock;
    const WholeHourGmt gmt(0, clock);
    // Collects results of the timed work, so that the work has a visible use and cannot be
    // optimized away; the exit status depends on it.
    double sum = 0;
    std::size_t loaded = 0;

    // Loading the delta log as the chart does.
    for (const Cpus& cpus : cpuSets) {
        // Compares addresses, so the loop must go over cpuSets by reference; a copied element
        // would never match.
        const bool all = &cpus == &cpuSets[0];
        double warm = 0, reader = 0;
        {
            const Pinned pinned(cpus);
            warm = MedianMs(reps, [&] {
                // A new history for each repeat, so every load starts empty; building and
                // destroying it are part of the time.
                SampleHistory history(gmt, ',', dir + "/unused.log");
                history.RELOADLOG(deltaLog);
                loaded = history.History().size();
            });
            reader = MedianMs(reps, [&] {
                LogBlocks blocks;
                ReadLogFileBlocks(deltaLog, static_cast<unsigned>(cpus.count), blocks);
                sum += blocks.result.samples;
            });
        }
        const ChildRun fresh = Fresh(reps, cpus, {loadLog, deltaLog});
        const ChildRun wc = Fresh(reps, cpus, {"wc", "-l", deltaLog});
        const double goal = all ? 2 : 4;
        // Both sides are fresh processes, so start-up counts for both. 30 ms beside 20 ms for wc
        // is "1.5x", which meets the goal of 2 on all cores.
        const double ratio = fresh.ms / wc.ms;
        rows.push_back({"load " + n + "-line delta log (RELOADLOG; load_log)", cpus.name, Ms(warm),
                        Ms(fresh.ms) + (fresh.ok ? "" : " FAILED"), MiB(fresh.maxRssKb), "wc -l",
                        Ms(wc.ms), MiB(wc.maxRssKb), Fmt("%.1fx", ratio),
                        Fmt("<= %.0fx fresh", goal), Met(ratio, goal)});
        // This row sets our warm time against a fresh wc, so it has no goal and no verdict.
        rows.push_back({"read " + n + "-line delta log in pieces (ReadLogFileBlocks)", cpus.name,
                        Ms(reader), "", "", "wc -l", Ms(wc.ms), "", Fmt("%.1fx", reader / wc.ms),
                        "", ""});
    }

    // The merge of four main logs, in time order each, and the same shuffled.
    MergeResult merged;
    const std::string ours = mergeDir + "/" + kDeltaLogName;
    std::string
        reversed;  // later-read first at the same moment: a stable sort reads them last first
    // Gives " main4.log main3.log main2.log main1.log", each name with a space before it so that
    // it can be appended straight to a command.
    for (auto it = mainLogs.rbegin(); it != mainLogs.rend(); ++it)
        reversed += " " + *it;
    // The shell makes the tab with printf, since sort -t wants the single character and not a
    // backslash and a t.
    const std::string tab = "\"$(printf '\\t')\"";
    // Numeric keys: the header's are no numbers, 0, so it stays first.
    const std::string keys = " -k1.7,1.10n -k1.4,1.5n -k1.1,1.2n -k2,2";
    // Drops a line when its five numbers repeat those of the line just before it, whatever its
    // date and time. Values A A B A leave A B A. The separators in the key keep "1","12" apart
    // from "11","2", and the header passes because nothing comes before it.
    const std::string dedup =
        " | awk -F '\\t' "
        "'{k = $3 FS $4 FS $5 FS $6 FS $7} k != prev {print} {prev = k}'";
    for (const Cpus& cpus : cpuSets) {
        const bool all = &cpus == &cpuSets[0];
        double warm = 0;
        {
            const Pinned pinned(cpus);
            warm = MedianMs(mergeReps, [&] { merged = MergeLogs(mainLogs, mergeDir, ','); });
        }
        // A failed merge is reported, but the other rows are still measured.
        if (merged.status != MergeResult::Status::Merged)
            std::printf("merge failed: %s\n", merged.error.c_str());
        std::vector<std::string> args = {mergeDriver, "merge", mergeDir};
        args.insert(args.end(), mainLogs.begin(), mainLogs.end());
        const ChildRun fresh = Fresh(mergeReps, cpus, args);
        const std::string freshText = Ms(fresh.ms) + (fresh.ok ? "" : " FAILED");
        // The size of our output, taken after the merge so that the floor below writes just as
        // many bytes.
        const std::string bytes = std::to_string(std::filesystem::file_size(ours));

        // The cd lets the bare log names work and keeps sorted.log beside them. LC_ALL=C makes
        // sort compare bytes, and -s leaves lines of the same moment in the order of the input
        // files, on which the result depends.
        const std::string sortCmd = "cd '" + mergeDir + "' && LC_ALL=C sort -s -t " + tab + keys +
                                    " --parallel=" + std::to_string(cpus.count) + reversed + dedup +
                                    " > sorted.log";
        const ChildRun sortAwk = Fresh(otherReps, cpus, {"sh", "-c", sortCmd});
        // Compared after the timing, so the check costs neither side anything.
        const std::string sortSame = SameLines(ours, mergeDir + "/sorted.log");
        const double sortRatio = fresh.ms / sortAwk.ms;
        rows.push_back(
            {"merge 4 x " + n + " lines (MergeLogs; merge_driver)", cpus.name, Ms(warm), freshText,
             MiB(fresh.maxRssKb),
             "sort --parallel=" + std::to_string(cpus.count) + " | awk (" + sortSame + ")",
             Ms(sortAwk.ms), MiB(sortAwk.maxRssKb), Fmt("%.2fx", sortRatio),
             all ? "<= 0.15x fresh" : "<= 0.2x fresh",
             sortAwk.ok ? Met(sortRatio, all ? 0.15 : 0.2) : "sort FAILED"});

        // With -m sort only merges and does not sort, so this holds only because each main log is
        // in time order already; the shuffled logs below cannot use it.
        const std::string mergeCmd = "cd '" + mergeDir + "' && LC_ALL=C sort -m -s -t " + tab +
                                     keys + reversed + dedup + " > merged.log";
        const ChildRun sortM = Fresh(otherReps, cpus, {"sh", "-c", mergeCmd});
        const std::string mergeSame = SameLines(ours, mergeDir + "/merged.log");
        rows.push_back({"merge 4 x " + n + " lines", cpus.name, Ms(warm), freshText,
                        MiB(fresh.maxRssKb), "LC_ALL=C sort -m | awk (" + mergeSame + ")",
                        Ms(sortM.ms), MiB(sortM.maxRssKb), Fmt("%.2fx", fresh.ms / sortM.ms), "",
                        sortM.ok ? "" : "sort -m FAILED"});

        std::vector<std::string> floorArgs = {mergeDriver, "floor", mergeDir, bytes};
        floorArgs.insert(floorArgs.end(), mainLogs.begin(), mainLogs.end());
        const ChildRun floor = Fresh(mergeReps, cpus, floorArgs);
        const double floorRatio = fresh.ms / floor.ms;
        rows.push_back({"merge 4 x " + n + " lines", cpus.name, Ms(warm), freshText,
                        MiB(fresh.maxRssKb),
                        "durable-write floor (read, write " + bytes + " B, fsync, rename)",
                        Ms(floor.ms), MiB(floor.maxRssKb), Fmt("%.2fx", floorRatio),
                        "<= 1.3x fresh", floor.ok ? Met(floorRatio, 1.3) : "floor FAILED"});

        if (!script.empty()) {
            std::vector<std::string> pyArgs = {python, script, mergeDir + "/python_delta.log"};
            for (const std::string& m : mainLogs)
                pyArgs.push_back(mergeDir + "/" + m);
            ChildRun py;
            {
                // Run does not pin by itself as Fresh does, so this single run needs its own
                // scope.
                const Pinned pinned(cpus);
                py = Run(pyArgs);
            }
            // Stricter than SameLines: the script must give the same bytes, number format
            // included. A failed run counts as different without reading its file.
            const bool same =
                py.ok && ReadFileText(mergeDir + "/python_delta.log") == ReadFileText(ours);
            rows.push_back({"merge 4 x " + n + " lines", cpus.name, Ms(warm), freshText,
                            MiB(fresh.maxRssKb),
                            std::string("merge_logs.py, one run (") +
                                (same ? "same bytes" : "DIFFERENT") + ")",
                            Ms(py.ms), MiB(py.maxRssKb), Fmt("%.3fx", fresh.ms / py.ms), "", ""});
        }

        // Memory: a streaming merge when every input is in time order; the sort path otherwise.
        const double inputsMiB = mainBytes / 1048576.0;
        // Starts nothing new and reuses the peaks measured above. The ratio column holds a size
        // here, and Met compares it with the limit: 40960 KiB is 40.0 MiB, under 64.
        rows.push_back({"merge memory, inputs in time order", cpus.name, "", "",
                        MiB(fresh.maxRssKb), "LC_ALL=C sort -m | awk", "", MiB(sortM.maxRssKb),
                        Fmt("%.1f MiB", fresh.maxRssKb / 1024.0), "<= 64 MiB peak",
                        Met(fresh.maxRssKb / 1024.0, 64)});
        std::vector<std::string> shuffledArgs = {mergeDriver, "merge", shuffledDir};
        shuffledArgs.insert(shuffledArgs.end(), mainLogs.begin(), mainLogs.end());
        const ChildRun shuffled = Fresh(mergeReps, cpus, shuffledArgs);
        const std::string shuffledSort = "cd '" + shuffledDir + "' && LC_ALL=C sort -s -t " + tab +
                                         keys + " --parallel=" + std::to_string(cpus.count) +
                                         reversed + dedup + " > sorted.log";
        const ChildRun shuffledAwk = Fresh(otherReps, cpus, {"sh", "-c", shuffledSort});
        const std::string shuffledSame =
            SameLines(shuffledDir + "/" + kDeltaLogName, shuffledDir + "/sorted.log");
        // The sort path keeps bounded runs in a temporary file: a fixed peak whatever the size.
        const double shuffledMiB = shuffled.maxRssKb / 1024.0;
        // The inputs' total size stands in the row's name, so the peak can be read against it.
        rows.push_back(
            {"merge 4 x " + n + " shuffled lines: peak, inputs " + Fmt("%.0f MiB", inputsMiB),
             cpus.name, "", Ms(shuffled.ms) + (shuffled.ok ? "" : " FAILED"),
             MiB(shuffled.maxRssKb), "sort | awk (" + shuffledSame + ")", Ms(shuffledAwk.ms),
             MiB(shuffledAwk.maxRssKb), Fmt("%.1f MiB", shuffledMiB), "<= 128 MiB peak",
             Met(shuffledMiB, 128)});
    }

    // The page parser on one page.
    for (const Cpus& cpus : cpuSets) {
        // One parse is too short to time alone, so each timing covers 20000. The factor 1000.0 /
        // pageReps turns milliseconds for the batch into microseconds for a page: 40 ms gives 2.0
        // us.
        const int pageReps = 20000;
        int valid = 0;
        std::size_t found = 0;
        double parse = 0, scan = 0;
        {
            const Pinned pinned(cpus);
            parse = MedianMs(5,
                             [&] {
                                 for (int r = 0; r < pageReps; ++r) {
                                     minime s;
                                     for (int i = 1; i <= kContestantCount; ++i)
                                         s.SetP(i, GetPercent(page, ContestantName(i)));
                                     valid += IsValidFormattedLine(FormattedLine(s, ','));
                                 }
                             }) *
                    1000.0 / pageReps;
            scan = MedianMs(
                       5,
                       [&] {
                           for (int r = 0; r < pageReps; ++r) {
                               for (std::string_view m : {kBlockMarker, kPercentMarker, kBarMarker})
                                   found += memmem(page.data(), page.size(), m.data(), m.size()) !=
                                            nullptr;
                           }
                       }) *
                   1000.0 / pageReps;
        }
        // Adds 1 when both loops found something, which also gives their counters a use outside
        // the timed code.
        sum += valid > 0 && found > 0;
        const std::string oursOut = dir + "/parse.out", theirsOut = dir + "/memmem.out";
        const ChildRun fresh = Fresh(reps, cpus, {parsePage, pageFile}, oursOut);
        const ChildRun memmemRun = Fresh(reps, cpus, {parsePage, "--memmem", pageFile}, theirsOut);
        // Here the time comes from the driver's own output, whose leading number atof reads, so
        // process start-up is not in it.
        const double firstParse = std::atof(ReadFileText(oursOut).c_str());
        const double firstScan = std::atof(ReadFileText(theirsOut).c_str());
        rows.push_back({"parse one page (5 percentages, validity)", cpus.name, Us(parse),
                        Ms(fresh.ms) + (fresh.ok ? "" : " FAILED"), MiB(fresh.maxRssKb),
                        "memmem of 3 markers, warm " + Us(scan), Ms(memmemRun.ms),
                        MiB(memmemRun.maxRssKb), Fmt("%.2fx", fresh.ms / memmemRun.ms), "", ""});
        rows.push_back({"parse one page, first call in a fresh process", cpus.name, "",
                        Us(firstParse), "", "memmem, first call", Us(firstScan), "",
                        Fmt("%.1fx", firstParse / firstScan), "", ""});
    }

    // The history's heap a sample, as malloc counts it (the series takes its chunks from
    // malloc, not operator new): loaded from the delta log, then appended live as the poller
    // hands samples over (their lines go to a log of their own).
    {
        const std::size_t live = quick ? 10000 : 100000;
        // Counts blocks in use in the arenas plus separately mapped ones, which large allocations
        // get. The result is signed so that a heap that shrinks gives a negative difference
        // instead of wrapping round.
        auto heap = [] {
            malloc_trim(0);
            const struct mallinfo2 m = mallinfo2();
            return static_cast<long long>(m.uordblks + m.hblkhd);
        };
        // Must be read before the history is built, since its difference from afterLoad is what
        // the history is charged with.
        const long long before = heap();
        SampleHistory history(gmt, ',', dir + "/live.log");
        history.RELOADLOG(deltaLog);
        loaded = history.History().size();
        const long long afterLoad = heap();
        const std::size_t ownLoaded = history.History().HeapBytes();
        minime s;
        s.XDATE = 80000;
        for (std::size_t i = 0; i < live; ++i) {
            // Times rise evenly from 0 and stay below 1: sample 5000 of 10000 gets 0.5. P1
            // alternates, so each sample differs from the one before it.
            s.XTIME = double(i) / double(live);
            s.P1 = i % 2 ? 40.1 : 40.2;
            history.IsChanges(std::make_shared<const minime>(s));
        }
        const long long afterLive = heap();
        const std::size_t ownLive = history.History().HeapBytes() - ownLoaded;
        // Dividing by 1 when nothing was loaded avoids a division by zero.
        const double perLoaded = double(afterLoad - before) / double(loaded ? loaded : 1);
        const double perLive = double(afterLive - afterLoad) / double(live);
        rows.push_back({"history heap a sample, " + std::to_string(loaded) + " loaded", "", "", "",
                        "", Fmt("the series' own count %.1f B", double(ownLoaded) / double(loaded)),
                        "", "", Fmt("%.1f B", perLoaded), "<= 60 B", Met(perLoaded, 60)});
        rows.push_back({"history heap a sample, " + std::to_string(live) + " appended live", "", "",
                        "", "", Fmt("the series' own count %.1f B", double(ownLive) / live), "", "",
                        Fmt("%.1f B", perLive), "<= 60 B", Met(perLive, 60)});
    }

    PrintTable(rows);
    std::printf(
        "\n(%zu samples loaded, %zu merged lines; ratios of fresh processes, medians of "
        "%d, %d and %d runs; peak: ru_maxrss, for a pipeline its largest process)\n",
        loaded, merged.samplesWritten, reps, mergeReps, otherReps);
    // With an error code remove_all does not throw, so a folder that cannot be removed leaves the
    // printed results and the exit status alone.
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
    // The status tells only whether the timed work yielded samples; a MISSED goal shows in the
    // table and does not change it.
    return sum > 0 ? 0 : 1;
}
