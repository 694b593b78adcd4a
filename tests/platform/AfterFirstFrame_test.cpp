/*
 * Checks when AfterFirstFrame runs its action: from the event loop and not inside the call, once
 * only, and after the windows shown have painted. Two further cases cover a window destroyed
 * before it appears and no window at all.
 */
#include "platform/AfterFirstFrame.h"

#include <gtest/gtest.h>

#include <memory>

#include <QApplication>
#include <QPaintEvent>
#include <QWidget>

#include "tests/common/QtWait.h"

namespace {

class CountedPaints : public QWidget {
  public:
    int paints = 0;

  protected:
    void paintEvent(QPaintEvent*) override { ++paints; }
};

TEST(AfterFirstFrame, RunsOnceAfterEveryShownWindowHasPainted) {
    CountedPaints first;
    CountedPaints second;
    first.show();
    second.show();
    int runs = 0;
    int firstPaintsThen = -1;
    int secondPaintsThen = -1;
    AfterFirstFrame([&] {
        ++runs;
        firstPaintsThen = first.paints;
        secondPaintsThen = second.paints;
    });
    EXPECT_EQ(runs, 0);  // never before the event loop runs
    ASSERT_TRUE(WaitFor([&] { return runs > 0; }));
    EXPECT_GE(firstPaintsThen, 1);
    EXPECT_GE(secondPaintsThen, 1);

    second.hide();
    second.show();
    // Forces another paint to show that it does not run the action again. The result of the wait
    // is not asserted, since the claim is about runs.
    WaitFor([&] { return second.paints > secondPaintsThen; }, 1000);
    EXPECT_EQ(runs, 1);
}

TEST(AfterFirstFrame, WaitsNoLongerForAWindowDestroyedUnexposed) {
    CountedPaints kept;
    kept.show();
    // With this window already painted, only the one created next can hold the action back.
    ASSERT_TRUE(WaitFor([&] { return kept.paints > 0; }));
    auto gone = std::make_unique<QWidget>();
    gone->show();
    int runs = 0;
    AfterFirstFrame([&runs] { ++runs; });
    gone.reset();  // before the loop turns, so before its expose
    ASSERT_TRUE(WaitFor([&runs] { return runs > 0; }));
    EXPECT_EQ(runs, 1);
}

TEST(AfterFirstFrame, WithNoWindowShownRunsAtTheNextTurnOfTheLoop) {
    int runs = 0;
    AfterFirstFrame([&runs] { ++runs; });
    EXPECT_EQ(runs, 0);
    ASSERT_TRUE(WaitFor([&runs] { return runs > 0; }));
    // One more turn of the loop gives a wrongly repeated run the chance to show.
    QApplication::processEvents();
    EXPECT_EQ(runs, 1);
}

}  // namespace
