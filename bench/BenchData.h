#pragma once

#include <sys/types.h>

#include <cstddef>
#include <string>
#include <vector>

// Data the benchmarks make for themselves: logs as the poller and the merger write them and a
// standings page as the contest site serves it.

// A field of this process's /proc/self/status in KiB ("VmRSS", "VmHWM"); -1 when it is missing.
long ProcessStatusKiB(const char* field);

// A fresh temporary folder for a benchmark's files, removed with them at the end.
class BenchDir {
  public:
    explicit BenchDir(const char* prefix = "kordaxi-bench");
    ~BenchDir();
    BenchDir(const BenchDir&) = delete;
    BenchDir& operator=(const BenchDir&) = delete;
    std::string file(const std::string& name) const { return path_ + "/" + name; }
    const std::string& path() const { return path_; }

  private:
    std::string path_;
};

// A log of the given number of data lines after the header: one sample every few seconds from
// a start that depends on the seed, the percentages drifting by a tenth now and then. The main
// log's form ("#0.00") repeats the previous percentages about a third of the time, as a poller
// that logs every reading does; the delta log's form (general numbers) has no repeats.
std::string MakeLog(std::size_t lines, unsigned seed, bool mainLogForm);

// The main logs of several pollers of one contest, each of the given number of lines: one
// contest whose standings change every few seconds to two minutes, read by every poller at its
// own interval (5 to 30 seconds) and phase, each starting on a day of its own and off now and
// then for hours, so the logs overlap in time and repeat each other's readings; a poller logs
// every reading, changed or not, as the poller's main log does.
std::vector<std::string> MakePollerLogs(std::size_t lines, unsigned pollers, unsigned seed);

// An answer of the contest site: status line, headers, about 6 KB of filler, the block marker
// and the five contestants with percentage and bar markers, more filler to 11.4 KB.
std::string MakeStandingsPage();

// Starts the stand-in contest site (its program at siteBinary) on a free port of loopback, its
// output in folder: the address it listens on, "" when it did not start; pid is set for the
// caller to end it with SIGTERM.
std::string StartContestSite(const char* siteBinary, const std::string& folder, pid_t& pid);
