/*
 * Drives SampleHistory against real files in a temporary folder, under a clock that moves only
 * when a test sets it. Samples enter either through IsChanges, which keeps them in memory and
 * appends a line to the delta log, or through RELOADLOG, which replaces the history with what a
 * log holds. Both paths feed the same Max and Min. The load tests check the returned LoadReport
 * together with the history and, where the file could be rewritten, its contents afterwards.
 */
#include "chart/SampleHistory.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <vector>

#include "logs/DateText.h"
#include "logs/LogLine.h"
#include "logs/LogReader.h"
#include "tests/common/TestFiles.h"
#include "tests/doubles/WholeHourGmt.h"

namespace {

// The header text already ends its own line, so tests append the first data line straight to it.
const std::string kHeader(HeaderLine());

SamplePtr Sample(double p1, double p2, double p3, double p4, double p5) {
    // The stamp is one the delta line must not take.
    return std::make_shared<const minime>(MakeSample(p1, p2, p3, p4, p5, 39000, 0.1));
}

// Member order matters: gmt is built from clock, delta from dir, and history from both gmt and
// delta. Destruction runs in reverse, so history is gone before the folder it logs into.
struct Fixture {
    TempDir dir;
    FixedClock clock{2007, 9, 28, 1, 30, 0};
    WholeHourGmt gmt{-3, clock};  // GMT now: 27.09.2007 22:30:00
    std::string delta = dir.file("Kordaxi_Project_delta.log");
    SampleHistory history{gmt, ',', delta};
};

}  // namespace

TEST(SampleHistory, IsChangesKeepsTheSampleAndWritesTheDeltaLog) {
    Fixture f;
    int changed = 0;
    f.history.SetChangedHandler([&changed] { ++changed; });
    const SamplePtr a = Sample(40.7, 27.8, 9.6, 19.8, 2.1);
    f.history.IsChanges(a);
    // Moving the clock five seconds shows that each line is stamped when its sample arrives:
    // 22:30:00 for the first, 22:30:05 for the second.
    f.clock.Set(2007, 9, 28, 1, 30, 5);
    f.history.IsChanges(Sample(35.5, 20, 0.5, 12.25, 31.75));

    ASSERT_EQ(f.history.History().size(), 2u);
    EXPECT_FALSE(f.history.History()[0].IsDX(*a));  // a copy, stamp and all
    EXPECT_EQ(f.history.History()[0].XTIME, a->XTIME);
    EXPECT_EQ(changed, 2);
    EXPECT_EQ(f.history.Max(), 40.7);
    // The lowest value given is 0.5, yet Min is 0, because the range starts at zero and only
    // widens from there.
    EXPECT_EQ(f.history.Min(), 0);
    // Values are written with the decimal comma the fixture passed in, and whole ones without a
    // fraction, so 20 stays 20.
    EXPECT_EQ(ReadWholeFile(f.delta), kHeader +
                                          "27.09.2007\t22:30:00\t40,7\t27,8\t9,6\t19,8\t2,1\r\n"
                                          "27.09.2007\t22:30:05\t35,5\t20\t0,5\t12,25\t31,75\r\n");
}

TEST(SampleHistory, SameSecondGivesTwoLinesWithTheSameTime) {
    Fixture f;
    f.history.IsChanges(Sample(1, 2, 3, 4, 5));
    f.history.IsChanges(Sample(2, 2, 3, 4, 5));
    EXPECT_EQ(ReadWholeFile(f.delta), kHeader + "27.09.2007\t22:30:00\t1\t2\t3\t4\t5\r\n" +
                                          "27.09.2007\t22:30:00\t2\t2\t3\t4\t5\r\n");
}

