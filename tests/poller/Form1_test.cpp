/*
 * Drives the Kordaxi window in GoogleTest cases and checks what reaches the user, the registry,
 * the tray and the log files, each Poller working in its own folder. Most cases call Start() and
 * then act on the form: they press buttons, change the interval, or hand PosesGet a page made by
 * Page(). Three cases build Form1 from their own KordaxiServices instead, to put in a real opener
 * or another activation answer; there the chart comes first, because the form takes it by
 * reference. Some effects arrive only through the event loop, so such checks come after WaitFor or
 * after posted events have run.
 */
#include "poller/Form1.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <chrono>
#include <filesystem>
#include <memory>

#include <QCoreApplication>
#include <QTcpServer>
#include <QTimer>

#include "logs/LogLock.h"
#include "logs/NumberText.h"
#include "platform/AnsiText.h"
#include "poller/LogNotice.h"
#include "poller/PageParser.h"
#include "support/TextNumeric.h"
#include "tests/common/PollerFixture.h"
#include "tests/common/QtWait.h"
#include "tests/common/RussianText.h"
#include "tests/common/TestFiles.h"
#include "tests/doubles/AnsweringMessageBoxes.h"

namespace {

struct Poller : PollerFixture {
    int unloaded = 0;

    using PollerFixture::PollerFixture;
    // The form has to exist before its signal can be connected, so the base Start runs first.
    // Cases that build Form1 themselves skip this method, and there unloaded stays 0 whatever the
    // form does.
    void Start(const std::string& host = "127.0.0.1:9") {
        PollerFixture::Start(host);
        QObject::connect(form.get(), &Form1::Unloaded, [this] { ++unloaded; });
    }
    // The default handed to the lookup is -1, so -1 means that nothing was stored. std::get throws
    // if the value held is not a 32-bit integer, which fails the test rather than returning a
    // converted number.
    std::int32_t StoredInterval() const {
        const RegVariant v = registry.Value(HKEY_CURRENT_USER, "Software\\Kordaxi", "timer",
                                            REG_DWORD, RegVariant(std::int32_t{-1}));
        return std::get<std::int32_t>(v);
    }
};

// Builds a response with five contestants, of which only the first percentage varies; p1 carries
// its comma and percent sign, as in "40,7%". With that value the five shares add up to 100, with
// "41,7%" to 101, and the tests use both as valid pages. The bar heights stay the same whatever p1
// is, so contestant 1 always has a 20-pixel bar.
std::string Page(const char* p1) {
    std::string page = "HTTP/1.1 200 OK\r\n\r\n" + std::string(kBlockMarker);
    const char* names[] = {"Kordaxi Volimir", "Tarvelko Tolmar", "Kelvadov Orsen",
                           "Zelvarova Ingrit", "Porvakin Demsar"};
    const char* pct[] = {p1, "27,8%", "9,6%", "19,8%", "2,1%"};
    const char* bar[] = {"20px", "14px", "5px", "10px", "1px"};
    // The order within an entry is name, percent marker, percentage, bar marker, bar height.
    for (int i = 0; i < 5; ++i)
        page += std::string(names[i]) + std::string(kPercentMarker) + pct[i] +
                std::string(kBarMarker) + bar[i];
    return page;
}

}  // namespace

TEST(Form1, FirstStartShowsTenAndWritesTheReadmeOnce) {
    Poller p;
    p.Start();
    EXPECT_EQ(p.form->windowTitle(), QStringLiteral("Kordaxi"));
    EXPECT_EQ(p.form->Text2()->text(), QStringLiteral("10"));
    // The box holds seconds and the timer milliseconds, so 10 becomes 10000.
    EXPECT_EQ(p.form->Cycle().Timer1().interval(), 10000);
    EXPECT_TRUE(p.form->Cycle().Timer1().isActive());
    EXPECT_EQ(p.StoredInterval(), -1);  // reading the default stores nothing

    p.form->show();
    // show() does not promise the readme at once; the step comes later through the event loop,
    // hence the wait.
    ASSERT_TRUE(WaitFor([&] { return p.form->ReadmeShown(); }));
    // Three more chances for a second readme: hiding, showing again and calling the step directly.
    // The events are run before counting, so that a request still on its way would be seen too.
    p.form->hide();
    p.form->show();
    p.form->ReadmeStep();
    QCoreApplication::processEvents();
    ASSERT_EQ(p.shell.requests.size(), 1u);
    EXPECT_EQ(p.shell.requests[0].file, QStringLiteral("readme.txt"));
    EXPECT_EQ(p.shell.requests[0].workingFolder, QString::fromStdString(p.dir.path()));
    const std::string readme = ReadWholeFile(p.dir.file("readme.txt"));
    EXPECT_GT(readme.size(), 2500u);
    // rfind with position 0 can match only at the very start, so a result of 0 means the file
    // begins with this text.
    EXPECT_EQ(readme.rfind(To1251("Kordaxi — наблюдатель"), 0), 0u);  // Windows-1251 bytes
    EXPECT_TRUE(p.tray.Icon().has_value());
}

