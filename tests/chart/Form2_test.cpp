#include "chart/Form2.h"

#include <gtest/gtest.h>

#include <memory>

#include "tests/common/TestFiles.h"

namespace {

struct Chart {
    TempDir dir;
    FixedClock clock{2007, 9, 28, 1, 30, 0};
    cGMT gmt{-3, clock};
    std::string delta = dir.file(kDeltaLogName);
};

}  // namespace

TEST(Form2, CreationLoadsTheDeltaLogHidden) {
    Chart c;
    WriteFile(c.delta, std::string(HeaderLine()) + "27.09.2007\t20:00:00\t45\t2\t3\t4\t5\r\n");
    Form2 form(c.gmt, ',', c.delta);
    EXPECT_FALSE(form.isVisible());
    EXPECT_EQ(form.windowTitle(), QStringLiteral("Дельта график"));
    EXPECT_EQ(form.Data().History().size(), 1u);
    EXPECT_EQ(form.Max(), 45);
    EXPECT_EQ(form.HourWidth(), 30);
    EXPECT_EQ(form.Check1()->text(), QStringLiteral("Со временем"));
    EXPECT_FALSE(form.Check1()->isChecked());
    EXPECT_EQ(form.Text1()->text(), QStringLiteral("30"));
}

TEST(Form2, ChangesWhileHiddenAreKeptAndLogged) {
    Chart c;
    Form2 form(c.gmt, ',', c.delta);
    form.IsChanges(std::make_shared<const minime>(MakeSample(1, 2, 3, 4, 50)));
    EXPECT_EQ(form.Data().History().size(), 1u);
    EXPECT_EQ(form.Max(), 50);
    EXPECT_EQ(ReadWholeFile(c.delta),
              std::string(HeaderLine()) + "27.09.2007\t22:30:00\t1\t2\t3\t4\t50\r\n");
}

TEST(Form2, CloseBoxOnlyHides) {
    Chart c;
    Form2 form(c.gmt, ',', c.delta);
    form.show();
    ASSERT_TRUE(form.isVisible());
    EXPECT_FALSE(form.close());  // refused: hidden instead
    EXPECT_FALSE(form.isVisible());
    form.show();
    form.Unload();
    EXPECT_FALSE(form.isVisible());
}
