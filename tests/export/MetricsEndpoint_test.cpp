// A poller's metrics as the endpoint serves them: fetches against a site the test steers,
// counted by how they ended; then the endpoint's answers to clients good and bad, on real
// sockets, with short limits in place of the 10 s.
#include "export/MetricsEndpoint.h"

#include <gtest/gtest.h>
#include <sys/socket.h>

#include <deque>
#include <filesystem>
#include <memory>
#include <vector>

#include <QTcpServer>
#include <QTcpSocket>

#include "alerts/AlertCenter.h"
#include "export/StoredMetrics.h"
#include "poller/HeadlessPoller.h"
#include "poller/PollerSettings.h"
#include "tests/common/QtWait.h"
#include "tests/common/RussianText.h"
#include "tests/common/TestFiles.h"
#include "tests/doubles/FixedEnvironment.h"
#include "tests/doubles/ManualMonotonicClock.h"
#include "tests/doubles/MemorySettingsStore.h"
#include "tests/doubles/WholeHourGmt.h"
#include "tools/contest_site/SitePages.h"

namespace {

// Page and NoMarkers both go out with status 200 and differ only in the body. Reset breaks the
// connection once the request arrives, and Nothing leaves it open and silent, so such a fetch ends
// only when the poller gives up.
enum class Answer { Page, NoMarkers, Reset, Nothing };

// A site on loopback that answers each connection as the test has queued.
class SteeredSite {
  public:
    // Listening without a port lets the system choose a free one, so Host() has its real number
    // only after this constructor. Each connection gets its answer when it is accepted, in the
    // order the test queued them, whatever the client then sends.
    SteeredSite() {
        EXPECT_TRUE(server_.listen(QHostAddress::LocalHost));
        QObject::connect(&server_, &QTcpServer::newConnection, [this] {
            while (QTcpSocket* s = server_.nextPendingConnection()) {
                // With nothing queued the site serves the ordinary standings page, so a fetch the
                // test did not plan still succeeds.
                const Answer a = answers_.empty() ? Answer::Page : answers_.front();
                if (!answers_.empty())
                    answers_.pop_front();
                held_.push_back(s);
                // The answer is captured by value because the queue has moved on by the time the
                // request arrives. Passing the socket as context drops the handler together with
                // the socket.
                QObject::connect(s, &QTcpSocket::readyRead, s, [s, a] {
                    if (a == Answer::Reset) {
                        // A zero linger makes the close a reset.
                        const linger l{1, 0};
                        ::setsockopt(static_cast<int>(s->socketDescriptor()), SOL_SOCKET, SO_LINGER,
                                     &l, sizeof l);
                        // The linger option has to be set before this call, since afterwards the
                        // descriptor is gone.
                        s->abort();
                        return;
                    }
                    if (a == Answer::Nothing)
                        return;
                    s->readAll();
                    const std::string body =
                        a == Answer::Page ? StandingsPage(StartingStandings()) : NoMarkersPage();
                    const std::string http = HttpAnswer(200, "OK", "text/html", body);
                    s->write(http.data(), static_cast<qint64>(http.size()));
                });
            }
        });
    }
    std::string Host() const { return "127.0.0.1:" + std::to_string(server_.serverPort()); }
    void Queue(Answer a) { answers_.push_back(a); }

  private:
    QTcpServer server_;
    std::deque<Answer> answers_;
    std::vector<QTcpSocket*> held_;
};

// The order of the members matters, as each is built from those above it: the time from the clock,
// the registry from the store and environment, the poller from the address of a site that already
// listens, and the endpoint from the poller's parts. They are destroyed in reverse, so the
// endpoint goes before the poller it reads.
struct PollerUnderTest {
    TempDir dir;
    // With the zero offset below, this moment is 1798141947 in Unix seconds, the stamp the first
    // test looks for.
    FixedClock clock{2026, 12, 24, 19, 52, 27};
    const WholeHourGmt gmt{0, clock};
    // The clock stands still except when Fetch advances it, so the measured durations are exact
    // and do not depend on the speed of the machine.
    ManualMonotonicClock seconds{100};
    MemorySettingsStore store;
    FixedEnvironment environment;
    Registry registry{store, environment, ','};
    SteeredSite site;
    HeadlessPoller poller{{gmt, seconds, registry, ',', site.Host(), dir.path(), {}}};
    MetricsEndpoint endpoint;