TEST(Form1, StoredIntervalIsUsed) {
    Poller p;
    // The value has to be in the registry before Start, since the form takes its interval from
    // there while starting; 30 seconds then give a timer of 30000 ms.
    p.registry.SetValue(HKEY_CURRENT_USER, "Software\\Kordaxi", "timer", REG_DWORD, {},
                        RegVariant(std::int32_t{30}));
    p.Start();
    EXPECT_EQ(p.form->Text2()->text(), QStringLiteral("30"));
    EXPECT_EQ(p.form->Cycle().Timer1().interval(), 30000);
}

TEST(Form1, ClosingQuestion) {
    // closes is the value expected from QueryUnload, visible the state of the window right after
    // it. Yes agrees but leaves the window up for close() to take down, No hides it, and Cancel
    // changes nothing.
    const struct {
        MessageBoxAnswer answer;
        bool closes, visible;
    } cases[] = {
        {MessageBoxAnswer::Yes, true, true},  // the window closes once the question let it
        {MessageBoxAnswer::No, false, false},
        {MessageBoxAnswer::Cancel, false, true},
    };
    for (const auto& c : cases) {
        Poller p;
        p.messages.answer = c.answer;
        p.Start();
        p.form->show();
        QCoreApplication::processEvents();
        // QueryUnload is called directly rather than through close(), so that its answer and its
        // side effects can be checked before the window goes away.
        EXPECT_EQ(p.form->QueryUnload(Form1::UnloadReason::User), c.closes);
        ASSERT_EQ(p.messages.asked.size(), 1u);
        EXPECT_EQ(
            p.messages.asked[0].text,
            QStringLiteral("Закрытие программы!, нажмите ДА чтобы выгрузить, НЕТ что-бы свернуть"));
        EXPECT_EQ(p.messages.asked[0].caption, QStringLiteral("Kordaxi"));
        EXPECT_EQ(p.form->isVisible(), c.visible);
        // The unload work belongs to the agreeing answer alone: one Unloaded signal, the timer
        // stopped, the tray icon removed and the interval 10 stored. After No or Cancel the
        // program must go on polling, with its icon in place and -1 still read from the registry.
        EXPECT_EQ(p.unloaded, c.closes ? 1 : 0);
        EXPECT_EQ(p.form->Cycle().Timer1().isActive(), !c.closes);
        EXPECT_EQ(p.tray.Icon().has_value(), !c.closes);
        EXPECT_EQ(p.StoredInterval(), c.closes ? 10 : -1);
        if (c.closes) {
            // Closing after the agreed question must not unload a second time, so the count stays
            // at 1.
            EXPECT_TRUE(p.form->close());
            EXPECT_FALSE(p.form->isVisible());
            EXPECT_EQ(p.unloaded, 1);
        }
        if (c.answer == MessageBoxAnswer::No) {
            // The tray icon brings the hidden window back.
            EXPECT_TRUE(p.tray.Notify(WM_LBUTTONDOWN));
            // The window comes back by way of the event loop, not necessarily inside Notify, so
            // the test waits for it.
            ASSERT_TRUE(WaitFor([&] { return p.form->isVisible(); }));
        }
    }
}

TEST(Form1, SystemCloseAsksNothingAndStoresTheInterval) {
    Poller p;
    p.Start();
    p.form->show();
    // Typed but not saved by any other step: the 25 found in the registry below can only come from
    // this text, which shows that a system close stores the current interval as the agreed
    // question does.
    p.form->Text2()->setText(QStringLiteral("25"));
    p.form->SystemClose();
    EXPECT_TRUE(p.messages.asked.empty());
    EXPECT_FALSE(p.form->isVisible());
    EXPECT_EQ(p.unloaded, 1);
    EXPECT_EQ(p.StoredInterval(), 25);
    EXPECT_FALSE(p.tray.Icon().has_value());
    EXPECT_FALSE(p.chart->isVisible());
}

TEST(Form1, HidingWithoutANotificationAreaMinimises) {
    // The argument 0 gives a desktop without a notification area. A hidden window would have no
    // icon there to bring it back, so Command4 has to minimise it; the second Poller, built with
    // the default, shows the same button hiding the window.
    Poller p(0);
    p.Start();
    p.form->show();
    QCoreApplication::processEvents();
    p.form->Command4()->click();
    EXPECT_TRUE(p.form->isVisible());
    EXPECT_TRUE(p.form->isMinimized());

    Poller q;
    q.Start();
    q.form->show();
    QCoreApplication::processEvents();
    q.form->Command4()->click();
    EXPECT_FALSE(q.form->isVisible());
}

TEST(Form1, LogButtonsTellOncePerPressWhenNoOpenerStarts) {
    // Pointers to the accessor methods let one loop press both buttons. Command2 belongs to the
    // delta log and Command3 to the main log.
    const struct {
        QPushButton* (Form1::*button)() const;
        const char* file;
    } buttons[] = {{&Form1::Command2, kDeltaLogName}, {&Form1::Command3, kMainLogName}};
    for (const auto& b : buttons) {
        Poller p;
        p.Start();
        p.form->show();
        QCoreApplication::processEvents();
        p.shell.result = false;  // no xdg-open, or it would not start
        // Showing the window may already have sent a request for the readme, so the button's own
        // request is counted from this number.
        const std::size_t readme = p.shell.requests.size();
        (p.form.get()->*b.button)()->click();
        ASSERT_EQ(p.shell.requests.size(), readme + 1);
        EXPECT_EQ(p.shell.requests.back().file, QString::fromLatin1(b.file));
        ASSERT_EQ(p.messages.asked.size(), 1u) << b.file;
        const auto& told = p.messages.asked[0];
        EXPECT_EQ(told.kind, AnsweringMessageBoxes::Kind::Warning);
        EXPECT_EQ(told.caption, QStringLiteral("Kordaxi"));
        // The request carries the bare file name, while the warning names the full path, so the
        // user can find the file by hand.
        EXPECT_TRUE(told.text.contains(QString::fromStdString(p.dir.file(b.file)))) << b.file;
        (p.form.get()->*b.button)()->click();
        EXPECT_EQ(p.messages.asked.size(), 2u);  // once per press, never more

        p.shell.result = true;  // an opener that starts says nothing of its own
        (p.form.get()->*b.button)()->click();
        EXPECT_EQ(p.messages.asked.size(), 2u);
    }
}

