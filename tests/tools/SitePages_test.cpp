/*
 * Checks the generated pages by reading them back with the poller's own parser, so that page and
 * parser cannot drift apart unnoticed. StandingsWalk supplies the standings in tenths of a
 * percent, StandingsPage turns them into HTML and HttpAnswer puts a head before it; GetPercent and
 * GetBarHeight must then find the same numbers. Other tests cover pages in which the parser must
 * find nothing, random noise, and the conversion to windows-1251.
 */
#include "tools/contest_site/SitePages.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>

#include "platform/TextSearch.h"
#include "poller/PageParser.h"
#include "sample/ContestantName.h"
#include "tests/common/TestFiles.h"
#include "tools/contest_site/Standings.h"

namespace {

constexpr std::size_t kCutOff = 11264;

// Skips the four bytes of the first empty line. An answer without one gives an empty body, which
// then fails the caller's size or content check.
std::string BodyOf(const std::string& answer) {
    const std::size_t end = answer.find("\r\n\r\n");
    return end == std::string::npos ? std::string{} : answer.substr(end + 4);
}

// What the poller reads of an answer when it arrives in small pieces: one character past the
// cut-off, and all of it when it arrives at once.
void ExpectParsesBack(const Tenths& standings) {
    const std::string answer =
        HttpAnswer(200, "OK", "text/html; charset=windows-1251", StandingsPage(standings));
    ASSERT_GT(BodyOf(answer).size(), kCutOff);
    for (const std::string& text : {answer.substr(0, kCutOff + 1), answer}) {
        for (int i = 1; i <= kContestantCount; ++i) {
            // Contestants count from 1, the array from 0.
            const std::int32_t t = standings[static_cast<std::size_t>(i - 1)];
            // The comparison is exact: for 407 the parser must return the very double that 407 /
            // 10.0 gives.
            EXPECT_EQ(GetPercent(text, ContestantName(i)), t / 10.0) << "contestant " << i;
            EXPECT_EQ(GetBarHeight(text, ContestantName(i)), BarHeight(t, standings))
                << "contestant " << i;
        }
    }
}

TEST(StandingsWalk, KeepsOneDecimalAndTheTotalWhileItDriftsAndRepeats) {
    for (std::uint64_t seed : {0ull, 1ull, 7ull, 42ull, 987654321ull}) {
        StandingsWalk walk(seed);
        EXPECT_EQ(walk.Current(), StartingStandings());
        int changes = 0, repeats = 0;
        for (int step = 0; step < 3000; ++step) {
            // A copy, so that Step cannot change the value it is compared with.
            const Tenths before = walk.Current();
            walk.Step();
            const Tenths& now = walk.Current();
            ASSERT_EQ(std::accumulate(now.begin(), now.end(), 0), kTotalTenths);
            ASSERT_GE(*std::min_element(now.begin(), now.end()), kMinTenths);
            (now == before ? repeats : changes)++;
        }
        // Both counts add up to 3000, so the two checks together allow 301 to 1199 repeats: 1199
        // leaves 1801 changes, more than 1798, while 1200 leaves 1800, which is not more than
        // 1800.
        EXPECT_GT(repeats, 300) << "seed " << seed;
        EXPECT_GT(changes, 3 * repeats / 2) << "seed " << seed;
    }
}

TEST(StandingsWalk, TheSeedDecidesTheSequence) {
    StandingsWalk a(5), b(5), c(6);
    bool differs = false;
    for (int step = 0; step < 50; ++step) {
        a.Step(), b.Step(), c.Step();
        ASSERT_EQ(a.Current(), b.Current());
        // One difference in 50 steps is enough, as two seeds may well agree on single steps.
        differs = differs || a.Current() != c.Current();
    }
    EXPECT_TRUE(differs);
}

TEST(StandingsTexts, PercentWithDecimalCommaAndBarsScaledToTheLeader) {
    EXPECT_EQ(PercentText(407), "40,7");
    EXPECT_EQ(PercentText(90), "9,0");
    EXPECT_EQ(PercentText(5), "0,5");
    EXPECT_EQ(PercentText(1000), "100,0");
    const Tenths s = StartingStandings();
    EXPECT_EQ(BarHeight(407, s), kLeaderBarPx);
    // Heights are rounded to the nearest pixel: 11,68 goes up, 1,24 below goes down.
    EXPECT_EQ(BarHeight(198, s), 12);  // 11,68 px
    EXPECT_EQ(BarHeight(21, s), 1);    // 1,24 px
    EXPECT_EQ(StandingsSummary(s), "40,7 27,8 9,6 19,8 2,1");
}

TEST(StandingsPage, TheParserReadsBackExactlyWhatThePageSays) {
    // One contestant holds nearly everything at either end of the table, all are equal, or the
    // shares straddle the step from one digit to two (9,5 9,9 10,0). Every row adds up to 1000
    // tenths.
    const Tenths edges[] = {StartingStandings(),
                            {980, 5, 5, 5, 5},
                            {5, 5, 5, 5, 980},
                            {200, 200, 200, 200, 200},
                            {95, 99, 100, 306, 400}};
    for (const Tenths& s : edges)
        ExpectParsesBack(s);
    StandingsWalk walk(2024);
    for (int step = 0; step < 300; ++step) {
        walk.Step();
        ExpectParsesBack(walk.Current());
        // A failed ASSERT leaves just the helper it stands in, so the loop has to stop by itself.
        if (HasFatalFailure())
            return;
    }
}

TEST(StandingsPage, IsARussianPageInWindows1251) {
    const std::string page = StandingsPage(StartingStandings());
    EXPECT_NE(page.find("charset=windows-1251"), std::string::npos);
    // Cyrillic has other bytes in windows-1251 than in UTF-8, so the text is converted before the
    // search.
    EXPECT_NE(page.find(To1251("Текущие итоги финала")), std::string::npos);
    EXPECT_NE(page.find(To1251("Голосовать")), std::string::npos);
    // In windows-1251 the letters А to я fill 0xC0 to 0xFF. Without the cast a signed char would
    // be negative there and never match.
    const auto cyrillic = std::count_if(
        page.begin(), page.end(), [](char c) { return static_cast<unsigned char>(c) >= 0xC0; });
    EXPECT_GT(cyrillic, 4000);
    // The names appear in table order after the block marker.
    std::size_t at = FindNoCase(page, kBlockMarker);
    ASSERT_NE(at, std::string::npos);
    for (int i = 1; i <= kContestantCount; ++i) {
        // Each search starts at the previous name, so a name out of order is not found and fails
        // the test.
        const std::size_t name = FindNoCase(page, ContestantName(i), at);
        ASSERT_NE(name, std::string::npos);
        EXPECT_GT(name, at);
        at = name;
    }
}

TEST(StandingsPage, HttpAnswerCarriesTheBodyWhole) {
    const std::string body = StandingsPage(StartingStandings());
    const std::string answer = HttpAnswer(200, "OK", "text/html; charset=windows-1251", body);
    // rfind with position 0 can match at the very start and nowhere else.
    EXPECT_EQ(answer.rfind("HTTP/1.1 200 OK\r\n", 0), 0u);
    EXPECT_NE(answer.find("\r\nContent-Length: " + std::to_string(body.size()) + "\r\n"),
              std::string::npos);
    EXPECT_EQ(BodyOf(answer), body);
}

TEST(NoMarkersPage, HoldsNamesAndNumbersButNoMarker) {
    const std::string page = NoMarkersPage();
    EXPECT_GT(page.size(), kCutOff);
    for (std::string_view marker : {kBlockMarker, kPercentMarker, kBarMarker}) {
        EXPECT_EQ(FindNoCase(page, marker), std::string::npos) << marker;
    }
    for (int i = 1; i <= kContestantCount; ++i) {
        EXPECT_NE(page.find(ContestantName(i)), std::string::npos);
        // These are the parser's results for a contestant it cannot find: -1 for the percentage, 0
        // for the bar.
        EXPECT_EQ(GetPercent(page, ContestantName(i)), -1);
        EXPECT_EQ(GetBarHeight(page, ContestantName(i)), 0);
    }
    // The numbers are on the page, so the parser fails for want of markers and not for want of
    // data.
    EXPECT_NE(page.find("40,7%"), std::string::npos);
}

TEST(Garbage, IsNoiseOfTheSizeAskedWithoutMarkers) {
    const std::string a = Garbage(1, 16384), b = Garbage(2, 16384);
    EXPECT_EQ(a.size(), 16384u);
    EXPECT_NE(a, b);
    EXPECT_EQ(a, Garbage(1, 16384));
    EXPECT_EQ(a.find('"'), std::string::npos);
    EXPECT_NE(a.rfind("HTTP/", 0), 0u);
    // Zero bytes catch code that takes the answer for a C string and stops early.
    EXPECT_GT(std::count(a.begin(), a.end(), '\0'), 0);
    EXPECT_GT(std::count_if(a.begin(), a.end(),
                            [](char c) { return static_cast<unsigned char>(c) >= 0x80; }),
              4000);
}

TEST(Utf8To1251, ConvertsAndRefusesWhatTheCodePageLacks) {
    // Ё and № lie outside the run of letters from 0xC0, so they need a mapping of their own.
    EXPECT_EQ(Utf8To1251("Ёж, «№»"), "\xA8\xE6, \xAB\xB9\xBB");
    EXPECT_THROW(Utf8To1251("漢"), std::runtime_error);
}

}  // namespace
