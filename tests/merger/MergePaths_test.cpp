// The streaming merge and the sort path against the plain merge and each other, on random
// logs in memory: in time order or not, with ties inside a file and across files, repeats,
// both separators, stray and bad lines, empty and header-only files; with chunks and segments
// small enough that every edge between them is met.
#include <gtest/gtest.h>

#include <random>

#include "logs/DateText.h"
#include "logs/LogLine.h"
#include "merger/MergeEngine.h"
#include "tests/common/PlainMerge.h"
#include "tests/common/TestFiles.h"
#include "tests/doubles/MergeBuffers.h"

namespace {

struct Shape {
    bool ordered;     // every input in time order
    int ties;         // 1 in ties: the next line has the same moment
    bool badLine;     // one input gets an unreadable line
    bool strayLines;  // lines that are no samples, passed over
};

std::string RandomLog(std::mt19937& rng, const Shape& shape, std::size_t lines) {
    std::uniform_int_distribution<int> gap(0, 40), value(0, 3), coin(0, 99);
    std::string text;
    const int kind = coin(rng);
    if (kind < 5)
        return text;  // an empty file
    if (kind < 10)
        return std::string(HeaderLine());  // a log with its header alone
    if (kind < 90)
        text += HeaderLine();
    else
        text += "no header here\r\n";
    std::int64_t seconds = 39352LL * 86400 + coin(rng) * 7;
    const char separator = coin(rng) < 50 ? ',' : '.';
    double p[5] = {1, 2, 3, 4, 5};
    for (std::size_t i = 0; i < lines; ++i) {
        if (shape.strayLines && coin(rng) < 3)
            text += coin(rng) < 50 ? "\r\n" : "a\tb\tc\r\n";
        if (shape.ties == 0 || coin(rng) % shape.ties != 0)
            seconds += shape.ordered ? gap(rng) : gap(rng) - 15;
        if (coin(rng) < 60)
            p[value(rng) % 5] = value(rng) * 10.25;
        // Now and then a number no percentage is, in the longest forms the lines take.
        static constexpr double kOdd[] = {
            1.7976931348623157e308, -2.2250738585072014e-308, 123456789.12345679, 1e15, -0.0,
            33.333333333333336};
        if (coin(rng) < 2)
            p[value(rng) % 5] = kOdd[static_cast<std::size_t>(coin(rng)) % std::size(kOdd)];
        minime s;
        s.XDATE = static_cast<double>(seconds / 86400);
        s.XTIME = TimeValueFromSeconds(seconds % 86400);
        for (int k = 0; k < 5; ++k)
            s.SetP(k + 1, p[k]);
        if (coin(rng) < 50)
            text += MainLogLine(cGMT::GetText(s.XDATE, s.XTIME), s, separator);
        else
            AppendStampedDeltaLine(text, s, separator);
    }
    return text;
}

std::string Describe(const MergeResult& r) {
    std::string d = "status " + std::to_string(static_cast<int>(r.status)) + " file " + r.file +
                    " line " + std::to_string(r.lineNumber) + " [" + r.lineText + "] read " +
                    std::to_string(r.samplesRead) + " written " + std::to_string(r.samplesWritten) +
                    " unreadable";
    for (const std::string& n : r.unreadableFiles)
        d += " " + n;
    d += " notlogs";
    for (const std::string& n : r.notLogFiles)
        d += " " + n;
    return d;
}

}  // namespace

TEST(MergePaths, BothPathsGiveThePlainMergesBytes) {
    std::mt19937 rng(2024);
    std::uniform_int_distribution<int> files(0, 4), lines(0, 300), coin(0, 99);
    for (int round = 0; round < 400; ++round) {
        const Shape shape{coin(rng) < 60, coin(rng) < 50 ? 0 : 1 + coin(rng) % 5, coin(rng) < 10,
                          coin(rng) < 30};
        std::vector<PlainInput> plain;
        const int n = files(rng);
        for (int f = 0; f < n; ++f) {
            PlainInput in;
            in.name = "in" + std::to_string(f) + ".log";
            if (coin(rng) >= 5)
                in.bytes = RandomLog(rng, shape, static_cast<std::size_t>(lines(rng)));
            if (in.bytes && shape.badLine && f == n / 2) {
                std::string& t = *in.bytes;
                const std::size_t at = t.find("\r\n", t.size() / 2);
                if (at != std::string::npos)
                    t.insert(at + 2, "27.09.2007\t10:00:00\t1\t2\t3\t4\tfive\r\n");
            }
            plain.push_back(std::move(in));
        }
        const PlainMergeResult expected = PlainMerge(plain, ',');
        std::vector<MergeBufferInput> inputs;
        for (const PlainInput& in : plain)
            inputs.push_back({in.name, in.bytes.has_value(),
                              in.bytes ? std::string_view(*in.bytes) : std::string_view()});

        const MergeTuning tunings[] = {
            {},
            {1, 1 + static_cast<std::size_t>(coin(rng)), 1 + static_cast<std::size_t>(coin(rng)),
             false},
            {4, 64, 7, false},
            {1, 0, 0, true},
            {3, 0, 5, true},
            {2, 0, 1 + static_cast<std::size_t>(coin(rng) % 9), true,
             2 + static_cast<std::size_t>(coin(rng) % 4)},
        };
        for (const MergeTuning& tuning : tunings) {
            std::string out;
            MergePath path = MergePath::None;
            const MergeResult r = MergeBuffers(inputs, ',', out, tuning, &path);
            const std::string where = "round " + std::to_string(round) + " chunk " +
                                      std::to_string(tuning.chunkBytes) + " threads " +
                                      std::to_string(tuning.threads) +
                                      (tuning.sortPathOnly ? " sorted" : "");
            ASSERT_EQ(Describe(r), Describe(expected.result)) << where;
            if (r.status == MergeResult::Status::Merged) {
                ASSERT_TRUE(out == expected.deltaLog) << where;
            }
            if (shape.ordered && expected.result.status != MergeResult::Status::Unreadable &&
                !tuning.sortPathOnly) {
                EXPECT_EQ(path, MergePath::Streamed) << where;
            }
        }
    }
}