TEST(SampleHistory, UnwritableDeltaLogStillKeepsTheSample) {
    Fixture f;
    // The folder nodir is not created, so the log cannot be opened. History and Max must still
    // take the sample, which keeps the display data independent of the disk.
    SampleHistory elsewhere(f.gmt, ',', f.dir.file("nodir/Kordaxi_Project_delta.log"));
    elsewhere.IsChanges(Sample(1, 2, 3, 4, 5));
    EXPECT_EQ(elsewhere.History().size(), 1u);
    EXPECT_EQ(elsewhere.Max(), 5);
}

TEST(SampleHistory, LoadsWhatTheReaderAccepts) {
    const struct {
        const char* what;
        std::string content;
        std::size_t samples;
    } cases[] = {
        {"missing", "", 0},
        {"header only", kHeader, 0},
        {"header and a final CR LF", kHeader + "\r\n", 0},
        {"no header",
         "27.09.2007\t20:00:00\t1\t2\t3\t4\t5\r\n27.09.2007\t20:00:01\t1\t2\t3\t4\t6\r\n", 1},
        {"6 and 8 fields skipped",
         kHeader + "27.09.2007\t20:00:00\t1\t2\t3\t4\r\n" +
             "27.09.2007\t20:00:01\t1\t2\t3\t4\t5\r\n" +
             "27.09.2007\t20:00:02\t1\t2\t3\t4\t5\t\r\n",
         1},
    };
    for (const auto& c : cases) {
        Fixture f;
        // Empty content stands for no file at all; nothing is written, so the load meets a missing
        // path.
        if (!c.content.empty())
            WriteFile(f.delta, c.content);
        const LoadReport r = f.history.RELOADLOG(f.delta);
        EXPECT_EQ(f.history.History().size(), c.samples) << c.what;
        EXPECT_EQ(r.samples, c.samples) << c.what;
        EXPECT_TRUE(r.complete) << c.what;
        EXPECT_EQ(r.localTime, LoadReport::LocalTime::NotAhead) << c.what;
    }
}

TEST(SampleHistory, MaxAndMinSurviveLoads) {
    Fixture f;
    const std::string a = f.dir.file("a.log"), b = f.dir.file("b.log");
    WriteFile(a, kHeader + "27.09.2007\t20:00:00\t45\t2\t3\t4\t5\r\n");
    // The peak here is 30, below the 45 from the first log, so Max must hold while Min drops from
    // 0 to -2.5.
    WriteFile(b, kHeader + "27.09.2007\t20:00:00\t30\t-2,5\t3\t4\t5\r\n" +
                     "27.09.2007\t20:00:01\t30\t-2,5\t3\t4\t5\r\n");
    f.history.RELOADLOG(a);
    EXPECT_EQ(f.history.Max(), 45);
    EXPECT_EQ(f.history.Min(), 0);
    f.history.RELOADLOG(b);
    EXPECT_EQ(f.history.History().size(), 2u);  // replaced, not added to
    EXPECT_EQ(f.history.Max(), 45);
    EXPECT_EQ(f.history.Min(), -2.5);
}

TEST(SampleHistory, UnreadableLineEndsTheLoad) {
    Fixture f;
    const std::string content = kHeader + "27.09.2007\t20:00:00\t50\t2\t3\t4\t5\r\n" +
                                "27.09.2007\t20:00:01\t1\tbad\t3\t4\t5\r\n" +
                                "27.09.2007\t20:00:02\t99\t2\t3\t4\t5\r\n";
    WriteFile(f.delta, content);
    const LoadReport r = f.history.RELOADLOG(f.delta);
    EXPECT_FALSE(r.complete);
    EXPECT_EQ(r.badLine, 3u);
    ASSERT_EQ(f.history.History().size(), 1u);
    EXPECT_EQ(f.history.Max(), 50);  // the line after the bad one was never read
    EXPECT_EQ(ReadWholeFile(f.delta), content);
}