    explicit PollerUnderTest(HttpLimits limits = {})
        : endpoint({poller.Cycle(), poller.Sampling(), poller.Sampling().MainAppender(),
                    poller.DeltaAppender()},
                   limits) {}

    // Runs one whole fetch that ends as the given answer makes it and seems to last the given
    // seconds. The site lives in this thread, so its answer can come only once WaitFor runs
    // events. That is why the clock may be advanced after GetPoses and still be ahead of the
    // answer.
    void Fetch(Answer a, double takes) {
        site.Queue(a);
        poller.GetPoses();
        // No answer will ever come here, so the clock is moved first and the timer's tick is then
        // called by hand to let the poller give up. Without the tick the wait below would run out.
        if (a == Answer::Nothing) {
            seconds.Advance(takes);
            poller.Cycle().Timer2Tick();
        } else {
            // The answer comes at once; the clock says how long it took.
            seconds.Advance(takes);
        }
        ASSERT_TRUE(WaitFor([&] { return !poller.Cycle().Busy(); }));
    }
    std::string Text() { return endpoint.Metrics().Text(MetricsFlavor::Prometheus); }
};

// Looks for a whole line by asking for a line break on both sides, so a count of 1 is not found in
// a line that ends in 10. The very first line of a text therefore never matches.
bool Holds(const std::string& text, const std::string& line) {
    return text.find("\n" + line + "\n") != std::string::npos;
}

// One blocking exchange; the answer as far as the server sent it before closing or the bound.
std::string Exchange(quint16 port, const std::string& request, bool* closed = nullptr) {
    // The waits on this socket do not run the thread's event loop, so the endpoint has to answer
    // without its help.
    QTcpSocket s;
    s.connectToHost(QHostAddress::LocalHost, port);
    if (!s.waitForConnected(5000))
        return "no connection";
    s.write(request.data(), static_cast<qint64>(request.size()));
    s.waitForBytesWritten(5000);
    QByteArray got;
    // The two seconds start again with each piece received, so they bound the silence and not the
    // whole exchange.
    while (s.state() == QAbstractSocket::ConnectedState && s.waitForReadyRead(2000))
        got += s.readAll();
    // Bytes that came together with the close are still in the buffer after the loop ends.
    got += s.readAll();
    // Tells a server that closed the connection from a wait that merely ran out; the text received
    // may be the same in both cases.
    if (closed)
        *closed = s.state() != QAbstractSocket::ConnectedState;
    return got.toStdString();
}

}  // namespace

