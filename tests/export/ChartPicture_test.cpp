// Confluo --chart against the chart window itself: the same log, size, options and scroll
// position, driven in the window as a user would, give the same pixels.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QFileDialog>
#include <QImage>
#include <QLineEdit>
#include <QMessageBox>
#include <QScrollBar>
#include <QTest>
#include <QTimer>

#include "chart/ChartGeometry.h"
#include "chart/Form2.h"
#include "export/ChartPicture.h"
#include "logs/DateText.h"
#include "logs/LogLine.h"
#include "logs/cGMT.h"
#include "platform/Fonts.h"
#include "platform/SystemTimeZone.h"
#include "platform/UtcClock.h"
#include "tests/common/ChildProgram.h"
#include "tests/common/RussianText.h"
#include "tests/common/TestFiles.h"
#include "tests/doubles/WholeHourGmt.h"

namespace {

std::string Log(int samples) {
    std::string log(HeaderLine());
    const double day = static_cast<double>(DayNumberFromCivil(2026, 12, 20));
    for (int i = 0; i < samples; ++i) {
        const double t = 8 * 3600 + i * 37.0;  // some four days of samples
        const double p1 = 30 + 10 * std::sin(i / 300.0);
        AppendStampedDeltaLine(
            log,
            MakeSample(p1, 25 + i % 7 * 0.1, 20 - i % 11 * 0.1, 15, 100 - p1 - 60,
                       day + std::floor(t / 86400),
                       TimeValueFromSeconds(static_cast<std::int64_t>(t) % 86400)),
            ',');
    }
    return log;
}

struct Case {
    const char* name;
    int samples;
    bool time;
    int hourWidth;
    bool newest;
    QSize area;  // empty: the window's own
    // Contestant 1's white line is in view, not only its legend icon.
    bool linesInView = true;
};

// White pixels: the first legend icon has a few dozen, a line across the picture more.
int WhitePixels(const QImage& image) {
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            n += (image.pixel(x, y) & 0xFFFFFF) == 0xFFFFFF;
    return n;
}

// What the window shows for the case, set through its controls.
QImage WindowPicture(const std::string& log, const Case& c) {
    const SystemUtcClock clock;
    const SystemTimeZone zone;
    const cGMT gmt(zone, clock);
    Form2 chart(gmt, ',', std::string());
    chart.RELOADLOG(log);
    chart.show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&chart));
    if (!c.area.isEmpty()) {
        const QSize shown(chart.WORKPIC()->ScaleWidth(), chart.WORKPIC()->ScaleHeight());
        chart.resize(chart.size() - shown + c.area);
        QApplication::processEvents();
    }
    // The box takes a width only with the time axis on, as in the window.
    if (c.time) {
        QTest::mouseClick(chart.Check1(), Qt::LeftButton, {},
                          QPoint(5, chart.Check1()->height() / 2));
        chart.Text1()->setText(QString::number(c.hourWidth));
    }

    EXPECT_EQ(chart.Check1()->isChecked(), c.time);
    EXPECT_EQ(chart.HourWidth(), c.time ? c.hourWidth : 30);
    if (c.newest && c.time) {
        // The time axis's bar runs on past the last date; the newest samples are where the
        // last one stands as far from the right as the other axis's end puts it.
        chart.HS()->setValue(
            NewestScroll(chart.Data().History(), true, chart.HourWidth(), chart.width()));
        const int at = chart.HS()->value();
        if (at > chart.HS()->minimum() && at < chart.HS()->maximum()) {
            EXPECT_EQ(chart.LastPoint(1).x - at, chart.width() - kNewestFromRight) << c.name;
        } else {
            EXPECT_NE(std::string(c.name), "many-time150-newest");  // room enough to stand so
        }
    } else {
        chart.HS()->triggerAction(c.newest ? QAbstractSlider::SliderToMaximum
                                           : QAbstractSlider::SliderToMinimum);
    }
    QApplication::processEvents();
    const QImage picture = chart.WORKPIC()->Image().convertToFormat(QImage::Format_RGB32);
    chart.Unload();
    return picture;
}

}  // namespace

