// Memory of the headless poller over many fetches from the stand-in site, driven back to back
// instead of through the poll timer, on a core application: the resident size and the heap in
// use every 500 fetches, and the logs' sizes at the end.
#include <malloc.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <QCoreApplication>
#include <QElapsedTimer>

#include "bench/BenchData.h"
#include "poller/HeadlessPoller.h"
#include "tests/doubles/FixedEnvironment.h"
#include "tests/doubles/MemorySettingsStore.h"
#include "tests/doubles/WholeHourGmt.h"

namespace {

std::size_t HeapInUse() {
    const struct mallinfo2 m = mallinfo2();
    return m.uordblks + m.hblkhd;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s CONTEST_SITE [FETCHES] [--url]\n", argv[0]);
        return 2;
    }
    const int fetches = argc > 2 ? std::atoi(argv[2]) : 5000;
    QCoreApplication app(argc, argv);
    BenchDir dir("kordaxi-headless-mem");

    pid_t site = 0;
    std::string address = StartContestSite(argv[1], dir.path(), site);
    if (address.empty())
        return 1;
    // --url: the site asked as a URL, through Qt's network access, instead of the bare host.
    if (argc > 3 && std::string(argv[3]) == "--url")
        address = "http://" + address;
    std::printf("asking %s\n", address.c_str());

    const SystemLocalClock localClock;
    const WholeHourGmt gmt(0, localClock);
    const SystemMonotonicClock seconds;
    MemorySettingsStore store;
    FixedEnvironment environment;
    Registry registry(store, environment, ',');
    int failures = 0;
    HeadlessPoller poller({gmt, seconds, registry, ',', address, dir.path(),
                           [&failures](const std::string&) { ++failures; }});
    auto fetchOnce = [&] {
        poller.GetPoses();
        while (poller.Cycle().Busy())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 100);
    };

    std::printf("%8s %14s %16s\n", "fetches", "resident KiB", "heap in use B");
    QElapsedTimer timer;
    timer.start();
    long firstResident = 0, residentAt1000 = 0, last = 0;
    for (int i = 1; i <= fetches; ++i) {
        fetchOnce();
        if (i == 1 || i % 500 == 0 || i == fetches) {
            last = ProcessStatusKiB("VmRSS");
            if (i == 1)
                firstResident = last;
            if (i == 1000)
                residentAt1000 = last;
            std::printf("%8d %14ld %16zu\n", i, last, HeapInUse());
        }
    }
    const double elapsed = timer.elapsed() / 1000.0;
    std::printf("fetches: %d in %.2f s (%.2f ms each), %d failed\n", fetches, elapsed,
                1000 * elapsed / fetches, failures);
    std::printf("resident: %ld KiB after the first, %ld KiB after 1,000, %ld KiB after the last\n",
                firstResident, residentAt1000, last);
    std::printf(
        "logs: main %ju bytes, delta %ju bytes\n",
        static_cast<std::uintmax_t>(std::filesystem::file_size(dir.file("Kordaxi_Project.log"))),
        static_cast<std::uintmax_t>(
            std::filesystem::file_size(dir.file("Kordaxi_Project_delta.log"))));
    kill(site, SIGTERM);
    waitpid(site, nullptr, 0);
    return 0;
}
