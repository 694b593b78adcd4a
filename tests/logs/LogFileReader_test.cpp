#include "logs/LogFileReader.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "logs/DateText.h"
#include "logs/LogLine.h"
#include "tests/common/TestFiles.h"
#include "tests/logs/LogTexts.h"

TEST(LogFileReader, FileInPiecesLikeReadFileBytes) {
    TempDir dir;
    LogBlocks b;
    EXPECT_FALSE(ReadLogFileBlocks(dir.file("missing.log"), 4, b));
    EXPECT_FALSE(ReadLogFileBlocks(dir.path(), 4, b));  // a folder
    WriteFile(dir.file("empty.log"), "");
    ASSERT_TRUE(ReadLogFileBlocks(dir.file("empty.log"), 4, b, 3));
    EXPECT_TRUE(b.result.complete);
    EXPECT_EQ(b.result.samples, 0u);
    EXPECT_TRUE(Flatten(b).empty());
}

namespace {

// The limits the file reader is tried with: one byte at a time, small, and as it ships.
const LogReadLimits kLimits[] = {{1, 1}, {7, 5}, {64, 40}, {}};

// A number field long enough that only its deciding parts can be kept: long runs of spaces,
// zeros and digits, an exponent that makes up for them, now and then a fault in the middle.
std::string LongNumber(std::mt19937& rng) {
    auto n = [&rng](int a, int b) { return std::uniform_int_distribution<int>(a, b)(rng); };
    auto digits = [&](int count, bool nonzeroFirst) {
        std::string d;
        for (int i = 0; i < count; ++i)
            d += static_cast<char>('0' + (i == 0 && nonzeroFirst ? n(1, 9) : n(0, 9)));
        return d;
    };
    std::string t(n(0, 1) ? n(0, 90) : 0, ' ');
    if (n(0, 3) == 0)
        t += n(0, 1) ? '-' : '+';
    switch (n(0, 4)) {
        case 0:  // a small value written out: many zeros after the separator
            t += "0" + std::string(1, n(0, 1) ? ',' : '.') + std::string(n(60, 320), '0') +
                 digits(n(1, 30), true);
            break;
        case 1: {  // many integer digits scaled back by the exponent
            const int count = n(70, 900);
            t += std::string(n(0, 80), '0') + digits(count, true) + "e-" +
                 std::to_string(count - n(0, 3));
            break;
        }
        case 2:  // digits past any double's precision
            t += digits(n(1, 3), true) + "." + digits(n(700, 1000), false);
            break;
        case 3: {  // the exact midpoint of two doubles, then a digit far out or none
            const double d = std::uniform_real_distribution<double>(0.5, 2)(rng);
            const long double mid =
                (static_cast<long double>(d) + std::nextafter(d, 3.0)) / 2;  // exact
            char buf[1200];
            std::snprintf(buf, sizeof buf, "%.900Lf", mid);
            t += buf;
            if (n(0, 1))
                t += std::string(n(0, 60), '0') + "1";
            break;
        }
        default:  // an exponent with a long run of zeros before its digits
            t += digits(n(1, 4), true) + (n(0, 1) ? "E" : "e") + (n(0, 1) ? "+" : "-") +
                 std::string(n(70, 200), '0') + std::to_string(n(0, 350));
            break;
    }
    if (n(0, 5) == 0) {  // a fault: a space, a letter, a second separator, a bare exponent
        const char* faults[] = {" ", "x", ",", "e", "e+", "1 "};
        const std::string fault = faults[n(0, 5)];
        if (fault[0] == 'e')
            t += fault;
        else
            t.insert(static_cast<std::size_t>(n(1, static_cast<int>(t.size()))), fault);
    }
    t += std::string(n(0, 1) ? n(0, 90) : 0, ' ');
    return t;
}

void ExpectSameAsOneReading(const std::string& text, const std::string& file,
                            const std::string& what) {
    LogReadResult serial;
    const std::vector<minime> expected = Read(text, &serial);
    for (const LogReadLimits& limits : kLimits) {
        const std::string expectedBad = std::string(serial.lineText.substr(0, limits.lineCap));
        for (std::size_t pieces : {1, 3, 16}) {
            const std::string at = what + " lineCap " + std::to_string(limits.lineCap) +
                                   " pieces " + std::to_string(pieces);
            LogBlocks blocks;
            ASSERT_TRUE(ReadLogFileBlocks(file, 3, blocks, pieces, limits)) << at;
            LogSeries series;
            ASSERT_TRUE(ReadLogFileSeries(file, 3, series, pieces, limits)) << at;
            const std::vector<minime> fromSeries(series.samples.begin(), series.samples.end());
            ASSERT_TRUE(SameSamples(Flatten(blocks), expected)) << at;
            ASSERT_TRUE(SameSamples(fromSeries, expected)) << at;
            for (const auto& [result, bad] : {std::pair{blocks.result, blocks.badLineText},
                                              std::pair{series.result, series.badLineText}}) {
                EXPECT_EQ(result.samples, serial.samples) << at;
                EXPECT_EQ(result.skipped, serial.skipped) << at;
                EXPECT_EQ(result.complete, serial.complete) << at;
                EXPECT_EQ(result.lineNumber, serial.lineNumber) << at;
                EXPECT_EQ(bad, expectedBad) << at;
            }
        }
    }
}

}  // namespace