// The bias is added to the stored stamps only if that brings the newest one to GMT now or earlier.
// With -3, 23:30 becomes 20:30 and is converted, while 03:00 on the 28th becomes 00:00, still past
// 22:30 on the 27th, and stays. A stamp equal to now does not count as ahead. A bias of zero or
// more cannot move a stamp back.
TEST(SampleHistory, LocalTimeLogIsConvertedOnceWhenThatHelps) {
    // GMT now is 27.09.2007 22:30:00 with a bias of -3.
    const struct {
        const char* what;
        int bias;
        const char* newest;       // stamp of the newest line as stored
        const char* newestAfter;  // and after the load
        LoadReport::LocalTime outcome;
    } cases[] = {
        {"one hour ahead, three east: converted", -3, "27.09.2007\t23:30:00",
         "27.09.2007\t20:30:00", LoadReport::LocalTime::Converted},
        {"across midnight", -3, "28.09.2007\t00:10:00", "27.09.2007\t21:10:00",
         LoadReport::LocalTime::Converted},
        {"in the past: as it is", -3, "27.09.2007\t22:30:00", "27.09.2007\t22:30:00",
         LoadReport::LocalTime::NotAhead},
        {"further ahead than the bias", -3, "28.09.2007\t03:00:00", "28.09.2007\t03:00:00",
         LoadReport::LocalTime::LeftAhead},
        {"west of Greenwich nothing helps", 5, "29.09.2007\t10:00:00", "29.09.2007\t10:00:00",
         LoadReport::LocalTime::LeftAhead},
        {"at Greenwich nothing helps", 0, "28.09.2007\t02:00:00", "28.09.2007\t02:00:00",
         LoadReport::LocalTime::LeftAhead},
    };
    for (const auto& c : cases) {
        TempDir dir;
        // The local clock that gives GMT 27.09.2007 22:30:00 under this bias.
        const std::int64_t localSeconds =
            DayNumberFromCivil(2007, 9, 27) * 86400 + 22 * 3600 + 30 * 60 - c.bias * 3600;
        FixedClock clock;
        clock.Set(
            LocalDateTime{localSeconds / 86400, static_cast<std::int32_t>(localSeconds % 86400)});
        const WholeHourGmt gmt(c.bias, clock);
        // Checks the clock arithmetic above first, since every expected outcome depends on this
        // exact moment.
        ASSERT_EQ(gmt.GetCurGMTDateTimeString(), "27.09.2007\t22:30:00");

        const std::string log = dir.file("Kordaxi_Project_delta.log");
        const std::string older = "27.09.2007\t12:00:00\t1\t2\t3\t4\t5\r\n";
        WriteFile(log, kHeader + older + c.newest + std::string("\t2\t2\t3\t4\t5\r\n"));
        SampleHistory history(gmt, ',', log);
        const LoadReport r = history.RELOADLOG(log);
        EXPECT_EQ(r.localTime, c.outcome) << c.what;
        ASSERT_EQ(history.History().size(), 2u) << c.what;
        // The older line is written first and the history keeps file order, so the last entry is
        // the one under test.
        const minime& newest = history.History().back();
        EXPECT_EQ(cGMT::GetText(newest.XDATE, newest.XTIME), c.newestAfter) << c.what;
        const std::string file = ReadWholeFile(log);
        // The file must agree with memory: a converted log is rewritten on disk, and otherwise the
        // stored stamp is still there.
        EXPECT_NE(file.find(c.newestAfter), std::string::npos) << c.what;
    }
}

TEST(SampleHistory, FailedConversionLeavesFileAndLoad) {
    Fixture f;  // GMT now 27.09.2007 22:30:00, bias -3
    // The reader passes over the one-field line; the conversion cannot and gives up.
    const std::string content =
        kHeader + "junk line\r\n" + "27.09.2007\t23:00:00\t1\t2\t3\t4\t5\r\n";
    WriteFile(f.delta, content);
    const LoadReport r = f.history.RELOADLOG(f.delta);
    EXPECT_EQ(r.localTime, LoadReport::LocalTime::ConversionFailed);
    EXPECT_EQ(f.history.History().size(), 1u);
    EXPECT_EQ(ReadWholeFile(f.delta), content);
}

