// The poller's window does not wait for the delta log: the chart loads it on a worker, and the
// readings that come meanwhile join after the loaded samples. Each case runs one poller whose
// load is held back at a gate and one whose load is instant, feeds both the same readings at
// the same moments, and compares what they hold, wrote and drew.
#include <gtest/gtest.h>

#include <future>
#include <memory>
#include <string>
#include <vector>

#include <QCoreApplication>
#include <QImage>

#include "logs/DateText.h"
#include "logs/LogLine.h"
#include "poller/PageParser.h"
#include "sample/ContestantName.h"
#include "tests/common/PollerFixture.h"
#include "tests/common/QtWait.h"
#include "tests/common/TestFiles.h"

namespace {

const double kSep27 = static_cast<double>(DayNumberFromCivil(2007, 9, 27));
const double kSep28 = static_cast<double>(DayNumberFromCivil(2007, 9, 28));

double At(int h, int m, int s) {
    return (h * 3600 + m * 60 + s) / 86400.0;
}

std::string Page(const char* p1, const char* p3) {
    std::string page = "HTTP/1.1 200 OK\r\n\r\n" + std::string(kBlockMarker);
    const char* pct[] = {p1, "27,8%", p3, "19,8%", "2,1%"};
    const char* bar[] = {"20px", "14px", "5px", "10px", "1px"};
    for (int i = 0; i < 5; ++i)
        page += std::string(ContestantName(i + 1)) + std::string(kPercentMarker) + pct[i] +
                std::string(kBarMarker) + bar[i];
    return page;
}

// Readings at 01:30:00 local, then ten seconds apart; the third repeats the second (no change),
// the fourth raises the largest percentage, so the bars' scale moves while the load waits.
struct Reading {
    const char* p1;
    const char* p3;
};
const std::vector<Reading> kReadings = {
    {"40,7%", "9,6%"}, {"41,7%", "9,6%"}, {"41,7%", "9,6%"}, {"88,3%", "0,4%"}, {"12,5%", "9,6%"}};

// A poller in a folder of its own whose chart loads in the background behind a gate, or at once.
struct Poller : PollerFixture {
    explicit Poller(const std::string& log, bool held) {
        if (!log.empty())
            WriteFile(dir.file(kDeltaLogName), log);
        if (held) {
            Form2::LoadInBackground load;
            load.onWorker = [open = gate.get_future().share()] { open.wait(); };
            chart = std::make_unique<Form2>(gmt, ',', dir.file(kDeltaLogName), std::move(load));
        } else {
            chart = std::make_unique<Form2>(gmt, ',', dir.file(kDeltaLogName));
        }
        const KordaxiServices services{gmt,  seconds, registry,      messages,  shell,
                                       tray, ',',     "127.0.0.1:9", dir.path()};
        form = std::make_unique<Form1>(services, *chart);
        form->Cycle().Stop();
    }
    ~Poller() {
        Open();
        form.reset();
        chart->Unload();
    }
    void Open() {
        if (!opened) {
            opened = true;
            gate.set_value();
        }
    }
    void Read(std::size_t k) {
        clock.Set(2007, 9, 28, 1, 30, static_cast<int>(10 * k));
        form->PosesGet(Page(kReadings[k].p1, kReadings[k].p3));
    }
    std::string Delta() const { return ReadWholeFile(dir.file(kDeltaLogName)); }

