/*
 * Drives a real calcFrm window with mouse clicks over logs in a temporary folder, then compares
 * the delta log's bytes and the one message recorded. Each test builds a Merger, writes its files,
 * calls Open, checks items and clicks the button. That order matters: the list is filled when the
 * window is created, so a file written later has no item to check. The last tests leave merging
 * aside and follow double-clicks and OpenLog into the chart window, and clicks on the form's free
 * area into its title.
 */
#include "merger/calcFrm.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include <QPointer>
#include <QTest>

#include "logs/LogLine.h"
#include "tests/common/TestFiles.h"
#include "tests/doubles/RecordingMergeMessages.h"
#include "tests/doubles/WholeHourGmt.h"

namespace {

using Kind = RecordingMergeMessages::Message::Kind;

const std::string kHeader(HeaderLine());

// A data line dated 27.09.2007 + day.
std::string Line(int day, const char* time, const char* values) {
    // Only the ten characters of the date are taken from the stamp; the time is passed as text, so
    // a test sets it exactly as it will stand in the file.
    return cGMT::GetText(39351 + day, 0).substr(0, 10) + "\t" + time + "\t" + values + "\r\n";
}

// Holds everything one window needs, in an order that matters: gmt is built on clock, delta on
// dir, and form comes last so that it is destroyed first, while the folder, gmt and messages it
// was given still exist. Until Open is called form is null, and the methods that go through it
// must not be used.
struct Merger {
    TempDir dir;
    FixedClock clock{2007, 9, 30, 12, 0, 0};
    WholeHourGmt gmt{-3, clock};
    RecordingMergeMessages messages;
    std::string delta = dir.file(kDeltaLogName);
    std::unique_ptr<calcFrm> form;