TEST(LogFileReader, FileReaderWithAnyLookAheadGivesWhatOneReadingGives) {
    // Lines longer than the look-ahead are read to their end and kept only as what decides
    // them; whatever the look-ahead, the samples, the stop and its line are those of one
    // reading of the whole text (an unreadable line told by its first lineCap bytes).
    std::mt19937 rng(11);
    TempDir dir;
    const std::string file = dir.file("x.log");
    std::size_t longSamples = 0;
    for (int round = 0; round < 40; ++round) {
        std::string text = RandomLog(rng, std::uniform_int_distribution<std::size_t>(0, 60)(rng),
                                     round % 2 ? 0 : 15);
        // Long data lines in the middle of the log, most of them good.
        std::string longLines;
        for (int i = 0; i < 4; ++i) {
            std::string line = std::string(40, ' ') + "27.09.2007 " + std::string(30, ' ') +
                               "\t   22:30:00\t" + LongNumber(rng);
            for (int k = 0; k < 4; ++k)
                line += "\t" + (k == round % 4 ? LongNumber(rng) : std::string("5,5"));
            longLines += line + "\r\n";
        }
        const std::size_t cut = text.find("\r\n");
        text.insert(cut == std::string::npos ? text.size() : cut + 2, longLines);
        longSamples += Read(longLines).size();
        WriteFile(file, text);
        ExpectSameAsOneReading(text, file, "round " + std::to_string(round));
    }
    EXPECT_GT(longSamples, 40u);  // long lines were read as samples, not only refused
}

TEST(LogFileReader, LongNumberFieldsDecideAsTheWholeFieldDoes) {
    // Past the kept digits only whether any further digit is not 0 counts: an exact midpoint
    // of two doubles rounds to even, and one 1 far out rounds it up.
    std::mt19937 rng(5);
    TempDir dir;
    const std::string file = dir.file("n.log");
    int samples = 0, refused = 0;
    for (int i = 0; i < 300; ++i) {
        const std::string text = kHeader + "27.09.2007\t22:30:00\t" + LongNumber(rng) +
                                 "\t1\t2\t3\t" + LongNumber(rng) + (i % 2 ? "\r\n" : "");
        WriteFile(file, text);
        LogReadResult serial;
        const std::vector<minime> expected = Read(text, &serial);
        (serial.complete ? samples : refused) += 1;
        LogSeries series;
        ASSERT_TRUE(ReadLogFileSeries(file, 1, series, 1, LogReadLimits{16, 8}));
        ASSERT_EQ(series.result.complete, serial.complete) << text;
        ASSERT_EQ(series.samples.size(), expected.size()) << text;
        if (!expected.empty()) {
            EXPECT_EQ(series.samples[0].P1, expected[0].P1) << text;
            EXPECT_EQ(series.samples[0].P5, expected[0].P5) << text;
        }
    }
    EXPECT_GT(samples, 100);
    EXPECT_GT(refused, 20);
}

