#include "poller/HeadlessPoller.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include <QTcpServer>
#include <QTcpSocket>

#include "tests/common/QtWait.h"
#include "tests/common/TestFiles.h"
#include "tests/doubles/FixedEnvironment.h"
#include "tests/doubles/ManualMonotonicClock.h"
#include "tests/doubles/MemorySettingsStore.h"
#include "tests/doubles/WholeHourGmt.h"

TEST(HeadlessPoller, ATimeOutAndASocketErrorAreOneStampedLineEach) {
    TempDir dir;
    FixedClock clock{2007, 9, 27, 22, 30, 0};
    const WholeHourGmt gmt{-3, clock};
    ManualMonotonicClock seconds(100);
    MemorySettingsStore store;
    FixedEnvironment environment;
    Registry registry(store, environment, ',');
    // A site that takes the connection and never answers.
    QTcpServer server;
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost));
    std::vector<QTcpSocket*> clients;
    QObject::connect(&server, &QTcpServer::newConnection,
                     [&] { clients.push_back(server.nextPendingConnection()); });
    const std::string host = "127.0.0.1:" + std::to_string(server.serverPort());
    std::vector<std::string> said;
    HeadlessPoller poller({gmt, seconds, registry, ',', host, dir.path(),
                           [&](const std::string& l) { said.push_back(l); }});

    poller.GetPoses();
    ASSERT_TRUE(WaitFor([&] { return !clients.empty(); }));
    seconds.Advance(45);
    poller.Cycle().Timer2Tick();
    EXPECT_TRUE(said.empty());  // not yet over the time-out
    seconds.Advance(0.1);
    poller.Cycle().Timer2Tick();
    ASSERT_EQ(said.size(), 1u);
    EXPECT_EQ(said[0], "27.09.2007 19:30:00 GMT: Time out");

    server.close();
    poller.GetPoses();
    ASSERT_TRUE(WaitFor([&] { return !poller.Cycle().Busy(); }));
    ASSERT_EQ(said.size(), 2u);
    EXPECT_EQ(said[1].rfind("27.09.2007 19:30:00 GMT: Ошибко!, ", 0), 0u) << said[1];
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));  // nothing read, nothing logged
}

TEST(HeadlessPoller, ARedirectToANewPlaceIsOneStampedLine) {
    TempDir dir;
    FixedClock clock{2007, 9, 27, 22, 30, 0};
    const WholeHourGmt gmt{-3, clock};
    ManualMonotonicClock seconds(100);
    MemorySettingsStore store;
    FixedEnvironment environment;
    Registry registry(store, environment, ',');
    // "/final" has moved to "/page" for good.
    QTcpServer server;
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost));
    QObject::connect(&server, &QTcpServer::newConnection, [&] {
        QTcpSocket* c = server.nextPendingConnection();
        QObject::connect(c, &QTcpSocket::readyRead, c, [c] {
            const QByteArray head = c->readAll();
            if (head.startsWith("GET /final "))
                c->write(
                    "HTTP/1.1 301 Moved Permanently\r\nLocation: /page\r\n"
                    "Content-Length: 0\r\n\r\n");
            else
                c->write("HTTP/1.1 200 OK\r\nContent-Length: 12000\r\n\r\n" +
                         QByteArray(12000, 'x'));
        });
    });
    const std::string url = "http://127.0.0.1:" + std::to_string(server.serverPort());
    std::vector<std::string> said;
    HeadlessPoller poller({gmt, seconds, registry, ',', url, dir.path(),
                           [&](const std::string& l) { said.push_back(l); }});
    EXPECT_EQ(poller.Cycle().FinalUrl().toStdString(), url + "/final");
    for (int round = 0; round < 2; ++round) {
        poller.GetPoses();
        ASSERT_TRUE(WaitFor([&] { return !poller.Cycle().Busy(); }));
        EXPECT_GT(poller.Cycle().ReceivedText().size(), 11264u);
    }
    EXPECT_EQ(said, std::vector<std::string>{"27.09.2007 19:30:00 GMT: страница теперь берётся с " +
                                             url + "/page"});
}
