/*
 * Starts the contest site from its command line and runs it until a stop signal. The options are
 * parsed first, then the log and the stop pipe are opened, and only then does the site listen and
 * run, holding the pipe's read end. The exit status is 2 for a bad command line and 1 for a failed
 * start.
 */
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "tools/contest_site/ContestSite.h"
#include "tools/contest_site/SiteOptions.h"
#include "tools/contest_site/SitePages.h"

namespace {

int stopWrite = -1;

void OnStopSignal(int) {
    // write may change errno, which the interrupted code may be about to read, so it is put back
    // before returning.
    const int saved = errno;
    const char byte = 1;
    [[maybe_unused]] const ssize_t ignored = ::write(stopWrite, &byte, 1);
    errno = saved;
}

}  // namespace

int main(int argc, char** argv) {
    std::string error;
    const auto options = ParseCommandLine(std::vector<std::string>(argv + 1, argv + argc), error);
    if (!options) {
        std::fprintf(stderr, "contest-site: %s\n%s (contest-site --help lists them)\n",
                     error.c_str(), UsageLine().c_str());
        return 2;
    }
    if (options->help) {
        std::fputs(UsageText().c_str(), stdout);
        return 0;
    }
    if (options->version) {
        std::puts("contest-site " KORDAXI_VERSION);
        return 0;
    }

    std::FILE* log = stderr;
    if (!options->logFile.empty()) {
        log = std::fopen(options->logFile.c_str(), "ae");
        if (!log) {
            std::perror(("contest-site: " + options->logFile).c_str());
            return 1;
        }
    }

    // The signal handler only writes a byte; the poll loop sees it and stops in order.
    int stopPipe[2];
    if (::pipe2(stopPipe, O_CLOEXEC | O_NONBLOCK) < 0) {
        std::perror("contest-site: pipe");
        return 1;
    }
    // Set before the handlers are installed, or an early signal would write to descriptor -1 and
    // be lost.
    stopWrite = stopPipe[1];
    struct sigaction action {};
    action.sa_handler = OnStopSignal;
    ::sigemptyset(&action.sa_mask);
    ::sigaction(SIGINT, &action, nullptr);
    ::sigaction(SIGTERM, &action, nullptr);
    ::signal(SIGPIPE, SIG_IGN);

    try {
        StandingsPage(StartingStandings());  // fails here, not at the first request
        ContestSite site(*options, log);
        const std::uint16_t port = site.Listen();
        std::printf("listening 127.0.0.1:%u\n", static_cast<unsigned>(port));
        // Stdout is block buffered on a pipe or file, so a reader waiting for the port might
        // otherwise see nothing while Run is busy.
        std::fflush(stdout);
        site.Run(stopPipe[0]);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "contest-site: %s\n", e.what());
        return 1;
    }
    if (log != stderr)
        std::fclose(log);
    return 0;
}
