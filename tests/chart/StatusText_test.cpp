/*
 * Checks the status text of one sample: a row per value, two decimals, no line break after the
 * last.
 */
#include "chart/StatusText.h"

#include <gtest/gtest.h>

#include "tests/common/TestFiles.h"

TEST(StatusText, RowsWithThePartsTabsAndCrLf) {
    minime s = MakeSample(40.7, 27.8, 9.6, 19.8, 2.1);
    EXPECT_EQ(StatusText(s, ','),
              "Kordaxi Volimir\t40,70%\r\nTarvelko Tolmar\t\t27,80%\r\nKelvadov Orsen\t\t9,60%\r\n"
              "Zelvarova Ingrit\t19,80%\r\nPorvakin Demsar\t2,10%");
}