TEST(MetricsEndpoint, CountsEachFetchByHowItEndedWithItsDuration) {
    PollerUnderTest t;
    // Before the first reading the series must be missing altogether, since a zero would look like
    // a real standing.
    EXPECT_EQ(t.Text().find("\nkordaxi_percent{"), std::string::npos);
    t.Fetch(Answer::NoMarkers, 0.002);
    EXPECT_EQ(t.Text().find("\nkordaxi_percent{"), std::string::npos);  // no valid reading yet
    t.Fetch(Answer::Page, 0.0005);
    t.Fetch(Answer::Reset, 0.3);
    // Just over the highest finite bucket of 45 s, so this fetch shows up in +Inf alone.
    t.Fetch(Answer::Nothing, 45.1);

    const std::string text = t.Text();
    // Buckets are cumulative. The fetch of 0.0005 s is in le=0.001, the one of 0.002 s makes two
    // in le=0.0025, and the one of 0.3 s is not yet in le=0.25 but makes three in le=0.5. The
    // percentages come from the second fetch and must outlive the two failures after it.
    for (const char* line : {
             "kordaxi_fetches_total{result=\"reading\"} 1",
             "kordaxi_fetches_total{result=\"no_reading\"} 1",
             "kordaxi_fetches_total{result=\"error\"} 1",
             "kordaxi_fetches_total{result=\"timeout\"} 1",
             "kordaxi_fetch_duration_seconds_bucket{le=\"0.001\"} 1",
             "kordaxi_fetch_duration_seconds_bucket{le=\"0.0025\"} 2",
             "kordaxi_fetch_duration_seconds_bucket{le=\"0.25\"} 2",
             "kordaxi_fetch_duration_seconds_bucket{le=\"0.5\"} 3",
             "kordaxi_fetch_duration_seconds_bucket{le=\"45.0\"} 3",
             "kordaxi_fetch_duration_seconds_bucket{le=\"+Inf\"} 4",
             "kordaxi_fetch_duration_seconds_count 4",
             // The page's standings, stamped by the GMT clock.
             "kordaxi_percent{contestant=\"Kordaxi Volimir\"} 40.7",
             "kordaxi_percent{contestant=\"Porvakin Demsar\"} 2.1",
             "kordaxi_last_reading_timestamp_seconds 1798141947",
             "kordaxi_log_waiting_lines{log=\"main\"} 0",
             "kordaxi_log_lost_lines_total{log=\"delta\"} 0",
         })
        EXPECT_TRUE(Holds(text, line)) << line << "\n" << text;
}

TEST(MetricsEndpoint, MetricsFileIsReplacedAfterEachFetchAndTroubleToldOnce) {
    PollerUnderTest t;
    std::vector<std::string> said;
    // The folder does not exist yet, so the first two writes must fail.
    const std::string file = t.dir.file("sub/kordaxi.prom");
    t.endpoint.WriteFileAfterEachFetch(file, [&](const std::string& l) { said.push_back(l); });
    t.Fetch(Answer::Page, 0.001);
    t.Fetch(Answer::Page, 0.001);
    ASSERT_EQ(said.size(), 1u);  // the folder is missing: told once
    EXPECT_NE(said[0].find("файл метрик не пишется: не удалось создать файл рядом с " + file),
              std::string::npos)
        << said[0];
    std::filesystem::create_directory(t.dir.file("sub"));
    t.Fetch(Answer::NoMarkers, 0.001);
    // The first write that succeeds after the trouble adds one message of its own.
    ASSERT_EQ(said.size(), 2u);
    // Equality shows that the fetch is counted before the file is written; otherwise the file
    // would be one fetch behind the endpoint's text.
    EXPECT_EQ(ReadWholeFile(file), t.Text());
    EXPECT_TRUE(Holds(ReadWholeFile(file), "kordaxi_fetches_total{result=\"no_reading\"} 1"));
}

