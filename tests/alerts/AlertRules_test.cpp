/*
 * Feeds AlertRules made-up runs of readings, failed fetches and log states and compares the alerts
 * it tells with a written list. The table cases share one test body, which turns each alert into a
 * short mark with the number of the step that caused it, so an alert too many, too late or out of
 * order fails just like a missing one. Two separate tests pin down what the marks leave out:
 * wording, numbers, flags and times.
 */
#include "alerts/AlertRules.h"

#include <gtest/gtest.h>

#include <array>
#include <ostream>
#include <string>
#include <vector>

#include "alerts/AlertTexts.h"
#include "tests/common/TestFiles.h"

namespace {

// One thing the poller sees: a valid reading, a fetch without one, a log's appends changing.
struct Step {
    enum class Kind { Read, Fail, LogFails, LogWorks } kind = Kind::Read;
    std::array<double, 5> p{};
};
// The last three shares default to 5, 4 and 3, below the first two, so R(40, 30) is a contest
// between the first two contestants with a gap of 10.
Step R(double a, double b, double c = 5, double d = 4, double e = 3) {
    return {Step::Kind::Read, {a, b, c, d, e}};
}
const Step kFail{Step::Kind::Fail, {}};
const Step kLogFails{Step::Kind::LogFails, {}};
const Step kLogWorks{Step::Kind::LogWorks, {}};

struct Case {
    // Also becomes the end of the test's name, so it must be unique in the table and hold only
    // letters, digits and underscores.
    const char* name;
    AlertRuleSettings settings;
    std::vector<Step> steps;
    // "rule@step", with "+" after the rule for the end of a trouble, the steps counted from 0.
    std::vector<std::string> expected;
};

AlertRuleSettings Lead(int hold) {
    AlertRuleSettings s;
    s.lead = true;
    s.hold = hold;
    return s;
}
// pct is in percentage points. Zero does not switch the rule off: Gap(0) still tells of a tie.
AlertRuleSettings Gap(double pct) {
    AlertRuleSettings s;
    s.gap = pct;
    return s;
}
AlertRuleSettings Broken(int n) {
    AlertRuleSettings s;
    s.broken = n;
    return s;
}

// A new leader needs hold readings in a row. In the tie case with Lead(2), step 1 starts a run,
// the tie at 2 ends it, 3 starts another, the ties at 4 and 5 end that, and 6 and 7 complete one,
// hence lead@7. A failed fetch, unlike a tie, leaves a run standing.
const std::vector<Case>& Cases() {
    // A gap that has told stays quiet until it opens clearly past its line. In the wobbling case,
    // with a line of 1, 0.99 tells at step 1; 1.01 and even 1.5 do not arm it again, so 0.5 at
    // step 5 is silent; 1.51 at step 6 does, and exactly 1 at step 8 tells.
    static const std::vector<Case> cases = {
        {"EveryRuleOffSaysNothing",
         {},
         {R(40, 30), R(30, 40), R(30, 40), R(30, 30), kFail, kFail, kFail, kLogFails, kLogWorks},
         {}},
        {"TheFirstLeaderIsNoChange", Lead(2), {R(40, 30), R(40, 30), R(41, 30)}, {}},
        {"ANewLeaderAfterHoldReadings",
         Lead(2),
         {R(40, 30), R(30, 40), R(30, 40), R(30, 40), R(40, 30), R(40, 30)},
         {"lead@2", "lead@5"}},
        {"ANewLeaderShorterThanHoldIsNoChange",
         Lead(3),
         {R(40, 30), R(30, 40), R(30, 40), R(40, 30), R(30, 40), R(30, 40), R(30, 40)},
         {"lead@6"}},
        {"HoldOneTellsAtOnce", Lead(1), {R(40, 30), R(30, 40), R(40, 30)}, {"lead@1", "lead@2"}},
        {"ATieAtTheTopHasNoLeaderAndBreaksARun",
         Lead(2),
         {R(40, 30), R(30, 40), R(35, 35), R(30, 40), R(35, 35), R(35, 35), R(30, 40), R(30, 40)},
         {"lead@7"}},
        {"ATieThenTheOldLeaderIsNoChange", Lead(1), {R(40, 30), R(35, 35), R(40, 30)}, {}},
        {"ATieAtStartWaitsForAFirstLeader",
         Lead(1),
         {R(35, 35), R(35, 35), R(30, 40), R(40, 30)},
         {"lead@3"}},
        {"ARunCountsForOneNewLeaderOnly",
         Lead(3),
         {R(50, 20, 20, 5, 5), R(20, 50, 20), R(20, 20, 50), R(20, 20, 50), R(20, 20, 50)},
         {"lead@4"}},
        {"FailedFetchesDoNotBreakALeadersRun",
         Lead(2),
         {R(40, 30), R(30, 40), kFail, R(30, 40)},
         {"lead@3"}},
        {"TheGapAtTheLineTellsOnce",
         Gap(0.5),
         {R(40, 30), R(31.2, 30.7), R(31.0, 30.9), R(31.3, 30.7)},
         {"gap@1"}},
        {"TheGapWobblingAroundTheLineTellsOnce",
         Gap(1),
         {R(41.01, 40), R(40.99, 40), R(41.01, 40), R(40.99, 40), R(41.5, 40), R(40.5, 40),
          R(41.51, 40), R(41.2, 40), R(41, 40)},
         {"gap@1", "gap@8"}},
        {"TheGapAlreadyClosedAtStartTells", Gap(2), {R(31, 30), R(40, 30)}, {"gap@0"}},
        {"ATieIsAClosedGap", Gap(0), {R(40, 30), R(35, 35), R(35, 35)}, {"gap@1"}},
        {"TheGapBetweenTheFirstTwoWhoeverTheyAre",
         Gap(1),
         {R(10, 30, 31, 20, 9), R(10, 30, 30.5, 20, 9.5)},
         {"gap@0"}},
        {"BrokenAfterNFetchesThenBack",
         Broken(3),
         {R(40, 30), kFail, kFail, R(40, 30), kFail, kFail, kFail, kFail, R(40, 30), R(40, 30)},
         {"broken@6", "broken+@8"}},
        {"BrokenBeforeAnyReading", Broken(1), {kFail, kFail, R(40, 30)}, {"broken@0", "broken+@2"}},
        {"LogTroubleOnceWhenItStartsAndOnceWhenItEnds",
         Broken(5),
         {kLogFails, R(40, 30), kLogFails, kLogWorks, kLogWorks},
         {"log@0", "log+@3"}},
        {"OneReadingForSeveralRulesTellsThemInOrder",
         [] {
             // Step 1 fails and broken = 1 tells at once. Step 2 then ends the trouble, changes
             // the leader and closes the gap to 3, under the line of 5: three alerts from one
             // reading, in this order.
             AlertRuleSettings s = Lead(1);
             s.gap = 5;
             s.broken = 1;
             return s;
         }(),
         {R(40, 30), kFail, R(30, 33)},
         {"broken@1", "broken+@2", "lead@2", "gap@2"}},
    };
    return cases;
}

// GoogleTest finds this through the namespace of Case and prints the name; without it a failed
// case would be shown as raw bytes.
void PrintTo(const Case& c, std::ostream* os) {
    *os << c.name;
}

class AlertRulesTable : public testing::TestWithParam<Case> {};

TEST_P(AlertRulesTable, TellsWhatTheSequenceCallsFor) {
    const Case& c = GetParam();
    std::vector<std::string> told;
    // Declared outside the loop because the callback reads it: an alert is told during the call
    // that causes it, while this still holds that step's number.
    std::size_t step = 0;
    AlertRules rules(c.settings, ',', [&](const Alert& a) {
        told.push_back(a.rule + (a.over ? "+" : "") + "@" + std::to_string(step));
    });
    for (; step < c.steps.size(); ++step) {
        const Step& s = c.steps[step];
        switch (s.kind) {
            case Step::Kind::Read:
                rules.Reading(MakeSample(s.p[0], s.p[1], s.p[2], s.p[3], s.p[4], 39352, 0.5));
                break;
            case Step::Kind::Fail:
                rules.FetchFailed("Time out", 39352, 0.5);
                break;
            case Step::Kind::LogFails:
                rules.LogState("Kordaxi_Project.log", true, "No space left on device", 39352, 0.5);
                break;
            case Step::Kind::LogWorks:
                rules.LogState("Kordaxi_Project.log", false, "", 39352, 0.5);
                break;
        }
    }
    EXPECT_EQ(told, c.expected);
}

INSTANTIATE_TEST_SUITE_P(Sequences, AlertRulesTable, testing::ValuesIn(Cases()),
                         [](const testing::TestParamInfo<Case>& info) { return info.param.name; });

}  // namespace