// xdg-open as the desktop has it: missing, not starting, giving up with its own message, or
// doing its work.
struct OpenerCase {
    const char* name;
    const char* script;  // null: no xdg-open on PATH
    const char* told;  // what follows "Не удалось открыть файл <path>.\n\n"; null: nothing
};

// The second script names an interpreter that does not exist, so starting it fails and the user
// must read the same text as with no xdg-open at all. The third checks that both the exit code and
// the script's standard error reach the message. Exit code 0 means success and calls for no
// message.
const OpenerCase kOpenerCases[] = {
    {"missing", nullptr,
     "Программа xdg-open, которая открывает файлы приложением по умолчанию, не найдена или не "
     "запускается; она входит в пакет xdg-utils."},
    {"does not start", "#!/nonexistent/sh\n",
     "Программа xdg-open, которая открывает файлы приложением по умолчанию, не найдена или не "
     "запускается; она входит в пакет xdg-utils."},
    {"exits 4",
     "#!/bin/sh\necho '/usr/bin/xdg-open: 882: x-terminal-emulator: not found' >&2\nexit 4\n",
     "Программа xdg-open завершилась с кодом 4.\n\n"
     "/usr/bin/xdg-open: 882: x-terminal-emulator: not found"},
    {"exits 0", "#!/bin/sh\nexit 0\n", nullptr},
};

// The real opener with the case's xdg-open alone on PATH.
struct RealOpener {
    // PATH is cut down to one folder inside the case's temporary directory, so an xdg-open
    // installed on the machine cannot be picked up. The scripts still run, because they name their
    // shell by absolute path and use only commands built into it. With a null script the folder
    // stays empty.
    explicit RealOpener(const TempDir& dir, const OpenerCase& c) {
        const std::string bin = dir.file("bin");
        ::mkdir(bin.c_str(), 0700);
        if (c.script) {
            WriteFile(bin + "/xdg-open", c.script);
            ::chmod((bin + "/xdg-open").c_str(), 0700);
        }
        // Copied into a string before setenv, because the pointer from getenv may no longer be
        // valid once the variable changes.
        if (const char* p = ::getenv("PATH"))
            oldPath = p;
        ::setenv("PATH", bin.c_str(), 1);
    }
    // PATH belongs to the whole process, so it is put back before the next case or test looks
    // anything up.
    ~RealOpener() { ::setenv("PATH", oldPath.c_str(), 1); }

    std::string oldPath;
    XdgShellOpener opener;
};

TEST(Form1, LogButtonsTellWhatTheOpenerDidOncePerPress) {
    for (const OpenerCase& c : kOpenerCases) {
        Poller p;
        RealOpener real(p.dir, c);
        p.chart = std::make_unique<Form2>(p.gmt, ',', p.dir.file(kDeltaLogName));
        // Filled by hand because Start() would give the form the recording shell in p.shell;
        // real.opener takes its place and everything else stays the fixture's own.
        const KordaxiServices services{p.gmt,  p.seconds, p.registry,    p.messages,  real.opener,
                                       p.tray, ',',       "127.0.0.1:9", p.dir.path()};
        p.form = std::make_unique<Form1>(services, *p.chart);
        p.form->Command2()->click();
        // The exit code is known only once the child process has ended. The events run after that
        // deliver a message that was posted rather than shown at once.
        ASSERT_TRUE(WaitFor([&] { return real.opener.Running() == 0; })) << c.name;
        QCoreApplication::processEvents();
        if (!c.told) {
            EXPECT_TRUE(p.messages.asked.empty()) << c.name;
            continue;
        }
        ASSERT_EQ(p.messages.asked.size(), 1u) << c.name;
        EXPECT_EQ(p.messages.asked[0].kind, AnsweringMessageBoxes::Kind::Warning);
        EXPECT_EQ(p.messages.asked[0].caption, QStringLiteral("Kordaxi"));
        // The arg overload with two strings fills %1 and %2 in one pass, so a percent sign in the
        // path or in the opener's output is not taken for a place marker.
        EXPECT_EQ(
            p.messages.asked[0].text,
            QStringLiteral("Не удалось открыть файл %1.\n\n%2")
                .arg(QString::fromStdString(p.dir.file(kDeltaLogName)), QString::fromUtf8(c.told)))
            << c.name;
    }
}

