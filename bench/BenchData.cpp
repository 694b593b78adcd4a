/*
 * Makes repeatable input for the benchmarks and starts the site they fetch from. The log makers
 * draw from generators seeded by the caller, so the same arguments give the same text with the
 * same library. They count time in whole seconds and split it into day and day fraction for each
 * line. BenchDir supplies the folder that the site's output file can go to, and ProcessStatusKiB
 * reads the process's memory figures.
 */
#include "bench/BenchData.h"

#include <fcntl.h>
#include <spawn.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>

#include "logs/LogLine.h"
#include "logs/cGMT.h"
#include "poller/PageParser.h"
#include "sample/ContestantName.h"

// mkdtemp replaces the X's in the string's own buffer. When it fails path_ stays empty, which the
// destructor takes to mean that there is nothing to remove.
BenchDir::BenchDir(const char* prefix) {
    std::string tmpl =
        (std::filesystem::temp_directory_path() / (std::string(prefix) + "-XXXXXX")).string();
    if (mkdtemp(tmpl.data()))
        path_ = tmpl;
}

BenchDir::~BenchDir() {
    // The overload with an error code keeps a failed removal from throwing out of the destructor.
    std::error_code ec;
    if (!path_.empty())
        std::filesystem::remove_all(path_, ec);
}

std::string MakeLog(std::size_t lines, unsigned seed, bool mainLogForm) {
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> step(-3, 3), gap(1, 20), repeat(0, 2);
    double p[5] = {40.7, 27.8, 9.6, 19.8, 2.1};
    std::string out(HeaderLine());
    out.reserve(lines * 52);
    // Midnight of day 39352 plus 0 to 18 seconds by the seed: seed 9 gives 9 % 7 * 3 = 6 seconds.
    std::int64_t seconds = static_cast<std::int64_t>(39352) * 86400 + seed % 7 * 3;
    minime s;
    for (std::size_t i = 0; i < lines; ++i) {
        seconds += gap(rng);
        s.XDATE = static_cast<double>(seconds / 86400);
        s.XTIME = static_cast<double>(seconds % 86400) / 86400.0;
        // In the main log's form a draw of 0 out of 0 to 2 keeps the previous percentages. The
        // first line always draws, as does every line of the delta form.
        if (!mainLogForm || i == 0 || repeat(rng) != 0) {
            bool changed = false;
            // Five zero steps, or falls stopped at 0, leave the row as it was, so it is drawn
            // again until a value differs.
            while (!changed) {
                for (int k = 0; k < 5; ++k) {
                    const double before = p[k];
                    p[k] = std::max(0.0, p[k] + step(rng) / 10.0);
                    // Rounding to tenths stops errors from piling up and keeps the comparison
                    // exact: 40.7 with a zero step comes back as the same double.
                    p[k] = std::round(p[k] * 10) / 10;
                    changed = changed || p[k] != before;
                    s.SetP(k + 1, p[k]);
                }
            }
        }
        if (mainLogForm)
            out += MainLogLine(cGMT::GetText(s.XDATE, s.XTIME), s, ',');
        else
            AppendStampedDeltaLine(out, s, ',');
    }
    return out;
}