TEST(AlertRules, TheTextsNameTheContestantsInTheUsersSeparator) {
    for (const char separator : {',', '.'}) {
        std::vector<Alert> told;
        AlertRuleSettings settings;
        settings.lead = true;
        settings.hold = 1;
        settings.gap = 0.5;
        settings.broken = 2;
        AlertRules rules(settings, separator, [&](const Alert& a) { told.push_back(a); });
        const double at = 19.0 / 24 + 30.0 / 1440;  // 19:30:00
        rules.Reading(MakeSample(40.7, 27.8, 9.6, 19.8, 2.1, 39352, at));
        // As doubles 31.2 and 30.7 differ by exactly 0.5, so this reading changes the leader and
        // also meets the gap's line: two alerts, the lead first.
        rules.Reading(MakeSample(30.7, 31.2, 9.6, 19.8, 8.7, 39352, at));
        rules.FetchFailed("Connection refused", 39352, at);
        // The second failure in a row reaches broken = 2. The alert names this failure's cause,
        // but gives the time 19:30:00, not this one's 19:30:10.
        rules.FetchFailed(NoStandingsCause(), 39352, at + 10.0 / 86400);
        // The gap is now 0.55, above the line, and the leader stays, so only the end of the
        // trouble is told.
        rules.Reading(MakeSample(30.7, 31.25, 9.6, 19.8, 8.65, 39352, at + 20.0 / 86400));
        ASSERT_EQ(told.size(), 4u);
        const std::string s(1, separator);
        EXPECT_EQ(told[0].rule, "lead");
        EXPECT_EQ(told[0].title, To1251("Смена лидера"));
        EXPECT_EQ(told[0].text, To1251("Лидирует Tarvelko Tolmar (31" + s + "20 %), на 0" + s +
                                       "50 п. впереди Kordaxi Volimir (30" + s + "70 %)"));
        EXPECT_EQ(told[0].leader, 2);
        ASSERT_TRUE(told[0].gap.has_value());
        EXPECT_DOUBLE_EQ(*told[0].gap, 0.5);
        EXPECT_EQ(told[1].rule, "gap");
        EXPECT_EQ(told[1].text, To1251("Разрыв 0" + s + "50 п. между Tarvelko Tolmar (31" + s +
                                       "20 %) и Kordaxi Volimir (30" + s + "70 %)"));
        EXPECT_EQ(told[2].rule, "broken");
        EXPECT_TRUE(told[2].critical);
        EXPECT_EQ(told[2].text,
                  To1251("Нет показаний с 19:30:00 GMT, опросов подряд: 2. Причина: ") +
                      NoStandingsCause());
        EXPECT_EQ(told[3].rule, "broken");
        EXPECT_TRUE(told[3].over);
        EXPECT_FALSE(told[3].critical);
        EXPECT_EQ(told[3].text, To1251("С 19:30:20 GMT. Лидирует Tarvelko "
                                       "Tolmar (31" +
                                       s + "25 %), на 0" + s + "55 п. впереди Kordaxi Volimir (30" +
                                       s + "70 %)"));
    }
}

// Dates count days, with 25569 for 1 January 1970, and times are fractions of a day, so 19.5 / 24
// is 19:30.
TEST(AlertTexts, IsoUtcAndTheStdoutLine) {
    EXPECT_EQ(IsoUtcText(39352, 19.5 / 24), "2007-09-27T19:30:00Z");
    EXPECT_EQ(IsoUtcText(25569, 0), "1970-01-01T00:00:00Z");
    EXPECT_EQ(IsoUtcText(36585, 0.5), "2000-02-29T12:00:00Z");
    Alert a;
    a.rule = "gap";
    a.title = "T";
    a.text = "x";
    a.date = 39352;
    a.time = 19.5 / 24;
    EXPECT_EQ(AlertLine(a), "27.09.2007 19:30:00 GMT gap: T. x");
    EXPECT_EQ(LeaderOf(MakeSample(30, 40, 40, 1, 1)), 0);
    EXPECT_EQ(LeaderOf(MakeSample(30, 40, 39.99, 1, 1)), 2);
}