TEST(Form1, TheReadmeOpenerThatFailsIsToldOnStandardErrorOnly) {
    for (const OpenerCase& c : kOpenerCases) {
        Poller p;
        RealOpener real(p.dir, c);
        const std::string errors = p.dir.file("stderr");
        // Standard error is redirected at the descriptor, so text is caught whether it comes
        // through stdio or not. What is already buffered is flushed first, or it would land in the
        // file, and dup keeps the old target for the way back.
        std::fflush(stderr);
        const int saved = ::dup(2);
        const int file = ::open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::dup2(file, 2);
        ::close(file);
        p.chart = std::make_unique<Form2>(p.gmt, ',', p.dir.file(kDeltaLogName));
        KordaxiServices services{p.gmt,  p.seconds, p.registry,    p.messages,  real.opener,
                                 p.tray, ',',       "127.0.0.1:9", p.dir.path()};
        // Answering false makes the readme follow the show without waiting for an activation. The
        // unary plus turns the lambda into a plain function pointer.
        services.windowsGetActivated = +[] { return false; };
        p.form = std::make_unique<Form1>(services, *p.chart);
        p.form->show();
        // Both results are kept and asserted only after descriptor 2 is restored. A failing ASSERT
        // returns from the test at once and would leave the rest of the run writing its errors
        // into this file.
        const bool shown = WaitFor([&] { return p.form->ReadmeShown(); });
        const bool ended = WaitFor([&] { return real.opener.Running() == 0; });
        QCoreApplication::processEvents();
        std::fflush(stderr);
        ::dup2(saved, 2);
        ::close(saved);
        ASSERT_TRUE(shown && ended) << c.name;
        EXPECT_TRUE(p.messages.asked.empty()) << c.name;
        const std::string said = ReadWholeFile(errors);
        if (!c.told) {
            // Searches for the readme's name instead of expecting an empty file, since libraries
            // may write their own warnings to standard error meanwhile.
            EXPECT_EQ(said.find("readme.txt"), std::string::npos) << c.name << said;
            continue;
        }
        // Only the script that exits with 4 has output to quote; the missing one and the one that
        // does not start share the shorter line. The null check comes first because a std::string
        // must not be built from a null pointer. Unlike the message box, the text stays on one
        // line.
        const std::string expected =
            c.script && std::string(c.script).find("exit 4") != std::string::npos
                ? "Kordaxi: readme.txt: Программа xdg-open завершилась с кодом 4. "
                  "/usr/bin/xdg-open: 882: x-terminal-emulator: not found\n"
                : "Kordaxi: readme.txt: xdg-open не найдена или не запускается\n";
        EXPECT_NE(said.find(expected), std::string::npos) << c.name << said;
    }
}

TEST(Form1, TheReadmeStaysSilentWithoutAnOpener) {
    Poller p;
    // The opener refuses, as in the log button test, but nobody pressed anything here: the request
    // is made once and no message box may interrupt the start.
    p.shell.result = false;
    p.Start();
    p.form->show();
    ASSERT_TRUE(WaitFor([&] { return p.form->ReadmeShown(); }));
    QCoreApplication::processEvents();
    EXPECT_EQ(p.shell.requests.size(), 1u);
    EXPECT_TRUE(p.messages.asked.empty());
}

TEST(Form1, TheReadmeWaitsForTheFirstActivationWhereWindowsGetActivated) {
    for (const bool activated : {true, false}) {
        Poller p;
        p.chart = std::make_unique<Form2>(p.gmt, ',', p.dir.file(kDeltaLogName));
        KordaxiServices services{p.gmt,  p.seconds, p.registry,    p.messages,  p.shell,
                                 p.tray, ',',       "127.0.0.1:9", p.dir.path()};
        // The unary plus turns each lambda into a plain function pointer, which gives both
        // branches the same type.
        services.windowsGetActivated = activated ? +[] { return true; } : +[] { return false; };
        p.form = std::make_unique<Form1>(services, *p.chart);
        p.form->show();
        // What was posted at the show runs; the window system's activation has not come yet
        // (the readme step itself lets it in).
        QCoreApplication::sendPostedEvents();
        // Makes sure that the activation has really not arrived; otherwise the check below could
        // not tell waiting for it from missing it.
        if (activated) {
            EXPECT_FALSE(p.form->isActiveWindow());
        }
        EXPECT_EQ(p.form->ReadmeShown(), !activated) << activated;
        // The activation brings it where windows get activated.
        ASSERT_TRUE(WaitFor([&] { return p.form->isActiveWindow(); })) << activated;
        EXPECT_TRUE(p.form->ReadmeShown());
        EXPECT_EQ(p.shell.requests.size(), 1u);
    }
}

TEST(Form1, UpAtTheLongestIntervalRestartsThePollTimer) {
    Poller p;
    p.registry.SetValue(HKEY_CURRENT_USER, "Software\\Kordaxi", "timer", REG_DWORD, {},
                        RegVariant(std::int32_t{65}));
    p.Start();
    // The text is already at its limit of 65 and does not change, so a restart tied only to a text
    // change would be missed. Stopping the timer first makes a running one proof that the step
    // restarted it, at 65 × 1000 ms.
    p.form->Cycle().Timer1().stop();
    StepNumericBox(p.form->Text2(), 1, 1);  // what Up does
    EXPECT_EQ(p.form->Text2()->text(), QStringLiteral("65"));
    EXPECT_TRUE(p.form->Cycle().Timer1().isActive());
    EXPECT_EQ(p.form->Cycle().Timer1().interval(), 65000);
}

