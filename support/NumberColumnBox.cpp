#include "support/NumberColumnBox.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <vector>

#include <QEvent>
#include <QFontMetricsF>
#include <QTextBlock>
#include <QTextLayout>

namespace {

// Far enough past a name's end to be past it whatever the rounding of the layout.
constexpr qreal kPast = 0.25;

struct Row {
    QTextBlock block;
    int tabs = 0;    // the run of tabs after the name
    qreal name = 0;  // the name's width, from the line's start
};

int TabRun(const QString& text, int from) {
    int n = 0;
    while (from + n < text.size() && text[from + n] == QLatin1Char('\t'))
        ++n;
    return n;
}

// One line laid out again with other tab stops, where the box's own layout put it.
void LayOutAgain(QTextLayout* layout, const QList<QTextOption::Tab>& tabs) {
    if (layout->lineCount() != 1)
        return;
    const QTextLine old = layout->lineAt(0);
    const QPointF position = old.position();
    const qreal width = old.width();
    QTextOption option = layout->textOption();
    option.setTabs(tabs);
    // Still one line: a wrap here would lose the rest of the row, which is never laid out.
    option.setWrapMode(QTextOption::NoWrap);
    layout->setTextOption(option);
    layout->beginLayout();
    QTextLine line = layout->createLine();
    line.setLeadingIncluded(true);
    line.setLineWidth(width);
    line.setPosition(position);
    layout->endLayout();
}

}  // namespace

NumberColumnBox::NumberColumnBox(QWidget* parent) : QPlainTextEdit(parent) {
    connect(document(), &QTextDocument::contentsChanged, this, &NumberColumnBox::PlaceColumn);
}

void NumberColumnBox::PlaceColumn() {
    if (placing_)
        return;
    placing_ = true;
    std::vector<Row> rows;
    qreal widest = 0;
    for (QTextBlock block = document()->begin(); block.isValid(); block = block.next()) {
        const int tab = block.text().indexOf(QLatin1Char('\t'));
        if (tab < 0)
            continue;
        blockBoundingRect(block);  // lays the block out if it is not yet
        const QTextLayout* layout = block.layout();
        if (layout->lineCount() < 1)
            continue;
        const QTextLine line = layout->lineAt(0);
        const qreal name = line.cursorToX(tab) - line.x();
        rows.push_back({block, TabRun(block.text(), tab), name});
        widest = std::max(widest, name);
    }
    column_ = 0;
    rowByRow_ = false;
    QList<QTextOption::Tab> shared;
    if (!rows.empty()) {
        const qreal step = tabStopDistance() > 0 ? tabStopDistance() : 80;
        // A stop just past the widest name would leave it touching its number: a digit's
        // width at least lies between, about what the other names get.
        const qreal room = QFontMetricsF(font()).horizontalAdvance(QLatin1Char('0'));
        column_ = std::max((std::floor(widest / step) + 1) * step, widest + room);
        // One list for all: a row of n tabs needs n - 1 stops between its name and the column.
        // Going from the most tabs down, each stop lies just past the names of the rows that
        // still need it, and at or before the names of the rows that must pass it by.
        std::map<int, std::pair<qreal, qreal>> byTabs;  // tabs: narrowest and widest name
        for (const Row& r : rows) {
            auto [it, fresh] = byTabs.try_emplace(r.tabs, r.name, r.name);
            it->second.first = std::min(it->second.first, r.name);
            it->second.second = std::max(it->second.second, r.name);
        }
        const int most = byTabs.rbegin()->first;
        qreal stop = -1;
        for (int passed = most - 1; passed >= 1 && !rowByRow_; --passed) {
            qreal needing = -1, passing = column_;
            for (const auto& [tabs, names] : byTabs) {
                if (tabs > passed)
                    needing = std::max(needing, names.second);
                else
                    passing = std::min(passing, names.first);
            }
            const qreal at = std::max(needing + kPast, stop + kPast);
            if (at > passing || at >= column_)
                rowByRow_ = true;
            shared.push_back(QTextOption::Tab(at, QTextOption::LeftTab));
            stop = at;
        }
        shared.push_back(QTextOption::Tab(column_, QTextOption::LeftTab));
    }
    QTextOption option = document()->defaultTextOption();
    if (option.tabs() != shared && !rowByRow_) {
        option.setTabs(shared);
        document()->setDefaultTextOption(option);  // lays the document out again
    }
    if (rowByRow_) {
        if (!option.tabs().isEmpty()) {
            option.setTabs({});
            document()->setDefaultTextOption(option);
        }
        LayOutRows();
    }
    placing_ = false;
    viewport()->update();
}

void NumberColumnBox::LayOutRows() {
    for (QTextBlock block = document()->begin(); block.isValid(); block = block.next()) {
        const int tab = block.text().indexOf(QLatin1Char('\t'));
        if (tab < 0)
            continue;
        blockBoundingRect(block);
        QTextLayout* layout = block.layout();
        if (layout->lineCount() != 1)
            continue;
        const QTextLine line = layout->lineAt(0);
        const qreal name = line.cursorToX(tab) - line.x();
        QList<QTextOption::Tab> tabs;
        const int run = TabRun(block.text(), tab);
        for (int i = 1; i < run; ++i)
            tabs.push_back(QTextOption::Tab(name + i * kPast, QTextOption::LeftTab));
        tabs.push_back(QTextOption::Tab(column_, QTextOption::LeftTab));
        LayOutAgain(layout, tabs);
    }
}

void NumberColumnBox::changeEvent(QEvent* event) {
    QPlainTextEdit::changeEvent(event);
    if (event->type() == QEvent::FontChange)
        PlaceColumn();  // the names measure anew
}

void NumberColumnBox::paintEvent(QPaintEvent* event) {
    // The box lays blocks out again with its document's stops whenever its width or text
    // changes; the rows' own stops are put back before they are drawn.
    if (rowByRow_)
        LayOutRows();
    QPlainTextEdit::paintEvent(event);
}
