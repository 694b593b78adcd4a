// The heap a chart window holds for its history, as a user meets it: a delta log of N samples
// (10^7 by default) loaded by the chart, drawn with and without the time axis, then samples
// appended one at a time to the hidden chart as the poller hands them over. Heap in use from
// mallinfo2, large mapped blocks included; the window's pictures count too.
//   QT_QPA_PLATFORM=offscreen build/bench/chart_memory [N] [LIVE]
#include <malloc.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include <QApplication>
#include <QScrollBar>

#include "bench/BenchData.h"
#include "chart/Form2.h"
#include "logs/FileFunc.h"
#include "logs/cGMT.h"
#include "tests/doubles/WholeHourGmt.h"

namespace {

std::size_t HeapInUse() {
    const struct mallinfo2 m = mallinfo2();
    return m.uordblks + m.hblkhd;
}

struct FarFuture : LocalClock {
    LocalDateTime Now() const override { return {80000, 0}; }
};

}  // namespace

int main(int argc, char** argv) {
    const std::size_t samples = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 10'000'000;
    const std::size_t live = argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 100'000;
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    BenchDir dir("kordaxi-chart-memory");
    const std::string log = dir.file("Kordaxi_Project_delta.log");
    ReplaceFileContent(log, MakeLog(samples, 1, false));
    FarFuture clock;
    const WholeHourGmt gmt(0, clock);

    malloc_trim(0);
    const std::size_t before = HeapInUse();
    auto form = std::make_unique<Form2>(gmt, ',', log);
    form->resize(1920 + 6, 1000 + 48);
    form->show();
    form->REPAINT();
    form->Check1()->setChecked(true);  // the time axis: each sample's x is kept
    form->HS()->setValue(form->HS()->maximum());
    form->REPAINT();
    const std::size_t loaded = HeapInUse();
    const std::size_t n = form->Data().History().size();
    std::printf("loaded %zu samples: chart heap %.1f B a sample, history %.1f B a sample\n", n,
                double(loaded - before) / double(n),
                double(form->Data().History().HeapBytes()) / double(n));

    // Live samples, as the poller hands them over to the hidden chart; the delta log's lines
    // go to the log.
    form->hide();
    minime s = form->Data().History().back();
    const std::size_t historyBefore = form->Data().History().HeapBytes();
    for (std::size_t i = 0; i < live; ++i) {
        s.XTIME += 1.0 / 86400;
        s.P1 += i % 2 ? 0.1 : -0.1;
        form->IsChanges(std::make_shared<const minime>(s));
    }
    const std::size_t after = HeapInUse();
    std::printf(
        "appended %zu samples live: chart heap %+.1f B a sample, history %+.1f B a sample\n", live,
        double(after - loaded) / double(live),
        double(form->Data().History().HeapBytes() - historyBefore) / double(live));
    std::printf("whole chart: %.1f B a sample over %zu samples\n",
                double(after - before) / double(form->Data().History().size()),
                form->Data().History().size());
    return 0;
}
