/*
 * Checks which lines of a log become samples, which are passed over and which stop the reading,
 * and that a log read in pieces gives the same answer as one read in a single pass. Small
 * hand-written logs settle the rules through Read. Random logs then use the result of Read as the
 * measure for ReadLogBlocks and ReadLogFileBlocks, whose blocks are joined by Flatten before they
 * are compared.
 */
#include "logs/LogReader.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "logs/DateText.h"
#include "logs/LogFileReader.h"
#include "logs/LogLine.h"
#include "tests/common/TestFiles.h"
#include "tests/doubles/LogBlocks.h"
#include "tests/logs/LogTexts.h"

namespace {

// Both lines carry their own CR LF, so they can be joined as they are or have their last two bytes
// cut off.
const std::string kLine1 = "27.09.2007\t22:30:00\t40,7\t27,8\t9,6\t19,8\t2,1\r\n";
const std::string kLine2 = "28.09.2007\t01:00:00\t35,50\t20,00\t0,50\t12,25\t31,75\r\n";

}  // namespace

TEST(LogReader, HeaderIsTheWindows1251Text) {
    EXPECT_EQ(HeaderLine(), To1251("Дата\tВремя\tKordaxi Volimir\tTarvelko Tolmar\tKelvadov Orsen\t"
                                   "Zelvarova Ingrit\tPorvakin Demsar\r\n"));
}

TEST(LogReader, ReadsDataLines) {
    const auto samples = Read(kHeader + kLine1 + kLine2);
    ASSERT_EQ(samples.size(), 2u);
    // Dates are whole day numbers, so the next day is one more. Times are fractions of a day:
    // 22:30 is 22.5 / 24 = 0.9375.
    EXPECT_EQ(samples[0].XDATE, 39352);
    EXPECT_EQ(samples[0].XTIME, 0.9375);
    EXPECT_EQ(samples[0].P1, 40.7);
    EXPECT_EQ(samples[0].P5, 2.1);
    EXPECT_EQ(samples[1].XDATE, 39353);
    EXPECT_EQ(samples[1].XTIME, 1.0 / 24);
    EXPECT_EQ(samples[1].P1, 35.5);  // fixed form reads back as the value
    EXPECT_EQ(samples[1].P3, 0.5);
}

// The first line is taken as the header whatever it holds. A line that has not exactly seven
// fields is passed over and counted, a blank one is passed over uncounted, and neither makes the
// reading incomplete. Only CR LF ends a line: the two LF-only lines are read as one of 13 fields,
// which gives no sample and one skipped line.
TEST(LogReader, AcceptanceRule) {
    const struct {
        const char* what;
        std::string text;
        std::size_t samples;
        std::size_t skipped = 0;  // lines passed over, blank ones aside
    } cases[] = {
        {"empty", "", 0},
        {"one byte", "x", 0},
        {"header only", kHeader, 0},
        {"header without its CR LF", kHeader.substr(0, kHeader.size() - 2), 0},
        {"no header: the first line is lost", kLine1 + kLine2, 1},
        {"final line without CR LF", kHeader + kLine1 + kLine2.substr(0, kLine2.size() - 2), 2},
        {"empty lines", kHeader + "\r\n\r\n" + kLine1 + "\r\n", 1},
        {"six fields", kHeader + "27.09.2007\t22:30:00\t1\t2\t3\t4\r\n" + kLine1, 1, 1},
        {"eight fields (trailing tab)",
         kHeader + "27.09.2007\t22:30:00\t1\t2\t3\t4\t5\t\r\n" + kLine1, 1, 1},
        {"LF-only line ends make one long line",
         kHeader + "27.09.2007\t22:30:00\t1\t2\t3\t4\t5\n" +
             "27.09.2007\t22:30:00\t1\t2\t3\t4\t5\n",
         0, 1},
        {"dot separator", kHeader + "27.09.2007\t22:30:00\t40.7\t27.8\t9.6\t19.8\t2.1\r\n", 1},
        {"a last line of two fields", kHeader + kLine1 + "27.09.2007\t22:30", 1, 1},
    };
    for (const auto& c : cases) {
        LogReadResult r;
        EXPECT_EQ(Read(c.text, &r).size(), c.samples) << c.what;
        EXPECT_TRUE(r.complete) << c.what;
        EXPECT_EQ(r.skipped, c.skipped) << c.what;
    }
}