TEST(MetricsEndpoint, AnswersGoodClientsAndClosesOnBadOnes) {
    HttpLimits limits;
    // Far below the two seconds Exchange is ready to wait, so when it reports a closed connection
    // it was the server that closed it.
    limits.idle = std::chrono::milliseconds(300);
    PollerUnderTest t(limits);
    t.Fetch(Answer::Page, 0.001);
    QString error;
    // Port 0 asks the system for a free port; the real one is read back from the server.
    ASSERT_TRUE(t.endpoint.Serve({"127.0.0.1", 0}, error)) << error.toStdString();
    const quint16 port = t.endpoint.Server()->Port();
    // No fetch follows in this test, so this text stays valid for the comparison at the end.
    const std::string text = t.Text();

    bool closed = false;
    std::string got = Exchange(port,
                               "GET /metrics HTTP/1.1\r\nHost: x\r\nAccept: "
                               "application/openmetrics-text; version=1.0.0\r\n\r\n",
                               &closed);
    EXPECT_TRUE(got.starts_with("HTTP/1.1 200 OK\r\n")) << got;
    // The Accept header has to switch the answer to the OpenMetrics flavor; t.Text() gives the
    // Prometheus one.
    EXPECT_TRUE(got.ends_with(t.endpoint.Metrics().Text(MetricsFlavor::OpenMetrics)));
    EXPECT_TRUE(closed);  // kept open until the idle limit, then closed

    struct Case {
        std::string request;
        const char* status;
    };
    // The last two requests never reach the blank line that ends the headers. One is too long in a
    // header and the other in its first line, and both must be refused without waiting for their
    // end.
    const Case cases[] = {
        {"POST /metrics HTTP/1.1\r\nContent-Length: 2\r\n\r\n{}", "HTTP/1.1 405 "},
        {"GET /admin HTTP/1.1\r\n\r\n", "HTTP/1.1 404 "},
        {"GET /metrics HTTP/1.1\r\nX-Filler: " + std::string(9000, 'x'), "HTTP/1.1 431 "},
        {"GET /" + std::string(9000, 'x'), "HTTP/1.1 431 "},
    };
    for (const Case& c : cases) {
        got = Exchange(port, c.request, &closed);
        EXPECT_TRUE(got.starts_with(c.status)) << got.substr(0, 80);
        EXPECT_TRUE(closed);
    }

    // A client that sends a byte at a time, each well within the limit, is closed when its
    // request has not come whole within it.
    QTcpSocket slow;
    slow.connectToHost(QHostAddress::LocalHost, port);
    ASSERT_TRUE(slow.waitForConnected(5000));
    const std::string request = "GET /metrics HTTP/1.1\r\nHost: slow\r\n\r\n";
    std::size_t sent = 0;
    // The request has 37 bytes, so at 40 ms or more for each it would need about 1.5 s. The limit
    // of 300 ms counted from the start cuts it off after some eight bytes, while a limit restarted
    // by each byte would let it through.
    for (; sent < request.size() && slow.state() == QAbstractSocket::ConnectedState; ++sent) {
        slow.write(&request[sent], 1);
        slow.waitForBytesWritten(1000);
        // Serves as the pause between bytes and also lets the socket notice that the server has
        // closed it.
        slow.waitForDisconnected(40);
    }
    EXPECT_LT(sent, request.size());
    EXPECT_EQ(slow.state(), QAbstractSocket::UnconnectedState);
    // The late client is closed without an answer, not even an error status.
    EXPECT_EQ(slow.readAll().size(), 0);

    // HEAD, then GET on the same connection.
    got = Exchange(port, "HEAD /metrics HTTP/1.1\r\n\r\nGET /metrics HTTP/1.1\r\n\r\n");
    // The HEAD answer carries the length of the body a GET would get, but no body. Both requests
    // were sent in one piece, so this also checks that the second is kept and answered in order.
    const std::string head =
        "HTTP/1.1 200 OK\r\nContent-Type: text/plain; version=0.0.4; "
        "charset=utf-8\r\nContent-Length: " +
        std::to_string(text.size()) + "\r\n\r\n";
    EXPECT_EQ(got, head + head + text);
}

