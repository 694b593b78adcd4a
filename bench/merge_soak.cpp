// The poller appending to the delta log at full speed while merges of that log run back to
// back, for a given time; afterwards every appended line must be in the delta log exactly once.
//   build/bench/merge_soak [SECONDS]      (60 when not given)
// Exit status 0 when no line was lost or doubled, 1 otherwise, 2 on a bad argument.

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "logs/FileFunc.h"
#include "logs/LogLine.h"
#include "logs/LogReader.h"
#include "logs/cGMT.h"
#include "merger/MergeLogs.h"

namespace {

using Clock = std::chrono::steady_clock;

// Each line names itself by its first percentage and has a moment of its own, so the merge
// neither reorders nor drops any of them.
[[noreturn]] void Append(const std::string& log, Clock::time_point until, int countFd) {
    long long i = 0;
    for (; Clock::now() < until; ++i) {
        minime s;
        s.P1 = static_cast<double>(i);
        s.P2 = static_cast<double>(100 - i % 100);
        const std::string stamp =
            cGMT::GetText(39352 + static_cast<double>(i / 86400), (i % 86400) / 86400.0);
        AppendLogLine(log, DeltaLogLine(stamp, s, ','));
    }
    const std::string count = std::to_string(i);
    const bool written =
        ::write(countFd, count.data(), count.size()) == static_cast<ssize_t>(count.size());
    ::_exit(written ? 0 : 1);
}

}  // namespace

int main(int argc, char** argv) {
    const double seconds = argc > 1 ? std::atof(argv[1]) : 60;
    if (argc > 2 || !(seconds > 0)) {
        std::fprintf(stderr, "usage: merge_soak [SECONDS]\n");
        return 2;
    }
    std::string folderTemplate =
        (std::filesystem::temp_directory_path() / "merge_soak.XXXXXX").string();
    if (::mkdtemp(folderTemplate.data()) == nullptr) {
        std::perror("mkdtemp");
        return 2;
    }
    const std::string folder = folderTemplate;
    const std::string delta = folder + "/" + kDeltaLogName;

    int pipeFds[2];
    if (::pipe(pipeFds) != 0) {
        std::perror("pipe");
        return 2;
    }
    const Clock::time_point start = Clock::now();
    const auto until =
        start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
    const pid_t child = ::fork();
    if (child < 0) {
        std::perror("fork");
        return 2;
    }
    if (child == 0) {
        ::close(pipeFds[0]);
        Append(delta, until, pipeFds[1]);
    }
    ::close(pipeFds[1]);

    // Merges back to back while the appender runs, then one more over the finished log.
    long long merges = 0, failedMerges = 0;
    int status = 0;
    bool childDone = false;
    while (!childDone) {
        childDone = ::waitpid(child, &status, WNOHANG) == child;
        if (!FileExists(delta))
            continue;
        const MergeResult r = MergeLogs({kDeltaLogName}, folder, ',');
        ++merges;
        if (r.status != MergeResult::Status::Merged) {
            ++failedMerges;
            std::fprintf(stderr, "merge %lld failed: %s%s line %zu\n", merges, r.error.c_str(),
                         r.file.c_str(), r.lineNumber);
        }
    }
    const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();

    char countText[32] = {};
    const ssize_t n = ::read(pipeFds[0], countText, sizeof countText - 1);
    ::close(pipeFds[0]);
    if (n <= 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "the appender did not finish in order\n");
        return 1;
    }
    const long long appended = std::atoll(countText);

    // Every line once: a count per line number.
    std::vector<int> seen(static_cast<std::size_t>(appended), 0);
    long long strangers = 0;
    const std::string text = ReadFileText(delta);
    const LogReadResult read = ReadLogLines(text, 0, [&](const minime& s) {
        const auto i = static_cast<long long>(s.P1);
        if (i >= 0 && i < appended && static_cast<double>(i) == s.P1)
            ++seen[static_cast<std::size_t>(i)];
        else
            ++strangers;
    });
    long long lost = 0, doubled = 0;
    for (const int c : seen) {
        lost += c == 0;
        doubled += c > 1 ? c - 1 : 0;
    }
    std::printf(
        "%.1f s: %lld lines appended, %lld merges run (%lld failed), %zu lines in the "
        "delta log (%.1f MB), %lld lost, %lld doubled, %lld unknown%s\n",
        elapsed, appended, merges, failedMerges, read.samples, text.size() / 1e6, lost, doubled,
        strangers, read.complete ? "" : ", the log is unreadable");

    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
    return lost == 0 && doubled == 0 && strangers == 0 && failedMerges == 0 && read.complete ? 0
                                                                                             : 1;
}