TEST(Form1, SampledPageFillsTheWindowAndTheLogs) {
    Poller p;
    p.Start();
    p.form->PosesGet(Page("40,7%"));
    // The 22 characters are the name (15), a tab and "40,70%" (6); the page's single decimal is
    // shown as two.
    EXPECT_EQ(p.form->Text1()->toPlainText().left(22), QStringLiteral("Kordaxi Volimir\t40,70%"));
    EXPECT_EQ(
        ReadWholeFile(p.dir.file(kMainLogName)),
        std::string(HeaderLine()) + "27.09.2007\t22:30:00\t40,70\t27,80\t9,60\t19,80\t2,10\r\n");
    EXPECT_EQ(p.chart->Data().History().size(), 1u);

    // Picture1: the page's 20-pixel bar of contestant 1 on its 25-pixel inner height.
    const QImage& bars = p.form->Picture1()->Image();
    ASSERT_EQ(p.form->Picture1()->ScaleHeight(), 25);
    // On 25 rows, numbered 0 to 24, a 20-pixel bar standing on the bottom covers rows 5 to 24. So
    // row 5 is still coloured and row 4 is black, and to the right column 6 is still bar and
    // column 7 is not.
    EXPECT_EQ(bars.pixel(2, 24), 0xFF80FF80u);
    EXPECT_EQ(bars.pixel(6, 5), 0xFF80FF80u);
    EXPECT_EQ(bars.pixel(4, 4), 0xFF000000u);
    EXPECT_EQ(bars.pixel(7, 24), 0xFF000000u);
    // Picture2: the leader at the chart's Max reaches 3 pixels below the top (41 of 40.7).
    const QImage& scaled = p.form->Picture2()->Image();
    ASSERT_EQ(p.form->Picture2()->ScaleHeight(), 53);
    EXPECT_EQ(p.chart->Max(), 40.7);
    // 41 / 40.7 is about 1.0074, times 50 gives 50.37, which rounds to 50, so top is 53 - 50 = 3.
    // Row 3 must be coloured and row 2 black.
    const int top = 53 - static_cast<int>(RoundHalfEven(50 * (41 / 40.7)));
    EXPECT_EQ(scaled.pixel(2, top), 0xFF80FF80u);
    EXPECT_EQ(scaled.pixel(2, top - 1), 0xFF000000u);

    // An invalid page changes nothing.
    const QString status = p.form->Text1()->toPlainText();
    p.form->PosesGet("no standings here");
    EXPECT_EQ(p.form->Text1()->toPlainText(), status);
}

TEST(Form1, SocketErrorShowsOnWhite) {
    quint16 port = 0;
    {
        // Port 0 lets the system choose a free port. The server is destroyed at the end of this
        // block, so nothing listens there any more and the connection is refused quickly.
        QTcpServer closed;
        closed.listen(QHostAddress::LocalHost, 0);
        port = closed.serverPort();
    }
    Poller p;
    p.Start("127.0.0.1:" + std::to_string(port));
    p.form->GetPoses();
    // Checked before any event runs: the pink background marks a fetch in progress, and the error
    // handled later by the event loop turns it white.
    EXPECT_EQ(p.form->Label1()->palette().color(QPalette::Window), QColor(255, 128, 128));
    ASSERT_TRUE(WaitFor([&] { return !p.form->Cycle().Busy(); }));
    EXPECT_TRUE(p.form->Label1()->text().startsWith(QStringLiteral("Ошибко!, ")));
    EXPECT_EQ(p.form->Label1()->palette().color(QPalette::Window), QColor(Qt::white));
}

TEST(Form1, ChartButtonShowsTheChartAndChangesRedrawIt) {
    Poller p;
    p.Start();
    p.form->show();
    p.form->Command1()->click();
    ASSERT_TRUE(p.chart->isVisible());
    QCoreApplication::processEvents();
    // copy() takes a separate pixel buffer, so the picture from before is kept whatever the chart
    // paints afterwards.
    const QImage before = p.chart->WORKPIC()->Image().copy();
    p.form->PosesGet(Page("40,7%"));
    p.form->PosesGet(Page("41,7%"));
    EXPECT_EQ(p.chart->Data().History().size(), 2u);
    EXPECT_NE(p.chart->WORKPIC()->Image(), before);  // drawn at once, no event needed
}