TEST(ChartPicture, ThePngHoldsThePixelsOfTheWindow) {
    // The fonts the programs take for their windows, as Confluo's window has them.
    UseFormsFont();

    TempDir dir;
    const Case cases[] = {
        {"empty", 0, false, 30, true, {}, false},
        {"one", 1, false, 30, true, {}, false},
        {"one-time", 1, true, 30, true, {500, 240}, false},
        {"many-oldest", 10000, false, 30, false, {}},
        {"many-newest", 10000, false, 30, true, {}},
        {"many-time5-oldest", 10000, true, 5, false, {640, 200}},
        {"many-time5-newest", 10000, true, 5, true, {640, 200}},
        {"many-time150-oldest", 10000, true, 150, false, {}, false},  // 00:00 to 08:00 in view
        {"many-time150-newest", 10000, true, 150, true, {}},
    };
    for (const Case& c : cases) {
        const std::string log = dir.file(std::string(c.name) + ".log");
        WriteFile(log, Log(c.samples));
        const std::string png = dir.file(std::string(c.name) + ".png");
        std::vector<std::string> args{CONFLUO_BINARY,
                                      "--chart",
                                      log,
                                      "--png",
                                      png,
                                      "--hour-width",
                                      std::to_string(c.hourWidth),
                                      "--at",
                                      c.newest ? "newest" : "oldest"};
        if (c.time)
            args.push_back("--time");
        if (!c.area.isEmpty())
            args.insert(args.end(), {"--size", std::to_string(c.area.width()) + "x" +
                                                   std::to_string(c.area.height())});
        const ProgramRun run = RunProgram(args, dir.path(), dir.path());
        ASSERT_EQ(run.exitCode, 0) << c.name << run.err;
        EXPECT_EQ(run.err, "") << c.name;

        const QImage drawn =
            QImage(QString::fromStdString(png)).convertToFormat(QImage::Format_RGB32);
        const QImage window = WindowPicture(log, c);
        ASSERT_FALSE(drawn.isNull()) << c.name;
        if (!c.area.isEmpty()) {
            EXPECT_EQ(drawn.size(), c.area) << c.name;
        }
        EXPECT_EQ(drawn.size(), window.size()) << c.name;
        EXPECT_TRUE(drawn == window) << c.name;
        // Not a blank: something of the log is drawn wherever there is a sample in view.
        EXPECT_EQ(WhitePixels(drawn) > 150, c.linesInView) << c.name << " " << WhitePixels(drawn);
    }
}

