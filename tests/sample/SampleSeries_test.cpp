/*
 * Checks a chunked series of samples against plain vectors and expected flags. Samples numbered by
 * position go in one at a time or as whole pieces moved onto the end, and indexing, iteration and
 * both ends must then give those numbers back in order. Further tests bound the heap taken per
 * sample and check that the time-order answer follows the samples through joining, copying, moving
 * and clearing.
 */
#include "sample/SampleSeries.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

namespace {

minime Numbered(std::size_t i) {
    // P1 carries the position itself, exact in a double at these sizes, so a lost, doubled or
    // swapped sample shows up as a wrong number.
    minime s;
    s.P1 = static_cast<double>(i);
    s.XTIME = static_cast<double>(i) / 7;
    return s;
}

// Every way to reach the samples gives the same samples in the same order.
void ExpectHolds(const SampleSeries& series, const std::vector<minime>& expected) {
    // A failed ASSERT leaves only this helper; the calling test goes on. Sizes must agree before
    // the loop below indexes both.
    ASSERT_EQ(series.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i)
        ASSERT_EQ(series[i].P1, expected[i].P1) << i;
    std::size_t i = 0;
    for (const minime& s : series)
        ASSERT_EQ(s.P1, expected[i++].P1);
    // Catches a walk that ends early, which the loop alone would pass.
    EXPECT_EQ(i, expected.size());
    // front() and back() of an empty vector are undefined, and a round can draw no samples at all.
    if (!expected.empty()) {
        EXPECT_EQ(series.front().P1, expected.front().P1);
        EXPECT_EQ(series.back().P1, expected.back().P1);
    }
}

}  // namespace

TEST(SampleSeries, PiecesJoinedAndAppendedToAreAddressedByIndex) {
    // Pieces of any size, each ending in a chunk of its own that is not full, joined and then
    // grown sample by sample, as a load followed by live samples makes it.
    std::mt19937 rng(3);
    const std::size_t C = SampleSeries::kChunkSamples;
    for (int round = 0; round < 30; ++round) {
        std::vector<minime> expected;
        SampleSeries joined;
        const int pieces = std::uniform_int_distribution<int>(0, 12)(rng);
        for (int p = 0; p < pieces; ++p) {
            // C - 1 leaves one place of a chunk free, C fills it exactly, C + 1 spills one sample
            // over, and 0 joins an empty piece.
            const std::size_t sizes[] = {0, 1, C - 1, C, C + 1, 3 * C + 17, 5};
            const std::size_t n = sizes[std::uniform_int_distribution<int>(0, 6)(rng)];
            SampleSeries piece;
            if (p % 3 == 0)
                piece.Reserve(std::uniform_int_distribution<std::size_t>(0, 3 * C)(rng));
            for (std::size_t i = 0; i < n; ++i) {
                // The piece comes first: expected grows on the next line, and both must get the
                // same number.
                piece.push_back(Numbered(expected.size()));
                expected.push_back(Numbered(expected.size()));
            }
            if (p % 2)
                piece.ShrinkToFit();
            joined.Append(std::move(piece));
            EXPECT_TRUE(piece.empty());
        }
        const std::size_t live = std::uniform_int_distribution<std::size_t>(0, 2 * C)(rng);
        for (std::size_t i = 0; i < live; ++i) {
            joined.push_back(Numbered(expected.size()));
            expected.push_back(Numbered(expected.size()));
        }
        ExpectHolds(joined, expected);
        const SampleSeries copy = joined;
        ExpectHolds(copy, expected);
    }
}

