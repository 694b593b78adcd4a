#include "support/NumberColumnBox.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include <QFontMetricsF>
#include <QTest>
#include <QTextBlock>
#include <QTextLayout>

namespace {

// Where each row's number begins, as the box draws it.
std::vector<qreal> NumberXs(NumberColumnBox& box) {
    // repaint() paints at once, where update() would wait for the event loop, so the layouts read
    // below include any work done while painting.
    box.viewport()->repaint();
    std::vector<qreal> xs;
    for (QTextBlock block = box.document()->begin(); block.isValid(); block = block.next()) {
        // In "i\t\t10,00%" the last tab is at index 2, so the number begins at index 3.
        const int tab = block.text().lastIndexOf(QLatin1Char('\t'));
        if (tab < 0)
            continue;
        const QTextLine line = block.layout()->lineAt(0);
        xs.push_back(line.cursorToX(tab + 1) - line.x());
    }
    return xs;
}

// The column the numbers begin at, as drawn; every row's number begins there.
qreal Column(NumberColumnBox& box) {
    const std::vector<qreal> xs = NumberXs(box);
    return xs.empty() ? 0 : xs.front();
}

// One list of stops serves the whole box only while the document carries it; laid out row by
// row, each row's layout has stops of its own.
bool RowByRow(const NumberColumnBox& box) {
    return box.document()->defaultTextOption().tabs().isEmpty();
}

struct Case {
    const char* name;
    const char* text;
    bool rowByRow;  // one list of stops cannot do it
};

}  // namespace

TEST(NumberColumnBox, EveryRowsNumberBeginsAtOneXAndTheTextKeepsItsTabs) {
    const Case cases[] = {
        {"more tabs, narrower names", "i\t\t10,00%\nWWWWWW\t20,00%\nWWWWWWW\t30,00%", false},
        {"three levels in order", "i\t\t\t1%\nWW\t\t2%\nWWWW\t3%", false},
        {"a two-tab name wider than a one-tab name", "WWWWWWWW\t\t10,00%\ni\t20,00%", true},
        {"three levels out of order", "WWWW\t\t\t1%\nWW\t\t2%\ni\t3%", true},
        {"equal names, different tabs", "WW\t\t1%\nWW\t2%", true},
        {"a line without a tab among them", "[28] сентября [01:30:00]\nWWWW\t\t1%\ni\t2%", true},
    };
    for (const Case& c : cases) {
        NumberColumnBox box;
        box.setFont(QFont(QStringLiteral("DejaVu Sans"), 9));
        box.setTabStopDistance(40);
        box.setLineWrapMode(QPlainTextEdit::NoWrap);
        box.resize(400, 120);
        box.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&box)) << c.name;
        box.setPlainText(QString::fromUtf8(c.text));

        EXPECT_EQ(box.toPlainText(), QString::fromUtf8(c.text)) << c.name;
        EXPECT_EQ(RowByRow(box), c.rowByRow) << c.name;
        const std::vector<qreal> xs = NumberXs(box);
        ASSERT_FALSE(xs.empty()) << c.name;
        const qreal column = xs.front();
        for (const qreal x : xs)
            EXPECT_EQ(x, column) << c.name;
        // The first box stop past the widest name.
        const QFontMetricsF metrics(box.font());
        qreal widest = 0;
        for (const QString& line : QString::fromUtf8(c.text).split(QLatin1Char('\n')))
            if (line.contains(QLatin1Char('\t')))
                widest = std::max(widest, metrics.horizontalAdvance(line.section('\t', 0, 0)));
        EXPECT_GT(column, widest) << c.name;
        EXPECT_LE(column, widest + 40 + 1) << c.name;
        EXPECT_EQ(std::fmod(column, 40), 0) << c.name;

        // Laid out again at another width, and with new numbers: still one column.
        box.resize(380, 120);
        EXPECT_EQ(NumberXs(box), xs) << c.name;
        QString again = QString::fromUtf8(c.text);
        again.replace(QLatin1Char('%'), QStringLiteral("0%"));
        box.setPlainText(again);
        for (const qreal x : NumberXs(box))
            EXPECT_EQ(x, Column(box)) << c.name;
        // A larger font: the names measure anew.
        const qreal before = Column(box);
        box.setFont(QFont(QStringLiteral("DejaVu Sans"), 18));
        EXPECT_GT(Column(box), before) << c.name;
        for (const qreal x : NumberXs(box))
            EXPECT_EQ(x, Column(box)) << c.name;
    }
}
