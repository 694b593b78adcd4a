/*
 * Runs ConvertLogToGMT on small log files in a temporary folder and compares the bytes left on
 * disk with the expected text. Most tests go through one helper that writes the content, converts
 * it with a fixed bias in whole hours, and reads the file back before its folder goes out of
 * scope. The returned status separates a converted file from an unreadable one and from one left
 * alone.
 */
#include "logs/ConvertLogToGMT.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "logs/LogLine.h"
#include "tests/common/TestFiles.h"
#include "tests/doubles/WholeHourGmt.h"

namespace {

const std::string kHeader(HeaderLine());

std::string Converted(int bias, const std::string& content, ConvertResult* result = nullptr) {
    TempDir dir;
    const std::string f = dir.file("Kordaxi_Project_delta.log");
    WriteFile(f, content);
    // The clock is declared before gmt and so outlives it, even if gmt keeps a reference to it.
    const FixedClock clock;
    const WholeHourGmt gmt(bias, clock);
    const ConvertResult r = ConvertLogToGMT(f, gmt);
    if (result)
        *result = r;
    return ReadWholeFile(f);
}

}  // namespace

TEST(ConvertLogToGMT, ShiftsEveryStampAndKeepsTheRest) {
    // A bias of -3 takes 01:30 on the 28th to 22:30 on the 27th, and +3 takes 21:00 to midnight of
    // the next day. A bias of 0 still rewrites the stamp, padding 1.9.2007 7:05:00 to two digits.
    const struct {
        int bias;
        std::string in, out;
    } cases[] = {
        {-3, "28.09.2007\t01:30:00\t35,5\t20\t0,5\t12,25\t31,75\r\n",
         "27.09.2007\t22:30:00\t35,5\t20\t0,5\t12,25\t31,75\r\n"},
        {3, "27.09.2007\t21:00:00\t1\t2\t3\t4\t5\r\n", "28.09.2007\t00:00:00\t1\t2\t3\t4\t5\r\n"},
        {0, "1.9.2007\t7:05:00\t1\t2\t3\t4\t5\r\n", "01.09.2007\t07:05:00\t1\t2\t3\t4\t5\r\n"},
        // Field count does not matter here; what follows the time stays byte for byte.
        {-3, "28.09.2007\t01:30:00\r\n", "27.09.2007\t22:30:00\r\n"},
        {-3, "28.09.2007\t01:30:00\tx\t\t y\r\n", "27.09.2007\t22:30:00\tx\t\t y\r\n"},
        // A last line without CR LF stays without it.
        {-3, "28.09.2007\t01:30:00\t1", "27.09.2007\t22:30:00\t1"},
        // Short lines are left alone.
        {-3, "\r\nab\r\n28.09.2007\t01:30:00\t1\r\n", "\r\nab\r\n27.09.2007\t22:30:00\t1\r\n"},
    };
    for (const auto& c : cases) {
        ConvertResult r;
        EXPECT_EQ(Converted(c.bias, kHeader + c.in, &r), kHeader + c.out) << c.in;
        EXPECT_EQ(r.status, ConvertResult::Status::Converted) << c.in;
    }
}

TEST(ConvertLogToGMT, LineZeroIsNeverChanged) {
    // The same line stands twice and only the second moves: position decides what counts as the
    // header, not content.
    const std::string firstDataLine = "28.09.2007\t01:30:00\t1\t2\t3\t4\t5\r\n";
    EXPECT_EQ(Converted(-3, firstDataLine + firstDataLine),
              firstDataLine + "27.09.2007\t22:30:00\t1\t2\t3\t4\t5\r\n");
}

TEST(ConvertLogToGMT, TwiceShiftsTwice) {
    TempDir dir;
    const std::string f = dir.file("x.log");
    WriteFile(f, kHeader + "28.09.2007\t01:30:00\t1\t2\t3\t4\t5\r\n");
    const FixedClock clock;
    const WholeHourGmt gmt(-3, clock);
    ConvertLogToGMT(f, gmt);
    // Nothing in the file marks it as converted, so a second run shifts again: 01:30, 22:30,
    // 19:30. Callers must convert a file once.
    ConvertLogToGMT(f, gmt);
    EXPECT_EQ(ReadWholeFile(f), kHeader + "27.09.2007\t19:30:00\t1\t2\t3\t4\t5\r\n");
}

TEST(ConvertLogToGMT, UnreadableLineLeavesTheFileAsItWas) {
    const std::string good = "28.09.2007\t01:30:00\t1\t2\t3\t4\t5\r\n";
    const struct {
        std::string bad;
        std::size_t line;
    } cases[] = {
        {"no tab at all\r\n", 3},
        {"31.02.2007\t01:30:00\t1\r\n", 3},
        {"28.09.2007\t1:30:61\t1\r\n", 3},
        {"28.09.2007\t\t1\r\n", 3},
    };
    for (const auto& c : cases) {
        // A good line precedes the bad one, so a shift written out before the error would show up
        // in the comparison.
        const std::string content = kHeader + good + c.bad + good;
        ConvertResult r;
        EXPECT_EQ(Converted(-3, content, &r), content) << c.bad;
        EXPECT_EQ(r.status, ConvertResult::Status::Unreadable) << c.bad;
        EXPECT_EQ(r.lineNumber, c.line) << c.bad;
    }
}

TEST(ConvertLogToGMT, ShortOrMissingFilesAreLeftAlone) {
    ConvertResult r;
    // Nine characters holding a line that would not parse: not even looked at.
    EXPECT_EQ(Converted(-3, "ab\r\n1\t2:3", &r), "ab\r\n1\t2:3");
    EXPECT_EQ(r.status, ConvertResult::Status::LeftAlone);
    // Ten characters are read; here that is line 0 alone, which stays as it is.
    EXPECT_EQ(Converted(-3, "1.1.2007\t1", &r), "1.1.2007\t1");
    // Converted means the content was gone through, not that a byte changed.
    EXPECT_EQ(r.status, ConvertResult::Status::Converted);

    TempDir dir;
    const FixedClock clock;
    const WholeHourGmt gmt(-3, clock);
    EXPECT_EQ(ConvertLogToGMT(dir.file("missing.log"), gmt).status,
              ConvertResult::Status::LeftAlone);
    EXPECT_FALSE(std::filesystem::exists(dir.file("missing.log")));
}