TEST(SampleSeries, HoldsASampleInItsOwnSize) {
    // Loaded or appended one at a time, a big series costs the samples and little more.
    const std::size_t n = 1'000'000;
    SampleSeries live;
    for (std::size_t i = 0; i < n; ++i)
        live.push_back(Numbered(i));
    SampleSeries loaded;
    for (std::size_t p = 0; p < 60; ++p) {
        SampleSeries piece;
        // Multiplying before dividing makes each piece start where the last one ended: 0 to 16666,
        // 16666 to 33333, and so on up to exactly n.
        for (std::size_t i = p * n / 60; i < (p + 1) * n / 60; ++i)
            piece.push_back(Numbered(i));
        piece.ShrinkToFit();
        loaded.Append(std::move(piece));
    }
    // As the file reader takes room: twice what a piece turns out to hold, given back after.
    SampleSeries reserved;
    for (std::size_t p = 0; p < 4; ++p) {
        SampleSeries piece;
        piece.Reserve(n / 2);
        for (std::size_t i = p * n / 4; i < (p + 1) * n / 4; ++i)
            piece.push_back(Numbered(i));
        piece.ShrinkToFit();
        reserved.Append(std::move(piece));
    }
    // Pointers, because a list of the series themselves would copy a million samples each.
    for (const SampleSeries* s : {&live, &loaded, &reserved}) {
        ASSERT_EQ(s->size(), n);
        // At most 57 bytes of heap per sample, 57,000,000 in all, spare room and bookkeeping
        // included.
        EXPECT_LE(s->HeapBytes(), n * 57);
        EXPECT_EQ((*s)[n - 1].P1, static_cast<double>(n - 1));
    }
    live.clear();
    EXPECT_TRUE(live.empty());
    // Unlike a vector's, this clear() must give the memory back.
    EXPECT_EQ(live.HeapBytes(), 0u);
    EXPECT_EQ(live.begin(), live.end());
}

TEST(SampleSeries, KnowsWhetherItStandsInTimeOrder) {
    auto at = [](double date, double time) {
        minime s;
        s.XDATE = date;
        s.XTIME = time;
        return s;
    };
    const double lastSecond = 86399.0 / 86400;
    struct Case {
        const char* what;
        std::vector<minime> samples;
        bool ordered;
    };
    // Order alone is not enough: a date must be a whole day and a time at least 0 and below 1. So
    // 39352 + 1.0 before 39353 + 0 fails though both name the same moment, and one bad sample
    // fails by itself.
    const Case cases[] = {
        {"empty", {}, true},
        {"one sample", {at(39352, 0.5)}, true},
        {"the same moment twice", {at(39352, 0.5), at(39352, 0.5)}, true},
        {"over midnight", {at(39352, lastSecond), at(39353, 0)}, true},
        {"days apart", {at(39352, 0.9), at(39360, 0.1)}, true},
        {"a second back", {at(39352, 0.5), at(39352, 0.5 - 1.0 / 86400)}, false},
        {"a day back", {at(39353, 0.1), at(39352, 0.9)}, false},
        {"a date that is no whole day", {at(39352.5, 0.1), at(39353, 0.1)}, false},
        {"a time of a whole day", {at(39352, 1.0), at(39353, 0)}, false},
        {"a negative time", {at(39352, -0.1)}, false},
        {"a date past 2^30 days", {at(2e9, 0.1)}, false},
        {"a NaN date", {at(39352, 0.1), at(NAN, 0.1)}, false},
        {"a NaN time", {at(39352, NAN)}, false},
    };
    for (const Case& c : cases) {
        SampleSeries pushed;
        for (const minime& s : c.samples)
            pushed.push_back(s);
        EXPECT_EQ(pushed.InTimeOrder(), c.ordered) << c.what;
        // Joined from pieces of one sample each, the seams are checked too.
        SampleSeries joined;
        for (const minime& s : c.samples) {
            SampleSeries piece;
            piece.push_back(s);
            joined.Append(std::move(piece));
        }
        EXPECT_EQ(joined.InTimeOrder(), c.ordered) << c.what;
        // The copy has to be taken before the move below empties pushed.
        EXPECT_EQ(SampleSeries(pushed).InTimeOrder(), c.ordered) << c.what;
        SampleSeries moved(std::move(pushed));
        EXPECT_EQ(moved.InTimeOrder(), c.ordered) << c.what;
        EXPECT_TRUE(pushed.InTimeOrder()) << c.what;  // moved from: empty again
        // Clearing must also forget an earlier false, or the one good sample pushed next would
        // still report disorder.
        moved.clear();
        moved.push_back(at(39352, 0.5));
        EXPECT_TRUE(moved.InTimeOrder()) << c.what;
    }
    // Two ordered pieces out of order with each other.
    SampleSeries a = {at(39353, 0.1)}, b = {at(39352, 0.1)};
    // Each piece is ordered alone; only comparing the last sample of a with the first of b finds
    // the step back.
    a.Append(std::move(b));
    EXPECT_FALSE(a.InTimeOrder());
}