// A merge holds the log lock while samples arrive: the window goes on (its timers fire), and
// once the merge lets go every line lands, once and in order.
TEST(Form1, HeldLogLockNeverStopsTheWindow) {
    Poller p;
    p.Start();
    const std::string mainLog = p.dir.file(kMainLogName);
    const std::string deltaLog = p.dir.file(kDeltaLogName);
    p.form->PosesGet(Page("40,7%"));
    const std::string header(HeaderLine());
    std::string mainLines = "27.09.2007\t22:30:00\t40,70\t27,80\t9,60\t19,80\t2,10\r\n";
    std::string deltaLines = "27.09.2007\t22:30:00\t40,7\t27,8\t9,6\t19,8\t2,1\r\n";
    {
        // The lock is taken on the delta log's path, yet the main log has to wait as well: one
        // lock serves both logs. The first sample came before it, so its lines are already in the
        // files.
        const LogLock merge(deltaLog, LogLock::Mode::Exclusive);
        ASSERT_TRUE(merge.Held());
        // The repeated "41,7%" separates the two logs: the main log takes a line for every sample,
        // the delta log and the chart's history only for a change. That makes four main lines,
        // three delta lines and three history points.
        const char* pages[] = {"41,7%", "41,7%", "42,7%"};
        for (int i = 0; i < 3; ++i) {
            // The log stamps run three hours behind this clock: 28.09.2007 01:30:10 is written as
            // 27.09.2007 22:30:10.
            p.clock.Set(2007, 9, 28, 1, 30, 10 * (i + 1));
            p.form->PosesGet(Page(pages[i]));
            const std::string at = "27.09.2007\t22:30:" + std::to_string(10 * (i + 1)) + "\t";
            // Drops the percent sign, "41,7%" becoming "41,7". The main log writes two decimals,
            // hence the added "0", and the delta log one.
            const std::string p1 = std::string(pages[i]).substr(0, 4);
            mainLines += at + p1 + "0\t27,80\t9,60\t19,80\t2,10\r\n";
            if (i != 1)
                deltaLines += at + p1 + "\t27,8\t9,6\t19,8\t2,1\r\n";
        }
        bool fired = false;
        QTimer::singleShot(10, [&] { fired = true; });
        EXPECT_TRUE(WaitFor([&] { return fired; }));  // the event loop turns under the lock
        // The main log still ends after its first line: what came in under the lock is queued and
        // not written in part.
        EXPECT_EQ(ReadWholeFile(mainLog), header + mainLines.substr(0, mainLines.find("\r\n") + 2));
        EXPECT_EQ(p.chart->Data().History().size(), 3u);
        EXPECT_EQ(p.form->Command3()->toolTip(), QString());  // waiting is no failure
    }
    // Waited for only after the block has released the lock; inside it the queues could not empty
    // and the wait would run into its 30 seconds.
    ASSERT_TRUE(p.chart->DeltaAppender().WaitIdle(std::chrono::seconds(30)));
    ASSERT_TRUE(p.form->Sampling().MainAppender().WaitIdle(std::chrono::seconds(30)));
    EXPECT_EQ(ReadWholeFile(mainLog), header + mainLines);
    EXPECT_EQ(ReadWholeFile(deltaLog), header + deltaLines);
}

// A log that cannot take its lines: the log's button turns red and says why, the tray says it
// too, the fetch labels keep their own texts; once the log is back every line is there.
TEST(Form1, FailingAppendsAreShownUntilTheLogTakesThemAgain) {
    Poller p;
    p.Start();
    p.form->show();
    const std::string mainLog = p.dir.file(kMainLogName);
    // A FIFO under the log's name is not a regular file, so appends are refused as long as it
    // stands there. It has to be made before the first sample, while the name is still free.
    ASSERT_EQ(::mkfifo(mainLog.c_str(), 0600), 0);
    // The look and the texts before any trouble, so the test can tell that the colour comes back
    // exactly and that the labels were left alone.
    const QColor buttonText = p.form->Command3()->palette().color(QPalette::ButtonText);
    const QString label1 = p.form->Label1()->text();
    const QString label2 = p.form->Label2()->text();

    p.form->PosesGet(Page("40,7%"));
    p.clock.Set(2007, 9, 28, 1, 30, 10);
    p.form->PosesGet(Page("40,7%"));
    const QString told =
        QStringLiteral("Общий лог не пишется: на его месте не обычный файл, ждут строк: 2");
    ASSERT_TRUE(WaitFor([&] { return p.form->Command3()->toolTip() == told; }));
    EXPECT_EQ(p.form->Command3()->palette().color(QPalette::ButtonText), QColor(192, 0, 0));
    EXPECT_EQ(p.form->Command2()->toolTip(), QString());  // the delta log is well
    EXPECT_EQ(p.form->TRAY().Tooltip(), QStringLiteral("Kordaxi\n") + told);
    EXPECT_EQ(p.form->Label1()->text(), label1);
    EXPECT_EQ(p.form->Label2()->text(), label2);

    std::filesystem::remove(mainLog);
    // The next sample goes in together with the two that waited. The new file gets its header
    // first and then all three lines in the order they were taken.
    p.clock.Set(2007, 9, 28, 1, 30, 20);
    p.form->PosesGet(Page("40,7%"));
    ASSERT_TRUE(WaitFor([&] { return p.form->Command3()->toolTip().isEmpty(); }));
    EXPECT_EQ(p.form->Command3()->palette().color(QPalette::ButtonText), buttonText);
    EXPECT_EQ(p.form->TRAY().Tooltip(), QStringLiteral("Kordaxi"));
    std::string expected(HeaderLine());
    for (const char* at : {"00", "10", "20"})
        expected +=
            std::string("27.09.2007\t22:30:") + at + "\t40,70\t27,80\t9,60\t19,80\t2,10\r\n";
    EXPECT_EQ(ReadWholeFile(mainLog), expected);
}