TEST(ChartPicture, BadLogsAndPathsAreToldWithTheirExitCode) {
    TempDir dir;
    WriteFile(dir.file("good.log"), Log(50));
    std::string partly = Log(20);
    partly += "20.12.2026\t23:59:59\tx\t1\t1\t1\t1\r\n";
    WriteFile(dir.file("partly.log"), partly + Log(5).substr(HeaderLine().size()));
    std::filesystem::create_directory(dir.file("folder.log"));
    struct Bad {
        std::vector<std::string> args;
        int exitCode;
        const char* told;
        bool written;
    };
    const Bad cases[] = {
        {{"--chart", "partly.log", "--png", "p.png"}, 0, "partly.log, строка 22", true},
        {{"--chart", "missing.log", "--png", "m.png"},
         1,
         "не удалось прочитать missing.log: нет такого файла или папки",
         false},
        {{"--chart", "folder.log", "--png", "f.png"},
         1,
         "не удалось прочитать folder.log: ",
         false},
        {{"--chart", "good.log", "--png", "no/such/folder/g.png"},
         1,
         "не удалось создать файл рядом с no/such/folder/g.png: нет такого файла или папки",
         false},
        {{"--chart", "good.log"}, 2, "нужен --png", false},
        {{"--chart", "good.log", "--png", "w.png", "--hour-width", "151"}, 2, "от 5 до 150", false},
        {{"--chart", "good.log", "--png", "w.png", "--size", "300"}, 2, "WxH", false},
        {{"--chart", "good.log", "--png", "w.png", "--at", "middle"},
         2,
         "oldest или newest",
         false},
        // The log itself, which stays as it was.
        {{"--chart", "good.log", "--png", "./good.log"}, 2, "сам рисуемый лог", true},
    };
    for (const Bad& c : cases) {
        std::vector<std::string> args{CONFLUO_BINARY};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const ProgramRun run = RunProgram(args, dir.path(), dir.path());
        EXPECT_EQ(run.exitCode, c.exitCode) << c.args[1] << run.err;
        EXPECT_NE(run.err.find(c.told), std::string::npos) << run.err;
        EXPECT_TRUE(IsRussianLines(run.err));
        // Each name once: no message repeats its own words.
        for (const std::string& arg : c.args) {
            if (arg.find('.') != std::string::npos && run.err.find(arg) != std::string::npos) {
                EXPECT_EQ(run.err.find(arg), run.err.rfind(arg)) << arg << " in " << run.err;
            }
        }
        const std::string png = c.args.size() > 3 ? c.args[3] : "";
        EXPECT_EQ(!png.empty() && std::filesystem::exists(dir.file(png)), c.written) << png;
    }
    EXPECT_EQ(ReadWholeFile(dir.file("good.log")), Log(50));
}

// Once the save action's file dialog is up, the name is typed into it in the folder, as a user
// would choose it, and then comes whatever the test does next.
void AnswerFileDialog(const std::string& folder, const QString& typed,
                      std::function<void()> then = {}) {
    QTimer::singleShot(0, [folder = QString::fromStdString(folder), typed, then] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (!dialog) {
            ADD_FAILURE() << "no file dialog is up";
            return;
        }
        EXPECT_EQ(dialog->acceptMode(), QFileDialog::AcceptSave);
        dialog->setDirectory(folder);
        dialog->selectFile(typed);
        static_cast<QDialog*>(dialog)->accept();  // QFileDialog::accept, as its Save button
        if (then)
            QTimer::singleShot(0, then);
    });
}

TEST(ChartPicture, TheWindowSavesItsPictureFromItsContextMenu) {
    TempDir dir;
    WriteFile(dir.file("delta.log"), Log(300));
    FixedClock clock{2026, 12, 24, 12, 0, 0};
    const WholeHourGmt gmt(0, clock);
    Form2 chart(gmt, ',', dir.file("delta.log"));
    chart.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&chart));
    EXPECT_EQ(chart.WORKPIC()->contextMenuPolicy(), Qt::ActionsContextMenu);
    QAction* save = nullptr;
    for (QAction* action : chart.WORKPIC()->actions())
        if (action->text() == QStringLiteral("Сохранить изображение…"))
            save = action;
    ASSERT_NE(save, nullptr);
    const QString path = QString::fromStdString(dir.file("saved.png"));
    const QImage shown = chart.WORKPIC()->Image().convertToFormat(QImage::Format_RGB32);
    AnswerFileDialog(dir.path(), QStringLiteral("saved.png"));
    save->trigger();
    EXPECT_EQ(QImage(path).convertToFormat(QImage::Format_RGB32), shown);

    // A folder that is not there: one warning that names the file once, in Russian.
    const QString nowhere = QString::fromStdString(dir.file("gone/saved.png"));
    QString told;
    AnswerFileDialog(dir.path(), QStringLiteral("gone/saved.png"), [&told] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box) {
            ADD_FAILURE() << "no warning is up";
            return;
        }
        told = box->text();
        box->accept();
    });
    save->trigger();
    EXPECT_EQ(told, QStringLiteral("Не удалось сохранить изображение.\n\nНе удалось создать файл "
                                   "рядом с %1: нет такого файла или папки")
                        .arg(nowhere));
    EXPECT_TRUE(IsRussianLines(told.toStdString()));
    chart.Unload();
}