// Unlike a wrong number of fields, seven fields with an unreadable one among them end the reading.
// The sample before is kept and the good line after is not read. In the last case the line ends in
// CR CR LF: the first CR belongs to the last field and spoils its number.
TEST(LogReader, StopsAtAnUnreadableDataLine) {
    const struct {
        const char* what;
        std::string line;
    } cases[] = {
        {"date", "31.02.2007\t22:30:00\t1\t2\t3\t4\t5"},
        {"time", "27.09.2007\t25:30:00\t1\t2\t3\t4\t5"},
        {"number", "27.09.2007\t22:30:00\t1\t2\tx\t4\t5"},
        {"empty number", "27.09.2007\t22:30:00\t1\t2\t\t4\t5"},
        {"CR without LF at the end", "27.09.2007\t22:30:00\t1\t2\t3\t4\t5\r"},
    };
    for (const auto& c : cases) {
        LogReadResult r;
        const std::string text = kHeader + kLine1 + c.line + "\r\n" + kLine2;  // lineText views it
        const auto samples = Read(text, &r);
        EXPECT_EQ(samples.size(), 1u) << c.what;
        EXPECT_FALSE(r.complete) << c.what;
        EXPECT_EQ(r.lineNumber, 3u) << c.what;
        EXPECT_EQ(r.lineText, c.line) << c.what;
    }
}

// The date repeats, changes and then goes back. A reader that reuses the last date without
// comparing the text would give 39353 for the fourth line.
TEST(LogReader, DateCacheDoesNotLeakAcrossLines) {
    const std::string text = kHeader + "27.09.2007\t00:00:01\t1\t1\t1\t1\t1\r\n" +
                             "27.09.2007\t00:00:02\t2\t2\t2\t2\t2\r\n" +
                             "28.09.2007\t00:00:03\t3\t3\t3\t3\t3\r\n" +
                             "27.09.2007\t00:00:04\t4\t4\t4\t4\t4\r\n";
    const auto s = Read(text);
    ASSERT_EQ(s.size(), 4u);
    EXPECT_EQ(s[1].XDATE, 39352);
    EXPECT_EQ(s[2].XDATE, 39353);
    EXPECT_EQ(s[3].XDATE, 39352);
}

TEST(LogReader, PiecesReadInParallelGiveWhatOneReadingGives) {
    std::mt19937 rng(2024);
    TempDir dir;
    const std::string file = dir.file("x.log");
    for (int round = 0; round < 200; ++round) {
        const std::size_t lines = std::uniform_int_distribution<std::size_t>(0, 400)(rng);
        // A third of the rounds have no bad lines. In a log of 400 lines, 2 per mille is less than
        // one bad line on average and 30 is about 12, so the stop falls late or not at all in some
        // rounds and early in others.
        const int badPerMille = round % 3 == 0 ? 0 : round % 3 == 1 ? 2 : 30;
        const std::string text = RandomLog(rng, lines, badPerMille);
        LogReadResult serial;
        const std::vector<minime> expected = Read(text, &serial);
        WriteFile(file, text);
        // A log can have fewer lines than there are pieces, even none, so pieces without a line of
        // their own are tried too.
        for (std::size_t pieces : {1, 2, 3, 7, 16, 61}) {
            const LogBlocks fromText = ReadLogBlocks(text, 4, pieces);
            LogBlocks fromFileRead;
            ASSERT_TRUE(ReadLogFileBlocks(file, 4, fromFileRead, pieces));
            const LogBlocks& fromFile = fromFileRead;
            for (const LogBlocks* b : {&fromText, &fromFile}) {
                const char* what = b == &fromText ? "text" : "file";
                ASSERT_TRUE(SameSamples(Flatten(*b), expected))
                    << what << " round " << round << " pieces " << pieces;
                // Samples found by pieces beyond the first unreadable line must not count, and the
                // line number has to include the lines of the pieces before it.
                EXPECT_EQ(b->result.samples, serial.samples) << what << " round " << round;
                EXPECT_EQ(b->result.skipped, serial.skipped) << what << " round " << round;
                EXPECT_EQ(b->result.complete, serial.complete) << what << " round " << round;
                EXPECT_EQ(b->result.lineNumber, serial.lineNumber) << what << " round " << round;
                EXPECT_EQ(b->badLineText, serial.lineText) << what << " round " << round;
            }
        }
    }
}