TEST(Form1, ReadmeReplacesALinkInItsPlaceAndRefusesAFifo) {
    {
        Poller p;
        p.Start();
        WriteFile(p.dir.file("elsewhere.txt"), "not yours");
        std::filesystem::create_symlink(p.dir.file("elsewhere.txt"), p.dir.file("readme.txt"));
        // Writing through the link would overwrite the file it points to. The step has to put a
        // new regular file in the link's place and leave the target as it was.
        p.form->ReadmeStep();
        EXPECT_EQ(ReadWholeFile(p.dir.file("elsewhere.txt")), "not yours");
        EXPECT_FALSE(std::filesystem::is_symlink(p.dir.file("readme.txt")));
        EXPECT_EQ(ReadWholeFile(p.dir.file("readme.txt")).rfind(To1251("Kordaxi — наблюдатель"), 0),
                  0u);
        EXPECT_EQ(p.shell.requests.size(), 1u);
    }
    {
        Poller p;
        p.Start();
        p.form->show();
        // mkfifo fails on a name already taken, so this also shows that show() alone has not
        // written the readme yet.
        ASSERT_EQ(::mkfifo(p.dir.file("readme.txt").c_str(), 0600), 0);
        p.form->ReadmeStep();                   // returns: nothing waits for a reader of the FIFO
        EXPECT_TRUE(p.shell.requests.empty());  // nothing to open
        EXPECT_TRUE(p.form->TRAY().Tooltip().startsWith(
            QStringLiteral("Kordaxi\nreadme.txt не записан: не обычный файл")));
    }
}

// Lines that go in all the same, but with something to know: the log lock cannot serve, or a
// torn last line was cut off. The button and the tray say it.
TEST(Form1, ALockThatCannotServeAndATornLineAreTold) {
    Poller p;
    p.Start();
    p.form->show();
    const std::string mainLog = p.dir.file(kMainLogName);
    // The old line stops after its fourth percentage and has no line end, like an append that was
    // cut short.
    WriteFile(mainLog,
              std::string(HeaderLine()) + "27.09.2007\t22:29:59\t40,70\t27,80\t9,60\t19,80\t");
    // A directory in place of the lock file cannot serve as a lock. The file has to go first,
    // because a directory cannot be made over it; remove does not mind if there was none.
    std::filesystem::remove(p.dir.file(".Kordaxi_Project.lock"));
    std::filesystem::create_directory(p.dir.file(".Kordaxi_Project.lock"));
    p.form->PosesGet(Page("40,7%"));
    // Both troubles are told, one to a line, the lock first. The tabs of the lost piece are shown
    // as a backslash and a t, so it can be read in a tooltip.
    const QString told = QStringLiteral(
        "Общий лог пишется без блокировки (не обычный файл), сведение может потерять строки\n"
        "Общий лог: часть строки без конца строки отрезана: "
        "\"27.09.2007\\t22:29:59\\t40,70\\t27,80\\t9,60\\t19,80\\t\"");
    ASSERT_TRUE(WaitFor([&] { return p.form->Command3()->toolTip() == told; }))
        << p.form->Command3()->toolTip().toStdString();
    EXPECT_TRUE(p.form->TRAY().Tooltip().startsWith(
        QStringLiteral("Kordaxi\nОбщий лог пишется без блокировки")))
        << p.form->TRAY().Tooltip().toStdString();
    // The torn piece is gone from the file, and the new line follows the header directly instead
    // of being joined to it.
    EXPECT_EQ(
        ReadWholeFile(mainLog),
        std::string(HeaderLine()) + "27.09.2007\t22:30:00\t40,70\t27,80\t9,60\t19,80\t2,10\r\n");
}

// The user closes the window while lines wait for a log that cannot take them: they go whole to
// standard error, and the program is to end with 1.
TEST(Form1, ClosedWithLinesWaitingTheyGoToStandardError) {
    Poller p;
    std::FILE* err = std::tmpfile();
    ASSERT_NE(err, nullptr);
    // Takes the place of standard error for lines that could not be written, so the test can read
    // them back; the temporary file disappears when it is closed.
    p.unwritten = err;
    p.messages.answer = MessageBoxAnswer::Yes;
    p.Start();
    p.form->show();
    const std::string mainLog = p.dir.file(kMainLogName);
    ASSERT_EQ(::mkfifo(mainLog.c_str(), 0600), 0);
    p.form->PosesGet(Page("40,7%"));
    p.clock.Set(2007, 9, 28, 1, 30, 10);
    p.form->PosesGet(Page("40,8%"));
    EXPECT_TRUE(p.form->QueryUnload(Form1::UnloadReason::User));
    EXPECT_FALSE(p.form->AllWritten());

    // Going from writing to reading on the same stream needs a repositioning call, and reading has
    // to start at the beginning.
    std::rewind(err);
    std::string said;
    char buf[512];
    while (std::fgets(buf, sizeof buf, err))
        said += buf;
    std::fclose(err);
    // The header line gives the log and the count, then each line comes whole behind the log's
    // name, ended by a plain line feed instead of the log's CR LF.
    EXPECT_EQ(said,
              "Kordaxi: не удалось записать в Kordaxi_Project.log строк: 2, вот они\n"
              "Kordaxi_Project.log: 27.09.2007\t22:30:00\t40,70\t27,80\t9,60\t19,80\t2,10\n"
              "Kordaxi_Project.log: 27.09.2007\t22:30:10\t40,80\t27,80\t9,60\t19,80\t2,10\n");
    // The delta log took its lines.
    const std::string delta = ReadWholeFile(p.dir.file(kDeltaLogName));
    // Three line ends are the header and two samples, since 40,7 and 40,8 differ and both count as
    // changes.
    EXPECT_EQ(std::count(delta.begin(), delta.end(), '\n'), 3) << delta;
}

