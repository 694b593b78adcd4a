// The headless poller telling its alert center what each fetch brought: the cause of a broken
// watch as the fetch ended, and a log's trouble when it starts and when it ends.
#include "alerts/AlertCenter.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <QCoreApplication>
#include <QTcpServer>
#include <QTcpSocket>

#include "alerts/AlertTexts.h"
#include "logs/LogLine.h"
#include "logs/LogLock.h"
#include "platform/AnsiText.h"
#include "platform/ErrorReason.h"
#include "poller/HeadlessPoller.h"
#include "tests/common/QtWait.h"
#include "tests/common/RussianText.h"
#include "tests/common/TestFiles.h"
#include "tests/doubles/FixedEnvironment.h"
#include "tests/doubles/ManualMonotonicClock.h"
#include "tests/doubles/MemorySettingsStore.h"
#include "tests/doubles/WholeHourGmt.h"
#include "tools/contest_site/SitePages.h"

namespace {

struct Fixture {
    TempDir dir;
    FixedClock clock{2007, 9, 27, 22, 30, 0};
    const WholeHourGmt gmt{-3, clock};
    ManualMonotonicClock seconds{100};
    MemorySettingsStore store;
    FixedEnvironment environment;
    Registry registry{store, environment, ','};
};

AlertSettings BrokenAfterOne() {
    AlertSettings s;
    s.rules.broken = 1;
    return s;
}

}  // namespace

TEST(AlertCenter, TheCauseIsTheTimeOutOrTheSocketsError) {
    Fixture f;
    AlertCenter center(BrokenAfterOne(), f.gmt, ',');
    std::vector<Alert> told;
    QObject::connect(&center, &AlertCenter::Raised, [&](const Alert& a) { told.push_back(a); });
    std::vector<std::string> lines;
    center.SetLineOut([&](const std::string& l) { lines.push_back(l); });
    QTcpServer server;
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost));
    std::vector<QTcpSocket*> clients;
    QObject::connect(&server, &QTcpServer::newConnection,
                     [&] { clients.push_back(server.nextPendingConnection()); });
    HeadlessPoller poller({f.gmt,
                           f.seconds,
                           f.registry,
                           ',',
                           "127.0.0.1:" + std::to_string(server.serverPort()),
                           f.dir.path(),
                           {},
                           nullptr,
                           &center});

    // A site that never answers: the time-out.
    poller.GetPoses();
    ASSERT_TRUE(WaitFor([&] { return !clients.empty(); }));
    f.seconds.Advance(45.1);
    poller.Cycle().Timer2Tick();
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told[0].rule, "broken");
    EXPECT_EQ(told[0].text, BrokenText(1, 19.5 / 24, "Time out"));
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], AlertLine(told[0]));

    // A page at last, then a site that is gone: the socket's words, without the status box's.
    poller.PosesGet(StandingsPage({407, 278, 96, 198, 21}));
    ASSERT_EQ(told.size(), 2u);
    EXPECT_TRUE(told[1].over);
    server.close();
    poller.GetPoses();
    ASSERT_TRUE(WaitFor([&] { return told.size() == 3; }));
    EXPECT_EQ(
        told[2].text,
        BrokenText(1, 19.5 / 24, ToAnsi(SocketReason(QAbstractSocket::ConnectionRefusedError))));

    // A page without the standings.
    poller.PosesGet(StandingsPage({407, 278, 96, 198, 21}));
    poller.PosesGet(NoMarkersPage());
    ASSERT_EQ(told.size(), 5u);
    EXPECT_EQ(told[4].text, BrokenText(1, 19.5 / 24, NoStandingsCause()));
}

TEST(AlertCenter, ALogThatCannotBeWrittenIsAnAlertWhenItStartsAndWhenItEnds) {
    Fixture f;
    AlertCenter center(BrokenAfterOne(), f.gmt, ',');
    std::vector<Alert> told;
    QObject::connect(&center, &AlertCenter::Raised, [&](const Alert& a) { told.push_back(a); });
    HeadlessPoller poller(
        {f.gmt, f.seconds, f.registry, ',', "127.0.0.1:9", f.dir.path(), {}, nullptr, &center});
    // A folder in the main log's place: appends are refused.
    std::filesystem::create_directory(f.dir.file(kMainLogName));
    poller.PosesGet(StandingsPage({407, 278, 96, 198, 21}));
    ASSERT_TRUE(WaitFor([&] { return !told.empty(); }));
    EXPECT_EQ(told[0].rule, "log");
    EXPECT_FALSE(told[0].over);
    EXPECT_EQ(told[0].title, LogTroubleTitle());
    EXPECT_EQ(told[0].text.rfind(std::string(kMainLogName) + ": ", 0), 0u) << told[0].text;
    EXPECT_EQ(told[0].text,
              LogTroubleText(kMainLogName, ToAnsi(QStringLiteral("не обычный файл"))));
    EXPECT_TRUE(IsRussian(FromAnsi(told[0].text).toStdString()));

    std::filesystem::remove(f.dir.file(kMainLogName));
    poller.PosesGet(StandingsPage({408, 277, 96, 198, 21}));
    ASSERT_TRUE(WaitFor([&] { return told.size() == 2; }));
    EXPECT_TRUE(told[1].over);
    EXPECT_EQ(told[1].text, LogBackText(kMainLogName));
    poller.Stop();
}

namespace {

// Holds the first write until let go, then fails it and every later one as a full disk would.
class HeldFullDisk final : public FileWriter {
  public:
    ssize_t Write(int, const char*, std::size_t) override {
        std::unique_lock<std::mutex> lock(mutex_);
        entered_ = true;
        changed_.notify_all();
        changed_.wait(lock, [this] { return let_; });
        errno = ENOSPC;
        return -1;
    }
    void WaitEntered() {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [this] { return entered_; });
    }
    void LetGo() {
        std::lock_guard<std::mutex> lock(mutex_);
        let_ = true;
        changed_.notify_all();
    }

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool entered_ = false, let_ = false;
};

}  // namespace

// The appender's worker tells a failure after the center has gone: nothing touches what is left
// of it (the address sanitizer build sees to that).
TEST(AlertCenter, AFailureToldAfterTheCenterWentReachesNothing) {
    Fixture f;
    auto center = std::make_unique<AlertCenter>(BrokenAfterOne(), f.gmt, ',');
    const std::string log = f.dir.file("Kordaxi_Project.log");
    HeldFullDisk disk;
    LogAppender appender(log, disk);
    appender.SetStateHandler(center->LogHandler(log));
    {
        // A merge holds the lock: the line goes to the appender's worker.
        const LogLock merge(log, LogLock::Mode::Exclusive);
        ASSERT_TRUE(merge.Held());
        appender.Append(DeltaLogLine("27.09.2007 22:30:00", MakeSample(1, 2, 3, 4, 5), ','));
    }
    disk.WaitEntered();  // the worker is writing
    center.reset();
    disk.LetGo();
    appender.Finish(std::chrono::steady_clock::now());  // the worker has told it, and ended
    QCoreApplication::processEvents();
    EXPECT_EQ(appender.CurrentState().kind, LogAppender::State::Kind::Failing);
}