TEST(LogFileReader, EdgeFilesReadAsOneReadingDoes) {
    const std::string line = "27.09.2007\t22:30:00\t1\t2\t3\t4\t5";
    const struct {
        const char* what;
        std::string text;
    } cases[] = {
        {"empty", ""},
        {"header only", kHeader},
        {"header without CR LF", kHeader.substr(0, kHeader.size() - 2)},
        {"CR alone", "\r"},
        {"LF alone", "\n"},
        {"CR LF alone", "\r\n"},
        {"no final CR LF", kHeader + line + "\r\n" + line},
        {"LF only", kHeader + line + "\n" + line + "\n" + line + "\n"},
        {"CR only", kHeader + line + "\r" + line + "\r"},
        {"CR CR LF", kHeader + line + "\r\r\n" + line + "\r\n"},
        {"CR LF LF", kHeader + line + "\r\n\n" + line + "\r\n"},
        {"a long line with no CR LF", kHeader + std::string(5000, '\0')},
        {"a long header", std::string(3000, 'h') + "\r\n" + line + "\r\n"},
        {"a long line between", kHeader + line + "\r\n" + std::string(3000, '\t') + "\r\n" + line},
        {"an unreadable long line",
         kHeader + line + "\r\n" + line + "x" + std::string(900, ' ') + "\r\n" + line + "\r\n"},
    };
    TempDir dir;
    const std::string file = dir.file("e.log");
    for (const auto& c : cases) {
        WriteFile(file, c.text);
        ExpectSameAsOneReading(c.text, file, c.what);
    }
}

TEST(LogFileReader, MemoryStaysBoundedOnALineOfHundredsOfMegabytes) {
    // 600 MiB of zero bytes without a CR LF, between two data lines; sparse, so it takes no
    // disk. Read in a child process, whose peak resident size is its own.
    TempDir dir;
    const std::string file = dir.file("sparse.log");
    const std::string line = "27.09.2007\t22:30:00\t1\t2\t3\t4\t5\r\n";
    constexpr off_t kHole = off_t{600} << 20;
    {
        const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ASSERT_GE(fd, 0);
        const std::string head = kHeader + line;
        ASSERT_EQ(::write(fd, head.data(), head.size()), static_cast<ssize_t>(head.size()));
        ASSERT_EQ(::ftruncate(fd, static_cast<off_t>(head.size()) + kHole), 0);
        const std::string tail = "\r\n" + line;
        ASSERT_EQ(::pwrite(fd, tail.data(), tail.size(), static_cast<off_t>(head.size()) + kHole),
                  static_cast<ssize_t>(tail.size()));
        ::close(fd);
    }
    int channel[2];
    ASSERT_EQ(::pipe(channel), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        long answer[3] = {-1, -1, -1};
        LogSeries series;
        LogBlocks blocks;
        if (ReadLogFileSeries(file, 4, series) && ReadLogFileBlocks(file, 4, blocks)) {
            answer[0] = static_cast<long>(series.samples.size());
            answer[1] = static_cast<long>(Flatten(blocks).size());
        }
        struct rusage usage {};
        ::getrusage(RUSAGE_SELF, &usage);
        answer[2] = usage.ru_maxrss;  // KiB
        const ssize_t written = ::write(channel[1], answer, sizeof answer);
        ::_exit(written == sizeof answer ? 0 : 1);
    }
    ::close(channel[1]);
    long answer[3] = {};
    const ssize_t got = ::read(channel[0], answer, sizeof answer);
    ::close(channel[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_EQ(got, static_cast<ssize_t>(sizeof answer));
    EXPECT_EQ(answer[0], 2);
    EXPECT_EQ(answer[1], 2);
    EXPECT_LT(answer[2], 256 * 1024) << "peak resident KiB";
}