TEST(Form1, UntilTheFirstFetchTheStatusTooltipSaysWhenItIsDue) {
    Poller p;
    p.Start();  // the local clock stands at 01:30:00
    const QString before = p.form->Label1()->text();
    EXPECT_EQ(p.form->Label1()->toolTip(), QStringLiteral("Первое получение данных в 01:30:10"));
    // A new interval restarts the timer: the due time moves with it.
    p.clock.Set(2007, 9, 28, 1, 30, 4);
    p.form->Text2()->setText(QStringLiteral("30"));
    // The due time is counted from the moment of the change, not from the start: 01:30:04 plus 30
    // seconds.
    EXPECT_EQ(p.form->Label1()->toolTip(), QStringLiteral("Первое получение данных в 01:30:34"));
    EXPECT_EQ(p.form->Label1()->text(), before);  // the label keeps its text meanwhile

    p.form->GetPoses();  // the first fetch begins: the due time is gone
    EXPECT_EQ(p.form->Label1()->toolTip(), QString());
    ASSERT_TRUE(WaitFor([&] { return !p.form->Cycle().Busy(); }));
    // Once a fetch has begun, a new interval must not bring the announcement back, although it
    // restarts the timer just as before.
    p.form->Text2()->setText(QStringLiteral("20"));
    EXPECT_EQ(p.form->Label1()->toolTip(), QString());
}

TEST(Form1, ACaptionCutAtTheLabelsEdgeIsWholeInItsTooltip) {
    Poller p;
    p.Start();
    p.form->show();
    // One fetch is run to its end first, because until then the tooltip holds the due time and
    // could not be told from that of a cut caption.
    p.form->GetPoses();
    ASSERT_TRUE(WaitFor([&] { return !p.form->Cycle().Busy(); }));
    auto* label = qobject_cast<ElidedLabel*>(p.form->Label1());
    ASSERT_NE(label, nullptr);
    const QString whole = QStringLiteral("Ошибко!, ") + QString(200, QLatin1Char('x'));
    // Emitting the cycle's own signal takes the caption along the same connection as a real error.
    // Two hundred letters are wider than the label, so only what is shown gets cut, while text()
    // keeps the whole.
    Q_EMIT p.form->Cycle().Label1Caption(whole);
    EXPECT_EQ(label->text(), whole);
    EXPECT_TRUE(label->Elided());
    EXPECT_EQ(label->toolTip(), whole);
    EXPECT_TRUE(label->ShownText().endsWith(QStringLiteral("…")));
    EXPECT_LE(label->fontMetrics().horizontalAdvance(label->ShownText()),
              label->contentsRect().width());
    // A caption that fits needs no tooltip.
    Q_EMIT p.form->Cycle().Label1Caption(QStringLiteral("Ошибко!, x"));
    EXPECT_FALSE(label->Elided());
    EXPECT_EQ(label->toolTip(), QString());
    EXPECT_EQ(label->ShownText(), QStringLiteral("Ошибко!, x"));
}

// What the log buttons' tooltips and the tray say of a log in trouble, for the reasons an
// append meets.
TEST(Form1, TheLogsTroubleReadsInRussianWhateverTheReason) {
    using Kind = LogAppender::State::Kind;
    // Makes a state by hand with three lines waiting and one dropped, so the notices can be
    // checked without provoking a full disk or an I/O error. An error of 0 stands for reasons that
    // have no system error number.
    const auto failing = [](std::string reason, int error) {
        LogAppender::State s;
        s.kind = Kind::Failing;
        s.reason = std::move(reason);
        s.error = error;
        s.queued = 3;
        s.dropped = 1;
        return s;
    };
    std::vector<LogAppender::State> states = {
        failing("cannot write: " + std::string(std::strerror(ENOSPC)), ENOSPC),
        failing("cannot write: " + std::string(std::strerror(EIO)), EIO),
        failing("cannot open: " + std::string(std::strerror(EMFILE)), EMFILE),
        failing("cannot write: " + std::string(std::strerror(EIO)) +
                    "; a part line waits to be cut off",
                EIO),
        failing(kNotRegularFile, 0),
        failing("the log lock was still held at the end", 0),
    };
    // The kind stays at its default here, not Failing: the lines went in, but the lock was of no
    // use and a part line was left behind. Such a state still has to give a text.
    LogAppender::State lock;
    lock.lockTrouble = "the log lock /w/.Kordaxi_Project.lock cannot be used: cannot lock: " +
                       std::string(std::strerror(ENOLCK));
    lock.partLines = 1;
    lock.lastPartLine =
        "a part line of a failed append stays, other lines came after it: \"27.09.2007\\t22\"";
    states.push_back(lock);
    for (const LogAppender::State& state : states)
        for (const LogNotice::Log log : {LogNotice::Log::Main, LogNotice::Log::Delta}) {
            // The reasons are English and partly come from strerror, so a notice that simply
            // passed them on would not read as Russian. Each state is tried for both logs, as the
            // text depends on which one is in trouble.
            const QString text = LogNotice::Text(log, state);
            EXPECT_FALSE(text.isEmpty()) << state.reason;
            EXPECT_TRUE(IsRussianLines(text.toStdString()));
        }
}