    std::promise<void> gate;
    bool opened = false;
};

// The history, each sample's stamp and percentages as one line.
std::vector<std::string> Samples(const Form2& chart) {
    std::vector<std::string> out;
    for (const minime& s : chart.Data().History())
        out.push_back(DeltaLogLine(cGMT::GetText(s.XDATE, s.XTIME), s, '.'));
    return out;
}

std::string Log(std::initializer_list<minime> samples) {
    std::string log(HeaderLine());
    for (const minime& s : samples)
        AppendStampedDeltaLine(log, s, ',');
    return log;
}

struct Case {
    const char* name;
    std::string log;
};

// The clock reads 28.09.2007 01:30 three hours east of Greenwich: 27.09.2007 22:30 GMT.
std::vector<Case> Cases() {
    return {
        {"no delta log yet", ""},
        {"header alone", std::string(HeaderLine())},
        {"a GMT log whose largest percentage is above every reading but one",
         Log({MakeSample(45.5, 30, 9, 14, 1.5, kSep27, At(20, 0, 0)),
              MakeSample(61.25, 20, 9, 9, 0.75, kSep27, At(21, 15, 5)),
              MakeSample(-0.5, 50, 20, 20, 10.5, kSep27, At(22, 0, 0))})},
        // Its newest stamp is an hour and a half ahead of GMT: written in local time, it is
        // converted on load, and the readings' lines must follow the converted ones unshifted.
        {"a local-time log, converted on load",
         Log({MakeSample(30, 30, 20, 15, 5, kSep27, At(23, 59, 0)),
              MakeSample(70.5, 10, 9.5, 5, 5, kSep28, At(0, 0, 30))})},
        {"a log with an unreadable line",
         Log({MakeSample(30, 30, 20, 15, 5, kSep27, At(21, 0, 0))}) + "x\t1\t2\t3\t4\t5\t6\r\n"},
    };
}

TEST(HistoryLoad, ReadingsDuringAHeldLoadEndAsIfItWereInstant) {
    for (const Case& c : Cases()) {
        SCOPED_TRACE(c.name);
        Poller instant(c.log, false);
        Poller held(c.log, true);
        ASSERT_FALSE(instant.chart->Loading());
        ASSERT_TRUE(held.chart->Loading());
        const std::string before = held.Delta();

        for (std::size_t k = 0; k < kReadings.size(); ++k) {
            instant.Read(k);
            held.Read(k);
        }
        QCoreApplication::processEvents();
        // Held back: nothing joined, nothing written to the delta log, the bars wait; the
        // page's own bars, the status box and the main log do not wait.
        EXPECT_TRUE(held.chart->Loading());
        EXPECT_TRUE(held.chart->Data().History().empty());
        EXPECT_EQ(held.Delta(), before);
        EXPECT_TRUE(held.form->Picture1()->Image() == instant.form->Picture1()->Image());
        EXPECT_EQ(held.form->Text1()->toPlainText(), instant.form->Text1()->toPlainText());
        EXPECT_EQ(ReadWholeFile(held.dir.file(kMainLogName)),
                  ReadWholeFile(instant.dir.file(kMainLogName)));

        held.Open();
        ASSERT_TRUE(WaitFor([&] { return !held.chart->Loading(); }));
        ASSERT_TRUE(instant.chart->DeltaAppender().WaitIdle(std::chrono::seconds(5)));
        ASSERT_TRUE(held.chart->DeltaAppender().WaitIdle(std::chrono::seconds(5)));
        EXPECT_EQ(Samples(*held.chart), Samples(*instant.chart));
        EXPECT_EQ(held.chart->Max(), instant.chart->Max());
        EXPECT_EQ(held.chart->Min(), instant.chart->Min());
        EXPECT_EQ(held.Delta(), instant.Delta());
        EXPECT_TRUE(held.form->Picture2()->Image() == instant.form->Picture2()->Image());

        // A reading after the load goes straight in, as it always did.
        instant.Read(0);
        held.Read(0);
        ASSERT_TRUE(instant.chart->DeltaAppender().WaitIdle(std::chrono::seconds(5)));
        ASSERT_TRUE(held.chart->DeltaAppender().WaitIdle(std::chrono::seconds(5)));
        EXPECT_EQ(Samples(*held.chart), Samples(*instant.chart));
        EXPECT_EQ(held.Delta(), instant.Delta());
        EXPECT_TRUE(held.form->Picture2()->Image() == instant.form->Picture2()->Image());
    }
}

TEST(HistoryLoad, TheChartButtonDuringTheLoadShowsTheChartOnceItIsIn) {
    const std::string log = Cases()[2].log;
    Poller instant(log, false);
    Poller held(log, true);
    instant.Read(1);
    held.Read(1);
    held.form->Command1()->click();
    QCoreApplication::processEvents();
    EXPECT_FALSE(held.chart->isVisible());

    held.Open();
    ASSERT_TRUE(WaitFor([&] { return held.chart->isVisible(); }));
    EXPECT_FALSE(held.chart->Loading());
    instant.form->Command1()->click();
    ASSERT_TRUE(instant.chart->isVisible());
    EXPECT_EQ(held.chart->size(), instant.chart->size());
    EXPECT_TRUE(held.chart->WORKPIC()->Image() == instant.chart->WORKPIC()->Image());
    EXPECT_EQ(held.chart->Data().History().size(), 4u);
}

TEST(HistoryLoad, ClosingDuringTheLoadWaitsForItAndWritesWhatWaited) {
    const std::string log = Cases()[3].log;  // converted on load
    Poller instant(log, false);
    Poller held(log, true);
    for (std::size_t k = 0; k < kReadings.size(); ++k) {
        instant.Read(k);
        held.Read(k);
    }
    // Opened and closed at once: the worker may still be reading when the window closes.
    held.Open();
    held.form->SystemClose();
    instant.form->SystemClose();
    EXPECT_FALSE(held.chart->Loading());
    EXPECT_EQ(Samples(*held.chart), Samples(*instant.chart));
    EXPECT_EQ(held.Delta(), instant.Delta());
    EXPECT_NE(held.Delta().find("27.09.2007\t21:00:30\t"), std::string::npos);  // converted
}

}  // namespace