TEST(SampleHistory, BigLogLoadsInPiecesAsOneReadingDoes) {
    // Big enough to be read in several pieces on several threads; an unreadable line late in
    // it ends the load there, as it does for one reading.
    Fixture f;
    std::string content = kHeader;
    for (int i = 0; i < 40000; ++i) {
        content += cGMT::GetText(39352 + i / 86400, (i % 86400) / 86400.0) + "\t" +
                   std::to_string(i % 97) + "," + std::to_string(i % 10) + "\t" +
                   std::to_string(-(i % 13)) + "\t3\t4\t" + std::to_string(i) + "\r\n";
        // The bad line follows entry 30000, so 30001 samples precede it and 9999 good lines come
        // after it, which the load must drop even if another piece has already parsed them.
        if (i == 30000)
            content += "27.09.2007\t22:30:00\t1\t2\t3\t4\tfive\r\n";
    }
    WriteFile(f.delta, content);
    // A single pass of the reader over the same text supplies the expected samples, range and
    // stopping line. Max and min start at 0, as in the history.
    std::vector<minime> expected;
    double max = 0, min = 0;
    const LogReadResult once = ReadLogLines(content, 0, [&](const minime& s) {
        expected.push_back(s);
        for (int i = 1; i <= 5; ++i) {
            max = std::max(max, s.P(i));
            min = std::min(min, s.P(i));
        }
    });
    ASSERT_FALSE(once.complete);

    const LoadReport r = f.history.RELOADLOG(f.delta);
    EXPECT_FALSE(r.complete);
    EXPECT_EQ(r.badLine, once.lineNumber);
    ASSERT_EQ(f.history.History().size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const minime& s = f.history.History()[i];
        // The stamp is compared separately from IsDX, so a sample placed out of order between
        // pieces is caught even where its values match.
        ASSERT_TRUE(s.XDATE == expected[i].XDATE && s.XTIME == expected[i].XTIME &&
                    !s.IsDX(expected[i]))
            << i;
    }
    // The fifth value counts upward, so a range taken from pieces beyond the bad line would give a
    // Max above 30000.
    EXPECT_EQ(f.history.Max(), max);
    EXPECT_EQ(f.history.Min(), min);

    // Loading a missing log still replaces the history, here with nothing.
    f.history.RELOADLOG(f.dir.file("missing.log"));
    EXPECT_TRUE(f.history.History().empty());
}

// A FIFO or a folder where the delta log should be: the load says so and does not wait; a
// missing log is no failure. The delta line of a sample then waits in memory.
TEST(SampleHistory, LoadReportsWhatIsNotARegularFile) {
    Fixture f;
    // Nothing exists at the path yet, and an empty refused text means the load was not turned
    // away.
    EXPECT_EQ(f.history.RELOADLOG(f.delta).refused, "");
    // Opening a FIFO for reading normally blocks until a writer appears, so a load that simply
    // opened the path would hang here.
    ASSERT_EQ(::mkfifo(f.delta.c_str(), 0600), 0);
    const LoadReport report = f.history.RELOADLOG(f.delta);
    EXPECT_EQ(report.refused, "not a regular file");
    EXPECT_EQ(report.samples, 0u);
    f.history.IsChanges(Sample(1, 2, 3, 4, 5));
    EXPECT_EQ(f.history.History().size(), 1u);
    // The sample reaches the history at once, while its line stays queued in the appender, which
    // reports Failing instead of losing it.
    EXPECT_EQ(f.history.DeltaAppender().CurrentState().kind, LogAppender::State::Kind::Failing);
    EXPECT_EQ(f.history.DeltaAppender().CurrentState().queued, 1u);
    std::filesystem::create_directory(f.dir.file("folder.log"));
    EXPECT_EQ(f.history.RELOADLOG(f.dir.file("folder.log")).refused, "not a regular file");
}