    // A failed ASSERT in here or in Check returns from that function alone; the test that called
    // it runs on with the failure recorded.
    void Open() {
        form = std::make_unique<calcFrm>(QString::fromStdString(dir.path()), gmt, ',', messages);
        form->show();
        // Mouse events need a window that is really on screen, so every click in the tests relies
        // on this wait.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    }
    // Gives null both when no item has the name and when several do, so a name listed twice fails
    // Check just as a missing one does.
    QListWidgetItem* Item(const QString& name) const {
        const auto found = form->List1()->findItems(name, Qt::MatchExactly);
        return found.size() == 1 ? found.front() : nullptr;
    }
    void Check(const QString& name) {
        QListWidgetItem* item = Item(name);
        ASSERT_NE(item, nullptr) << name.toStdString();
        item->setCheckState(Qt::Checked);
    }
    void ClickMerge() { QTest::mouseClick(form->Command1(), Qt::LeftButton); }
    // Keeps the order of the list, which lets a test compare sorting and selection in one step.
    QStringList Names() const {
        QStringList names;
        for (int i = 0; i < form->List1()->count(); ++i)
            names << form->List1()->item(i)->text();
        return names;
    }
};

}  // namespace

TEST(calcFrm, WindowControlsAndTexts) {
    Merger m;
    m.Open();
    EXPECT_EQ(m.form->windowTitle(), QStringLiteral("Сведение логов"));
    EXPECT_EQ(m.form->size(), QSize(236, 208));
    // Equal minimum and maximum sizes are what keep the user from resizing the window, which the
    // fixed positions below depend on.
    EXPECT_EQ(m.form->minimumSize(), m.form->maximumSize());
    EXPECT_FALSE(m.form->windowFlags() & Qt::WindowMinimizeButtonHint);
    EXPECT_FALSE(m.form->windowFlags() & Qt::WindowMaximizeButtonHint);
    // List and button share the left edge 4 and width 225, so both end at x = 229 in a form 236
    // wide. The list ends at y = 173, three above the button.
    EXPECT_EQ(m.form->List1()->geometry(), QRect(4, 4, 225, 169));
    EXPECT_EQ(m.form->Command1()->geometry(), QRect(4, 176, 225, 25));
    EXPECT_EQ(m.form->Command1()->text(), QStringLiteral("Свести в Kordaxi_Project_delta.log"));
    EXPECT_EQ(m.form->ChartWindow(), nullptr);  // not loaded before it is needed
}

TEST(calcFrm, ListsTheLogsOfTheFolderByNameUnchecked) {
    Merger m;
    // Only names that end in .log and are not hidden may be listed: c.txt, x.log.bak and
    // .hidden.log each miss one of these conditions. The delta log itself is listed like any other
    // log.
    for (const char* name : {"b.log", "A.log", "c.txt", "x.log.bak", ".hidden.log", kDeltaLogName})
        WriteFile(m.dir.file(name), kHeader);
    // The name alone would qualify, so this shows that directories are left out.
    std::filesystem::create_directory(m.dir.file("folder.log"));
    m.Open();
    WriteFile(m.dir.file("later.log"), kHeader);  // the folder is read once, at the start

    // The order ignores case: compared byte by byte, the capital K of the delta log would come
    // before the small b of b.log.
    EXPECT_EQ(m.Names(), (QStringList{"A.log", "b.log", "Kordaxi_Project_delta.log"}));
    for (int i = 0; i < m.form->List1()->count(); ++i) {
        const QListWidgetItem* item = m.form->List1()->item(i);
        EXPECT_EQ(item->checkState(), Qt::Unchecked);
        EXPECT_TRUE(item->flags() & Qt::ItemIsUserCheckable);
    }
}

// Two files read in the order (1 10:00 A) (1 12:00 B) (2 09:00 A), then (1 11:00 A) (1 13:00 A)
// (2 08:00 A), and the delta log itself: ordered by date and time that is A A B A A A, kept
// A B A; the main log's fixed-form numbers come out in the general form.
TEST(calcFrm, MergeButtonMergesTheCheckedLogsInOrderIntoTheDeltaLog) {
    Merger m;
    const char* fixedA = "35,50\t20,10\t15,00\t19,40\t10,00";
    const char* fixedB = "30,00\t25,60\t15,00\t19,40\t10,00";
    const char* generalA = "35,5\t20,1\t15\t19,4\t10";
    const char* generalC = "31,2\t24\t15\t19,8\t10";
    // The fixed form 35,50 here and the general 35,5 in second.log have to count as the same
    // values. Otherwise the 11:00 line would be kept as a change after the 10:00 one.
    WriteFile(m.dir.file(kMainLogName), kHeader + Line(0, "10:00:00", fixedA) +
                                            Line(0, "12:00:00", fixedB) +
                                            Line(1, "09:00:00", fixedA));
    WriteFile(m.dir.file("second.log"), kHeader + Line(0, "11:00:00", generalA) +
                                            Line(0, "13:00:00", generalA) +
                                            Line(1, "08:00:00", generalA));
    // The delta log is input and output of the same merge. Its line can reach the result only if
    // it is read before the file is replaced.
    WriteFile(m.delta, kHeader + Line(2, "07:00:00", generalC));
    // Its 10:30 line has other values and falls between two equal ones, so reading this file by
    // mistake would show up in the result.
    WriteFile(m.dir.file("unchecked.log"), kHeader + Line(0, "10:30:00", "1\t2\t3\t4\t5"));
    m.Open();
    m.Check(kMainLogName);
    m.Check("second.log");
    m.Check(kDeltaLogName);
    std::string deltaWhenTold;
    // Reads the delta log at the very moment the message is shown; reading it after the click
    // could not tell which of the two came first.
    m.messages.onShown = [&](const auto&) { deltaWhenTold = ReadWholeFile(m.delta); };

    m.ClickMerge();

    // Of a run of equal values the first line stays: 13:00 stands for itself and for the 08:00 and
    // 09:00 lines of the next day. The differing line from the old delta log closes the result.
    const std::string expected = kHeader + Line(0, "10:00:00", generalA) +
                                 Line(0, "12:00:00", "30\t25,6\t15\t19,4\t10") +
                                 Line(0, "13:00:00", generalA) + Line(2, "07:00:00", generalC);
    EXPECT_EQ(ReadWholeFile(m.delta), expected);
    ASSERT_EQ(m.messages.shown.size(), 1u);
    EXPECT_EQ(m.messages.shown[0].kind, Kind::Information);
    EXPECT_EQ(m.messages.shown[0].title, QStringLiteral("Confluo"));
    EXPECT_EQ(m.messages.shown[0].text, QStringLiteral("Сведение прошло успешно!"));
    EXPECT_EQ(deltaWhenTold, expected);  // told only once the new log was in place
}

// The old delta log counts as input only when it is checked. Here it is not, so its 10:00 line is
// gone afterwards, and the merge of nothing is still reported as a success.
TEST(calcFrm, NothingCheckedLeavesTheHeaderAlone) {
    Merger m;
    WriteFile(m.delta, kHeader + Line(0, "10:00:00", "1\t2\t3\t4\t5"));
    m.Open();
    m.ClickMerge();
    EXPECT_EQ(ReadWholeFile(m.delta), kHeader);
    ASSERT_EQ(m.messages.shown.size(), 1u);
    EXPECT_EQ(m.messages.shown[0].text, QStringLiteral("Сведение прошло успешно!"));
}

TEST(calcFrm, ACheckedFileThatCannotBeReadIsSkippedAndNamed) {
    Merger m;
    WriteFile(m.dir.file("gone.log"), kHeader);
    WriteFile(m.dir.file("kept.log"), kHeader + Line(0, "10:00:00", "1\t2\t3\t4\t5"));
    m.Open();
    m.Check("gone.log");
    m.Check("kept.log");
    // Removed after it was listed and checked, so the merge is the first to find it missing.
    std::filesystem::remove(m.dir.file("gone.log"));

    m.ClickMerge();

    EXPECT_EQ(ReadWholeFile(m.delta), kHeader + Line(0, "10:00:00", "1\t2\t3\t4\t5"));
    ASSERT_EQ(m.messages.shown.size(), 1u);
    // A skipped file does not make the merge a failure: the kind stays Information and the success
    // sentence comes first, with the file's name on a line of its own further down.
    EXPECT_EQ(m.messages.shown[0].kind, Kind::Information);
    const QStringList lines = m.messages.shown[0].text.split(QLatin1Char('\n'));
    EXPECT_EQ(lines.front(), QStringLiteral("Сведение прошло успешно!"));
    EXPECT_TRUE(lines.contains(QStringLiteral("gone.log"))) << lines.join('|').toStdString();
}

// Differs from a merge with nothing checked, which rewrites the delta log to its header. When
// files are checked but none of them is a log, the old delta log must stay byte for byte.
TEST(calcFrm, OnlyFilesThatAreNoLogsLeaveTheDeltaLogAndAreNamed) {
    Merger m;
    const std::string before = kHeader + Line(0, "09:00:00", "9\t9\t9\t9\t9");
    WriteFile(m.delta, before);
    WriteFile(m.dir.file("contest-site.log"), "127.0.0.1 GET / 200\r\n127.0.0.1 GET / 200\r\n");
    WriteFile(m.dir.file("notes.log"), "a note\n");
    m.Open();
    m.Check("contest-site.log");
    m.Check("notes.log");

    m.ClickMerge();

    EXPECT_EQ(ReadWholeFile(m.delta), before);
    ASSERT_EQ(m.messages.shown.size(), 1u);
    const auto& told = m.messages.shown[0];
    EXPECT_EQ(told.kind, Kind::Warning);
    EXPECT_EQ(told.title, QStringLiteral("Confluo"));
    const QStringList lines = told.text.split(QLatin1Char('\n'));
    // Only the start of the first line is fixed here; the names are looked for as whole lines, so
    // each must stand alone on its line.
    EXPECT_TRUE(lines.front().startsWith(
        QStringLiteral("Сведение не выполнено: отмеченные файлы не являются логами Kordaxi")))
        << told.text.toStdString();
    EXPECT_TRUE(lines.contains(QStringLiteral("contest-site.log"))) << told.text.toStdString();
    EXPECT_TRUE(lines.contains(QStringLiteral("notes.log"))) << told.text.toStdString();
    EXPECT_EQ(lines.back(), QStringLiteral("Файл Kordaxi_Project_delta.log не изменён."));
}

// One unreadable line without its line end, and a label that becomes part of the test's name, so
// labels must differ and hold only letters, digits or underscores.
struct BadLine {
    const char* what;
    const char* line;
};

class calcFrmBadLine : public ::testing::TestWithParam<BadLine> {};

// A bad line inside a real log stops the whole merge, unlike a file that is missing. The readable
// good.log and the delta log are checked too, yet nothing of them is written.
TEST_P(calcFrmBadLine, StopsTheMergeNamesFileAndLineAndLeavesTheDeltaLog) {
    Merger m;
    const std::string before = kHeader + Line(0, "09:00:00", "9\t9\t9\t9\t9");
    WriteFile(m.delta, before);
    WriteFile(m.dir.file("good.log"), kHeader + Line(0, "10:00:00", "1\t2\t3\t4\t5"));
    WriteFile(m.dir.file("bad.log"), kHeader + Line(0, "11:00:00", "1\t2\t3\t4\t5") +
                                         GetParam().line + "\r\n" +
                                         Line(0, "12:00:00", "1\t2\t3\t4\t6"));
    m.Open();
    m.Check("bad.log");
    m.Check("good.log");
    m.Check(kDeltaLogName);

    m.ClickMerge();

    EXPECT_EQ(ReadWholeFile(m.delta), before);
    ASSERT_EQ(m.messages.shown.size(), 1u);
    const auto& told = m.messages.shown[0];
    EXPECT_EQ(told.kind, Kind::Warning);
    EXPECT_EQ(told.title, QStringLiteral("Confluo"));
    EXPECT_TRUE(told.text.contains(QStringLiteral("в файле bad.log не читается строка 3:")))
        << told.text.toStdString();
    EXPECT_TRUE(told.text.contains(QStringLiteral("Kordaxi_Project_delta.log не изменён")))
        << told.text.toStdString();
}

// Each line spoils a single field and leaves the rest readable: a letter in the day, a word for
// the time, a word for the second number. So each case shows that this one field is enough to stop
// the merge.
INSTANTIATE_TEST_SUITE_P(Fields, calcFrmBadLine,
                         ::testing::Values(BadLine{"Date", "2x.09.2007\t11:30:00\t1\t2\t3\t4\t5"},
                                           BadLine{"Time", "27.09.2007\tnoon\t1\t2\t3\t4\t5"},
                                           BadLine{"Number",
                                                   "27.09.2007\t11:30:00\t1\tmany\t3\t4\t5"}),
                         [](const auto& info) { return std::string(info.param.what); });

TEST(calcFrm, ADeltaLogThatCannotBeWrittenIsToldAndTheOldOneStays) {
    Merger m;
    // A directory under the delta log's name cannot be replaced by a file, whatever rights the
    // test runs with. The file put inside it shows later that the directory was not emptied or
    // made anew.
    std::filesystem::create_directory(m.delta);
    WriteFile(m.delta + "/inside", "kept");
    WriteFile(m.dir.file("good.log"), kHeader + Line(0, "10:00:00", "1\t2\t3\t4\t5"));
    m.Open();
    m.Check("good.log");

    m.ClickMerge();

    EXPECT_TRUE(std::filesystem::is_directory(m.delta));
    EXPECT_EQ(ReadWholeFile(m.delta + "/inside"), "kept");
    ASSERT_EQ(m.messages.shown.size(), 1u);
    const auto& told = m.messages.shown[0];
    EXPECT_EQ(told.kind, Kind::Warning);
    EXPECT_EQ(told.title, QStringLiteral("Confluo"));
    EXPECT_TRUE(told.text.startsWith(QStringLiteral(
        "Сведение не выполнено: не удалось записать файл Kordaxi_Project_delta.log.")))
        << told.text.toStdString();
    // Nothing of the attempt is left beside it.
    for (const auto& entry : std::filesystem::directory_iterator(m.dir.path()))
        EXPECT_EQ(entry.path().filename().string().find(".tmp"), std::string::npos);
}

TEST(calcFrm, WithoutTheLogLockTheMergeIsRefusedAndTheLockFileNamed) {
    Merger m;
    WriteFile(m.delta, kHeader);
    WriteFile(m.dir.file("good.log"), kHeader + Line(0, "10:00:00", "1\t2\t3\t4\t5"));
    // A directory where the lock file belongs cannot serve as a lock, so the merge has to give up
    // before it writes.
    std::filesystem::create_directory(m.dir.file(".Kordaxi_Project.lock"));
    m.Open();
    m.Check("good.log");

    m.ClickMerge();

    // A merge that went ahead would have added the 10:00 line of good.log, so the bare header
    // proves that nothing was written.
    EXPECT_EQ(ReadWholeFile(m.delta), kHeader);
    ASSERT_EQ(m.messages.shown.size(), 1u);
    const auto& told = m.messages.shown[0];
    EXPECT_EQ(told.kind, Kind::Warning);
    EXPECT_TRUE(
        told.text.startsWith(QStringLiteral("Сведение не выполнено: нет блокировки логов ")))
        << told.text.toStdString();
    EXPECT_TRUE(told.text.contains(QStringLiteral(".Kordaxi_Project.lock")));
    EXPECT_TRUE(told.text.contains(QStringLiteral("не обычный файл"))) << told.text.toStdString();
    EXPECT_TRUE(told.text.endsWith(QStringLiteral("Файл Kordaxi_Project_delta.log не изменён.")));
}

// The first percentages are chosen to tell the two loads apart: the delta log holds 70, while
// other.log goes no higher than 60. A maximum of 70 with the three samples of other.log can only
// come from reading the delta log first.
TEST(calcFrm, DoubleClickOpensTheChosenFileInTheChart) {
    Merger m;
    WriteFile(m.delta, kHeader + Line(0, "09:00:00", "70\t2\t3\t4\t5"));
    WriteFile(m.dir.file("other.log"), kHeader + Line(0, "10:00:00", "60\t2\t3\t4\t5") +
                                           Line(0, "11:00:00", "50\t2\t3\t4\t5") +
                                           Line(0, "12:00:00", "40\t2\t3\t4\t5"));
    m.Open();
    QListWidget* list = m.form->List1();
    // As the platform delivers a double-click: press, release, double-click, release.
    const auto doubleClick = [&](const QString& name) {
        // The item's rectangle is in the coordinates of the viewport, so the events go to the
        // viewport and not to the list around it.
        const QPoint at = list->visualItemRect(m.Item(name)).center();
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, at);
        QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, at);
        QTest::mouseRelease(list->viewport(), Qt::LeftButton, {}, at);
    };

    doubleClick("other.log");

    // A QPointer turns null when its object is deleted, which is how the end of the test tells a
    // hidden chart from a destroyed one.
    QPointer<Form2> chart = m.form->ChartWindow();
    ASSERT_NE(chart, nullptr);
    EXPECT_TRUE(chart->isVisible());
    EXPECT_EQ(chart->Data().History().size(), 3u);
    EXPECT_EQ(chart->Max(), 70);  // its creation read the delta log first

    doubleClick(kDeltaLogName);
    EXPECT_EQ(m.form->ChartWindow(), chart.data());  // the same window, loaded again
    // One sample, not four: loading a file replaces the history of the one before.
    EXPECT_EQ(chart->Data().History().size(), 1u);

    chart->close();  // the user's close box only hides it
    ASSERT_FALSE(chart.isNull());
    EXPECT_TRUE(m.form->close());
    EXPECT_TRUE(chart.isNull());  // unloaded with the merger window
}