TEST(MetricsEndpoint, ServesAHundredClientsAtOnceSixteenAtATime) {
    PollerUnderTest t;
    t.Fetch(Answer::Page, 0.001);
    QString error;
    ASSERT_TRUE(t.endpoint.Serve({"127.0.0.1", 0}, error)) << error.toStdString();
    const quint16 port = t.endpoint.Server()->Port();
    std::vector<std::unique_ptr<QTcpSocket>> clients;
    for (int i = 0; i < 100; ++i) {
        clients.push_back(std::make_unique<QTcpSocket>());
        clients.back()->connectToHost(QHostAddress::LocalHost, port);
    }
    // The system completes these connections in the listen queue, so all hundred can succeed
    // before the server has taken them.
    for (auto& c : clients)
        ASSERT_TRUE(c->waitForConnected(5000));
    // Sixteen are taken; the rest wait in the listen queue.
    EXPECT_TRUE(WaitFor([&] { return t.endpoint.Server()->PeakConnections() == 16; }));
    // Asking for a close makes each served client give up its place at once, which lets the next
    // one in from the queue.
    const std::string request = "GET /metrics HTTP/1.1\r\nConnection: close\r\n\r\n";
    for (auto& c : clients)
        c->write(request.data(), static_cast<qint64>(request.size()));
    const std::string text = t.Text();
    for (auto& c : clients) {
        QByteArray got;
        while (c->state() == QAbstractSocket::ConnectedState && c->waitForReadyRead(5000))
            got += c->readAll();
        got += c->readAll();
        EXPECT_TRUE(got.startsWith("HTTP/1.1 200 OK\r\n"));
        EXPECT_TRUE(got.endsWith(QByteArray::fromStdString(text)));
    }
    // Checked again after all hundred were served, to show that the peak did not rise as places
    // changed hands.
    EXPECT_EQ(t.endpoint.Server()->PeakConnections(), 16);
}

TEST(MetricsEndpoint, CountsTheAlertsOfEachRuleThatIsOn) {
    PollerUnderTest t;
    // Only broken and gap are set here; the log rule is expected in the output without being set,
    // and lead must be missing from it.
    AlertSettings settings;
    settings.desktop = false;
    settings.rules.broken = 2;
    settings.rules.gap = 5.0;
    AlertCenter center(settings, t.gmt, ',');
    t.endpoint.CountAlerts(center, settings.rules);
    center.FetchFailed("no answer");
    center.FetchFailed("no answer");  // the second in a row: the watch is broken
    // Two failures make one alert, so broken stands at 1. Gap is on but has not fired and still
    // must appear, as a zero.
    const std::string text = t.Text();
    for (const char* line :
         {"kordaxi_alerts_total{rule=\"broken\"} 1", "kordaxi_alerts_total{rule=\"gap\"} 0",
          "kordaxi_alerts_total{rule=\"log\"} 0"})
        EXPECT_TRUE(Holds(text, line)) << line << "\n" << text;
    EXPECT_EQ(text.find("rule=\"lead\""), std::string::npos);
}

TEST(MetricsEndpoint, AlertsOfACenterMadeAnewKeepTheirCounts) {
    // The window makes its alert center anew whenever the dialog stores new settings.
    PollerUnderTest t;
    AlertRuleSettings first;
    first.broken = 2;
    t.endpoint.AlertRulesInForce(first);
    t.endpoint.AlertFired(QStringLiteral("broken"));
    // These settings do not set broken, yet the alert counted under the first ones must still be
    // there at the end.
    AlertRuleSettings second;
    second.lead = true;
    t.endpoint.AlertRulesInForce(second);
    t.endpoint.AlertFired(QStringLiteral("lead"));
    t.endpoint.AlertFired(QStringLiteral("lead"));
    const std::string text = t.Text();
    for (const char* line :
         {"kordaxi_alerts_total{rule=\"broken\"} 1", "kordaxi_alerts_total{rule=\"lead\"} 2",
          "kordaxi_alerts_total{rule=\"log\"} 0"})
        EXPECT_TRUE(Holds(text, line)) << line << "\n" << text;
    EXPECT_EQ(text.find("rule=\"gap\""), std::string::npos);
}

