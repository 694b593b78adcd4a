/*
 * Checks the name lookup by contestant number, the zero state of a new sample, and IsDX, which
 * must see a change in the percentages but not in the date or time.
 */
#include "sample/minime.h"

#include <gtest/gtest.h>

#include "sample/ContestantName.h"
#include "tests/common/TestFiles.h"

TEST(ContestantName, TableAndFallback) {
    const struct {
        int index;
        const char* name;
    } cases[] = {
        {1, "Kordaxi Volimir"},  {2, "Tarvelko Tolmar"},  {3, "Kelvadov Orsen"},
        {4, "Zelvarova Ingrit"}, {5, "Porvakin Demsar"},  {0, "Porvakin Demsar"},
        {6, "Porvakin Demsar"},  {-1, "Porvakin Demsar"}, {INT32_MIN, "Porvakin Demsar"},
    };
    // Numbers outside 1 to 5, down to the smallest int, must give the same name as 5.
    for (const auto& c : cases)
        EXPECT_EQ(ContestantName(c.index), c.name) << c.index;
}

TEST(minime, NewSampleIsAllZero) {
    const minime m;
    EXPECT_EQ(m.P1, 0);
    EXPECT_EQ(m.P5, 0);
    EXPECT_EQ(m.XDATE, 0);
    EXPECT_EQ(m.XTIME, 0);
}

TEST(minime, IsDXComparesPercentagesOnlyAndExactly) {
    minime a = MakeSample(40.7, 27.8, 9.6, 19.8, 2.1, 39352, 0.5);

    minime sameValuesOtherTime = a;
    sameValuesOtherTime.XDATE = 40000;
    sameValuesOtherTime.XTIME = 0.25;
    EXPECT_FALSE(a.IsDX(sameValuesOtherTime));
    EXPECT_FALSE(sameValuesOtherTime.IsDX(a));

    // Each percentage is moved alone by 0.01, and asked from both sides, so a field left out of
    // the comparison shows up by its number.
    for (int i = 1; i <= 5; ++i) {
        minime b = a;
        b.SetP(i, a.P(i) + 0.01);
        EXPECT_TRUE(a.IsDX(b)) << "field " << i;
        EXPECT_TRUE(b.IsDX(a)) << "field " << i;
    }
}

TEST(minime, FirstSampleAgainstZeros) {
    const minime zeros;
    minime allZero;
    // A date alone does not make a sample differ from the zeros; one percentage of 0.5 does.
    allZero.XDATE = 39352;
    EXPECT_FALSE(allZero.IsDX(zeros));
    minime one = allZero;
    one.P3 = 0.5;
    EXPECT_TRUE(one.IsDX(zeros));
}