// The named log lies in another folder than the merger's, so it is in no list and can only be
// found by its full path. The delta log that is read first still comes from the merger's own
// folder.
TEST(calcFrm, ALogNamedWithAPathOpensInTheChartAsADoubleClickDoes) {
    Merger m;
    TempDir elsewhere;
    WriteFile(m.delta, kHeader + Line(0, "09:00:00", "70\t2\t3\t4\t5"));
    const std::string other = elsewhere.file("other.log");
    WriteFile(other, kHeader + Line(0, "10:00:00", "60\t2\t3\t4\t5") +
                         Line(0, "11:00:00", "50\t2\t3\t4\t5"));
    m.Open();

    m.form->OpenLog(QString::fromStdString(other));

    Form2* chart = m.form->ChartWindow();
    ASSERT_NE(chart, nullptr);
    EXPECT_TRUE(chart->isVisible());
    ASSERT_EQ(chart->Data().History().size(), 2u);
    // The last entry is the 11:00 line, so the history keeps the order of the file.
    EXPECT_EQ(chart->Data().History().back().P1, 50);
    EXPECT_EQ(chart->Max(), 70);  // the working folder's delta log was read first
}

// Two files give no third item, and the title must then stay as it was. With three or four files
// it becomes the check state of the third as the word False or True.
TEST(calcFrm, ClickOnTheFreeAreaShowsTheThirdItemsCheckState) {
    struct Case {
        int files;
        bool checkThird;
        QString title;
    };
    for (const Case& c :
         {Case{2, false, QStringLiteral("Сведение логов")}, Case{3, false, QStringLiteral("False")},
          Case{4, true, QStringLiteral("True")}}) {
        Merger m;
        for (int i = 0; i < c.files; ++i)
            WriteFile(m.dir.file(std::to_string(i) + ".log"), kHeader);
        m.Open();
        // Rows count from 0, so item 2 is the third.
        if (c.checkThird)
            m.form->List1()->item(2)->setCheckState(Qt::Checked);

        // A click inside the list, even below its rows, goes to the list and must not change the
        // title.
        QTest::mouseClick(m.form->List1()->viewport(), Qt::LeftButton, {}, QPoint(200, 150));
        EXPECT_EQ(m.form->windowTitle(), QStringLiteral("Сведение логов")) << c.files;
        // x = 233 lies right of the list and button, which end at 229, and still inside the form's
        // width of 236, so the form itself gets this click.
        QTest::mouseClick(m.form.get(), Qt::LeftButton, {}, QPoint(233, 100));
        EXPECT_EQ(m.form->windowTitle(), c.title) << c.files;
    }
}