TEST(MetricsEndpoint, TheWindowsSettingServesOrTellsWhyNot) {
    PollerUnderTest t;
    t.Fetch(Answer::Page, 0.001);
    QTcpServer taken, freed;
    // Both servers listen at the same time, so their ports are sure to differ. One stays taken for
    // the last case, and the other is closed to leave a port that was free a moment ago.
    ASSERT_TRUE(taken.listen(QHostAddress::LocalHost));
    ASSERT_TRUE(freed.listen(QHostAddress::LocalHost));
    const std::string freePort = std::to_string(freed.serverPort());
    freed.close();
    const auto parts = [&]() -> MetricsEndpoint::Parts {
        return {t.poller.Cycle(), t.poller.Sampling(), t.poller.Sampling().MainAppender(),
                t.poller.DeltaAppender()};
    };
    // An empty told means that no message may come; otherwise it is a piece of the single message
    // expected.
    struct Case {
        std::string setting;
        bool serves;
        const char* told;
    };
    const Case cases[] = {
        {"", false, ""},
        {freePort, true, ""},
        {"nine", false, "«nine» — не адрес"},
        {std::to_string(taken.serverPort()), false,
         "занят или недоступен.\n\nАдрес уже используется\n\nОпрос продолжается."},
    };
    for (const Case& c : cases) {
        // The first case leaves the value out of the registry altogether. The registry is shared
        // by the cases, so each later one overwrites the setting before it.
        if (!c.setting.empty())
            t.registry.SetValue(HKEY_CURRENT_USER, kPollerSettingsKey, kMetricsValueName, REG_SZ,
                                RegVariant(), RegVariant(c.setting));
        QStringList told;
        const std::unique_ptr<MetricsEndpoint> endpoint = ServeStoredMetrics(
            t.registry, ',', parts(), [&](const QString& text) { told << text; });
        // A null result stands for not serving, whether nothing was asked for or the address could
        // not be used.
        EXPECT_EQ(endpoint != nullptr, c.serves) << c.setting;
        EXPECT_EQ(told.size(), *c.told ? 1 : 0) << c.setting;
        if (*c.told && !told.empty()) {
            EXPECT_TRUE(told[0].contains(QString::fromUtf8(c.told))) << told[0].toStdString();
            EXPECT_TRUE(IsRussianLines(told[0].toStdString()));
        }
        // This endpoint was made after the fetch at the top of the test, so a new fetch is run
        // before its standings are looked for.
        if (endpoint) {
            // Loopback, fed by the poller from then on.
            t.Fetch(Answer::Page, 0.001);
            QTcpSocket s;
            s.connectToHost(QHostAddress::LocalHost, endpoint->Server()->Port());
            ASSERT_TRUE(s.waitForConnected(5000));
            s.write("GET /metrics HTTP/1.1\r\nConnection: close\r\n\r\n");
            QByteArray got;
            while (s.state() == QAbstractSocket::ConnectedState && s.waitForReadyRead(2000))
                got += s.readAll();
            EXPECT_TRUE(got.contains("\nkordaxi_percent{contestant=\"Kordaxi Volimir\"} 40.7\n"));
        }
    }
    // Gone with its endpoint: the port is free again.
    QTcpServer again;
    // The endpoint of the second case was destroyed at the end of its round of the loop, and its
    // port must have gone with it.
    EXPECT_TRUE(again.listen(QHostAddress::LocalHost, static_cast<quint16>(std::stoi(freePort))));
}

TEST(MetricsEndpoint, AnAddressInUseIsRefused) {
    PollerUnderTest t;
    QTcpServer taken;
    ASSERT_TRUE(taken.listen(QHostAddress::LocalHost));
    QString error;
    EXPECT_FALSE(t.endpoint.Serve({"127.0.0.1", taken.serverPort()}, error));
    EXPECT_EQ(error, QStringLiteral("адрес уже используется"));
    // A failed Serve must leave no server behind.
    EXPECT_EQ(t.endpoint.Server(), nullptr);
    // Cleared so that the next check cannot pass on a message left from the first refusal.
    error.clear();
    // Host names are not looked up, not even this one; the message complains of the name and not
    // of the port.
    EXPECT_FALSE(t.endpoint.Serve({"localhost", 9}, error));
    EXPECT_EQ(error, QStringLiteral("localhost не IP-адрес"));
}