// All pollers read one contest, which has its own generator and grows only when a poller gets past
// its end. The order of asking therefore does not alter the standings, only how far they have been
// made.
std::vector<std::string> MakePollerLogs(std::size_t lines, unsigned pollers, unsigned seed) {
    // The contest: the moments its standings change and what they change to, made as far
    // as the pollers come.
    struct Standing {
        std::int64_t from;
        double p[5];
    };
    std::mt19937 contestRng(seed);
    std::uniform_int_distribution<int> step(-3, 3), change(5, 120);
    std::vector<Standing> contest;
    contest.push_back({static_cast<std::int64_t>(39352) * 86400, {40.7, 27.8, 9.6, 19.8, 2.1}});
    // Finds the standing in force at a second. The first loop extends the contest until its last
    // entry starts later, so contest[k + 1] exists in the second. k only moves forward, so a
    // caller must ask in rising time with its own k. The reference holds only until the next call,
    // which may grow the vector.
    const auto at = [&](std::int64_t second, std::size_t& k) -> const Standing& {
        while (contest.back().from <= second) {
            Standing next = contest.back();
            next.from += change(contestRng);
            bool changed = false;
            while (!changed) {
                for (double& p : next.p) {
                    const double before = p;
                    p = std::round(std::max(0.0, p + step(contestRng) / 10.0) * 10) / 10;
                    changed = changed || p != before;
                }
            }
            contest.push_back(next);
        }
        while (contest[k + 1].from <= second)
            ++k;
        return contest[k];
    };

    std::vector<std::string> logs;
    const int intervals[] = {10, 10, 5, 30, 15, 20};
    for (unsigned i = 0; i < pollers; ++i) {
        // Each poller has its own generator, so its jitter, outages and failures do not disturb
        // the contest's draws.
        std::mt19937 rng(seed * 31 + i);
        std::uniform_int_distribution<int> jitter(0, 2), off(3600, 48 * 3600), fail(0, 99);
        std::uniform_int_distribution<std::uint32_t> outage(0, 20000);
        const int interval = intervals[i % 6];
        // Poller 2 starts 2 days and 14 seconds after the contest does, and reads every 5 seconds
        // plus 0 to 2 of jitter.
        std::int64_t second = contest.front().from + i * 86400 + i * 7;
        std::size_t k = 0;
        std::string out(HeaderLine());
        out.reserve(lines * 54);
        minime s;
        for (std::size_t n = 0; n < lines;) {
            second += interval + jitter(rng);
            // One draw in 20001 adds a pause of 1 to 48 hours.
            if (outage(rng) == 0)
                second += off(rng);  // the machine was off, or the network down
            // About one fetch in a hundred fails. Time has moved on but n has not, so the log
            // still gets its full number of lines.
            if (fail(rng) == 0)
                continue;  // a fetch that failed logs nothing
            const Standing& now = at(second, k);
            s.XDATE = static_cast<double>(second / 86400);
            s.XTIME = static_cast<double>(second % 86400) / 86400.0;
            for (int c = 0; c < 5; ++c)
                s.SetP(c + 1, now.p[c]);
            out += MainLogLine(cGMT::GetText(s.XDATE, s.XTIME), s, ',');
            ++n;
        }
        logs.push_back(std::move(out));
    }
    return logs;
}

std::string MakeStandingsPage() {
    std::string page =
        "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=windows-1251\r\nConnection: "
        "close\r\n\r\n<html><head><title>Standings</title></head><body>\n";
    // The size counts the status line and headers too, and whole paragraphs are added, so the
    // filler ends just past the limit.
    while (page.size() < 6000)
        page += "<p class=\"news\">contest news and filler text of the week</p>\n";
    page += kBlockMarker;
    page += '\n';
    const char* pct[] = {"40,7%", "27,8%", "9,6%", "19,8%", "2,1%"};
    // Each bar is twice the percentage with the fraction cut off: 27,8% gives 55.6 and so 55px.
    const char* bar[] = {"81px", "55px", "19px", "39px", "4px"};
    for (int i = 1; i <= kContestantCount; ++i) {
        page += "<div class=\"winner\"><span class=\"name\">";
        page += ContestantName(i);
        page += "</span><span class=";
        page += kPercentMarker;
        page += pct[i - 1];
        page += "</span><div class=\"bar ";
        page += kBarMarker;
        page += bar[i - 1];
        page += "\"></div></div>\n";
    }
    while (page.size() < 11400)
        page += "<p class=\"footer\">archive of earlier weeks</p>\n";
    return page;
}

std::string StartContestSite(const char* siteBinary, const std::string& folder, pid_t& pid) {
    const std::string siteOut = folder + "/site.out";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child's standard output goes to a file, which is where the address is read from below.
    posix_spawn_file_actions_addopen(&actions, 1, siteOut.c_str(), O_WRONLY | O_CREAT, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    char* siteArgv[] = {const_cast<char*>(siteBinary), const_cast<char*>("--port"),
                        const_cast<char*>("0"), nullptr};
    // posix_spawn returns the error number itself, so anything but 0 means that no address will
    // come.
    const int spawned = posix_spawn(&pid, siteBinary, &actions, nullptr, siteArgv, environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0)
        return {};
    // Up to 200 looks 20 ms apart, about 4 seconds. The file is opened anew each time, as it may
    // still be empty; "listening " is 10 characters long, and the rest of the line is the address.
    for (int i = 0; i < 200; ++i) {
        std::ifstream out(siteOut);
        std::string line;
        if (std::getline(out, line) && line.rfind("listening ", 0) == 0)
            return line.substr(10);
        usleep(20000);
    }
    return {};
}

long ProcessStatusKiB(const char* field) {
    // The colon makes the whole field name match, not just its beginning. stol skips the blanks
    // and stops at the unit, so "VmRSS:   1234 kB" gives 1234.
    const std::string prefix = std::string(field) + ":";
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(prefix, 0) == 0)
            return std::stol(line.substr(prefix.size()));
    return -1;
}
