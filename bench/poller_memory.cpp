// Memory of the poller over many fetches from the stand-in site, driven back to back instead
// of through the poll timer: the resident size after the first fetch, after 1,000 and after
// the last, next to what the history itself has grown by.
#include <malloc.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include <QApplication>
#include <QElapsedTimer>

#include "bench/BenchData.h"
#include "chart/Form2.h"
#include "platform/Environment.h"
#include "platform/MessageBoxes.h"
#include "platform/MonotonicClock.h"
#include "platform/ShellOpen.h"
#include "poller/Form1.h"
#include "tests/doubles/AnsweringMessageBoxes.h"
#include "tests/doubles/FakeTrayShell.h"
#include "tests/doubles/FixedEnvironment.h"
#include "tests/doubles/MemorySettingsStore.h"
#include "tests/doubles/RecordingShellOpener.h"
#include "tests/doubles/WholeHourGmt.h"

namespace {

// Bytes the heap has handed out and not taken back, large mapped blocks included.
std::size_t HeapInUse() {
    const struct mallinfo2 m = mallinfo2();
    // The two fields do not overlap: uordblks counts blocks taken from the arenas, hblkhd those
    // mapped on their own. mallinfo2 has size_t fields, so the sum does not wrap past 2 GiB as
    // mallinfo's int fields would.
    return m.uordblks + m.hblkhd;
}

// What the history holds itself: its chunks of samples and their tables.
std::size_t HistoryBytes(const SampleSeries& history) {
    return history.HeapBytes();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s CONTEST_SITE [FETCHES]\n", argv[0]);
        return 2;
    }
    const int fetches = argc > 2 ? std::atoi(argv[2]) : 5000;
    // Has to come before the QApplication, which picks its platform plugin while it is
    // constructed; offscreen lets the forms exist without a display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);

    // Not const, because mkdtemp overwrites the six X's in place with the name it made.
    std::string dir = (std::filesystem::temp_directory_path() / "kordaxi-mem-XXXXXX").string();
    if (!mkdtemp(dir.data()))
        return 1;
    pid_t site = 0;
    const std::string address = StartContestSite(argv[1], dir, site);
    if (address.empty())
        return 1;

    const SystemLocalClock localClock;
    const WholeHourGmt gmt(0, localClock);
    const SystemMonotonicClock seconds;
    MemorySettingsStore store;
    FixedEnvironment environment;
    Registry registry(store, environment, ',');
    AnsweringMessageBoxes messages;
    RecordingShellOpener shell;
    FakeTrayShell tray;
    // Declared ahead of the form, as are the services' parts, so that all of them are destroyed
    // after the form that is handed them.
    Form2 chart(gmt, ',', dir + "/Kordaxi_Project_delta.log");
    const KordaxiServices services{gmt,  seconds, registry, messages, shell,
                                   tray, ',',     address,  dir};
    Form1 form(services, chart);
    // With the poll timer stopped, fetches come from fetchOnce alone and the loop's count is the
    // true one.
    form.Cycle().Timer1().stop();

    auto fetchOnce = [&] {
        form.GetPoses();
        // No app.exec() runs here, so this loop is what delivers the events a fetch waits for. It
        // returns once the cycle is idle, so fetches do not overlap.
        while (form.Cycle().Busy())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 100);
    };
    // One fetch before any reading puts the one-time allocations of start-up and first use into
    // the baseline instead of the growth.
    fetchOnce();
    const long first = ProcessStatusKiB("VmRSS");
    const std::size_t firstSamples = chart.Data().History().size();
    const std::size_t firstHeap = HeapInUse();
    const std::size_t firstHistory = HistoryBytes(chart.Data().History());
    // With fewer than 1,000 fetches the loop never replaces these, and growth is then counted from
    // the first fetch.
    long atThousand = first;
    std::size_t samplesAtThousand = firstSamples;
    std::size_t heapAtThousand = firstHeap, historyAtThousand = firstHistory;
    QElapsedTimer timer;
    timer.start();
    for (int i = 1; i < fetches; ++i) {
        fetchOnce();
        // The first fetch ran before the loop, so i == 999 is the thousandth.
        if (i == 999) {
            atThousand = ProcessStatusKiB("VmRSS");
            samplesAtThousand = chart.Data().History().size();
            heapAtThousand = HeapInUse();
            historyAtThousand = HistoryBytes(chart.Data().History());
        }
    }
    const double elapsed = timer.elapsed() / 1000.0;
    const long last = ProcessStatusKiB("VmRSS");
    const std::size_t samples = chart.Data().History().size();

    std::printf("fetches: %d in %.2f s (%.2f ms each)\n", fetches, elapsed,
                1000 * elapsed / fetches);
    std::printf("resident after the first fetch: %ld KiB\n", first);
    std::printf("resident after 1,000 fetches:   %ld KiB (history %zu samples)\n", atThousand,
                samplesAtThousand);
    std::printf("resident after %d fetches:   %ld KiB (history %zu samples)\n", fetches, last,
                samples);
    // Growth of 2,048 KiB over 4,000 more samples prints 1024 * 2048 / 4000, or 524 bytes a
    // sample. Without new samples it prints 0 rather than divide by zero.
    std::printf(
        "growth from 1,000 to the last:  %ld KiB for %zu more samples (%.0f bytes a sample)\n",
        last - atThousand, samples - samplesAtThousand,
        samples > samplesAtThousand
            ? 1024.0 * (last - atThousand) / double(samples - samplesAtThousand)
            : 0.0);
    const std::size_t lastHeap = HeapInUse();
    const std::size_t lastHistory = HistoryBytes(chart.Data().History());
    std::printf("heap in use: %zu, %zu, %zu bytes; history's own: %zu, %zu, %zu bytes\n", firstHeap,
                heapAtThousand, lastHeap, firstHistory, historyAtThousand, lastHistory);
    // Signed before subtracting, since the heap may shrink: 5,000,000 down to 4,999,000 prints
    // -1000, where size_t would wrap. Heap growth beyond the history's own is memory held
    // elsewhere.
    std::printf("from 1,000 to the last: heap %+lld bytes, history's own %+lld bytes\n",
                static_cast<long long>(lastHeap) - static_cast<long long>(heapAtThousand),
                static_cast<long long>(lastHistory) - static_cast<long long>(historyAtThousand));
    kill(site, SIGTERM);
    // Reaps the site, so it has ended before the folder it was given is removed.
    waitpid(site, nullptr, 0);
    std::error_code ec;
    // The error_code overload reports a failed removal without throwing, so leftovers do not
    // change the exit status.
    std::filesystem::remove_all(dir, ec);
    return 0;
}
