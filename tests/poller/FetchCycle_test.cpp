#include "poller/FetchCycle.h"

#include <gtest/gtest.h>
#include <sys/socket.h>

#include <algorithm>
#include <utility>
#include <vector>

#include <QCoreApplication>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include "platform/AnsiText.h"
#include "poller/FetchTexts.h"
#include "poller/PageParser.h"
#include "tests/common/QtWait.h"
#include "tests/common/RussianText.h"
#include "tests/common/ScriptedSite.h"
#include "tests/common/TestFiles.h"

namespace {

using Site = ScriptedSite;

struct Poller {
    double now = 1000;
    std::vector<std::string> parsed;
    QString label1, label2;
    FetchCycle::Shade shade = FetchCycle::Shade::Normal;
    std::vector<std::pair<FetchCycle::Ending, double>> endings;
    FetchCycle cycle;
    explicit Poller(const std::string& host)
        : cycle(
              host, [this] { return now; }, ',') {
        cycle.SetPosesGet([this](const std::string& text) { parsed.push_back(text); });
        QObject::connect(&cycle, &FetchCycle::Label1Caption,
                         [this](const QString& s) { label1 = s; });
        QObject::connect(&cycle, &FetchCycle::Label2Caption,
                         [this](const QString& s) { label2 = s; });
        QObject::connect(&cycle, &FetchCycle::Label1Shade,
                         [this](FetchCycle::Shade s) { shade = s; });
        QObject::connect(&cycle, &FetchCycle::FetchEnded,
                         [this](FetchCycle::Ending e, double s) { endings.emplace_back(e, s); });
    }
};

// Whether any of the cycle's own timers runs: the progress timer does while a fetch is on.
bool TimersRun(const FetchCycle& cycle) {
    const QList<QTimer*> timers = cycle.findChildren<QTimer*>(Qt::FindDirectChildrenOnly);
    return std::any_of(timers.begin(), timers.end(), [](const QTimer* t) { return t->isActive(); });
}

// The bare form's one connection; nullptr when there is not exactly one.
QTcpSocket* Connection(const FetchCycle& cycle) {
    const QList<QTcpSocket*> sockets = cycle.findChildren<QTcpSocket*>();
    return sockets.size() == 1 ? sockets.front() : nullptr;
}

}  // namespace

TEST(FetchCycle, SendsTheRequestAndParsesPastTheCutOff) {
    Site site;
    Poller p(site.Host());
    p.cycle.GetPoses();
    EXPECT_TRUE(p.cycle.Busy());
    EXPECT_EQ(p.shade, FetchCycle::Shade::Fetching);
    const QByteArray expected = QByteArray::fromStdString(RequestText(site.Host()));
    ASSERT_TRUE(site.WaitForRequest(static_cast<int>(expected.size())));
    EXPECT_EQ(site.request, expected);

    site.Send(QByteArray(11000, 'a'));
    site.Send(QByteArray(264, 'b'));
    ASSERT_TRUE(WaitFor([&] { return p.cycle.ReceivedText().size() == 11264; }));
    p.now += 1.5;
    p.cycle.Timer2Tick();
    EXPECT_EQ(p.label2, FromAnsi(ProgressText(1.5, ',')));
    EXPECT_TRUE(p.parsed.empty());  // exactly the cut-off is not enough
    EXPECT_TRUE(p.cycle.Busy());
    EXPECT_TRUE(TimersRun(p.cycle));

    site.Send(QByteArray(1, 'c'));
    ASSERT_TRUE(WaitFor([&] { return !p.parsed.empty(); }));
    EXPECT_EQ(p.parsed[0].size(), 11265u);
    EXPECT_FALSE(p.cycle.Busy());
    EXPECT_FALSE(TimersRun(p.cycle));
    EXPECT_EQ(p.label1, FromAnsi(DurationText(1.5, 11265, ',')));
    EXPECT_EQ(p.label2, QString());
    EXPECT_EQ(p.shade, FetchCycle::Shade::Normal);
    using Ended = std::pair<FetchCycle::Ending, double>;
    EXPECT_EQ(p.endings, (std::vector<Ended>{{FetchCycle::Ending::Parsed, 1.5}}));
}

TEST(FetchCycle, OneBigArrivalIsParsedOnce) {
    Site site;
    Poller p(site.Host());
    p.cycle.GetPoses();
    ASSERT_TRUE(site.WaitForRequest(100));
    site.Send(QByteArray(20000, 'x'));
    ASSERT_TRUE(WaitFor([&] { return !p.parsed.empty(); }));
    QCoreApplication::processEvents();
    EXPECT_EQ(p.parsed.size(), 1u);
    EXPECT_GT(p.parsed[0].size(), 11264u);
    EXPECT_LE(p.parsed[0].size(), 20000u);
}

TEST(FetchCycle, SilentSiteTimesOutAfter45Seconds) {
    Site site;
    Poller p(site.Host());
    p.cycle.GetPoses();
    ASSERT_TRUE(site.WaitForRequest(100));
    site.Send("HTTP/1.1 200 OK\r\n\r\nshort");
    p.now += 45;
    p.cycle.Timer2Tick();
    EXPECT_TRUE(p.cycle.Busy());
    p.now += 0.1;
    p.cycle.Timer2Tick();
    EXPECT_FALSE(p.cycle.Busy());
    EXPECT_EQ(p.label1, QStringLiteral("Time out"));
    EXPECT_EQ(p.shade, FetchCycle::Shade::Normal);
    EXPECT_TRUE(p.parsed.empty());
    ASSERT_EQ(p.endings.size(), 1u);
    EXPECT_EQ(p.endings[0].first, FetchCycle::Ending::TimedOut);
    EXPECT_NEAR(p.endings[0].second, 45.1, 1e-9);

    // The next tick starts a new fetch on a new connection.
    p.cycle.GetPoses();
    EXPECT_TRUE(p.cycle.Busy());
    ASSERT_TRUE(WaitFor([&] { return site.clients.size() == 2; }));
}

TEST(FetchCycle, ShortAnswerClosedInOrderWaitsForTheTimeOut) {
    Site site;
    Poller p(site.Host());
    p.cycle.GetPoses();
    ASSERT_TRUE(site.WaitForRequest(100));
    site.Send("HTTP/1.1 200 OK\r\n\r\nshort");
    site.clients.last()->disconnectFromHost();
    const QTcpSocket* connection = Connection(p.cycle);
    ASSERT_NE(connection, nullptr);
    ASSERT_TRUE(WaitFor([&] { return connection->state() == QAbstractSocket::UnconnectedState; }));
    EXPECT_TRUE(p.cycle.Busy());
    EXPECT_EQ(p.shade, FetchCycle::Shade::Fetching);
    EXPECT_EQ(p.cycle.ReceivedText(), "HTTP/1.1 200 OK\r\n\r\nshort");
    p.now += 45.1;
    p.cycle.Timer2Tick();
    EXPECT_EQ(p.label1, QStringLiteral("Time out"));
    EXPECT_TRUE(p.parsed.empty());
}

TEST(FetchCycle, RefusedConnectionShowsTheErrorOnWhite) {
    quint16 port = 0;
    {
        QTcpServer closed;
        closed.listen(QHostAddress::LocalHost, 0);
        port = closed.serverPort();
    }
    Poller p("127.0.0.1:" + std::to_string(port));
    p.cycle.GetPoses();
    ASSERT_TRUE(WaitFor([&] { return !p.cycle.Busy(); }));
    EXPECT_TRUE(p.label1.startsWith(QStringLiteral("Ошибко!, "))) << p.label1.toStdString();
    EXPECT_GT(p.label1.size(), 9);
    EXPECT_EQ(p.shade, FetchCycle::Shade::Error);
    EXPECT_FALSE(TimersRun(p.cycle));
}

TEST(FetchCycle, ResetAfterSomeDataIsAnErrorAndNothingIsParsed) {
    Site site;
    Poller p(site.Host());
    p.cycle.GetPoses();
    ASSERT_TRUE(site.WaitForRequest(100));
    site.Send(QByteArray(5000, 'y'));
    ASSERT_TRUE(WaitFor([&] { return p.cycle.ReceivedText().size() == 5000; }));
    const linger hard{1, 0};
    ::setsockopt(static_cast<int>(site.clients.last()->socketDescriptor()), SOL_SOCKET, SO_LINGER,
                 &hard, sizeof hard);
    site.clients.last()->abort();
    ASSERT_TRUE(WaitFor([&] { return !p.cycle.Busy(); }));
    EXPECT_TRUE(p.label1.startsWith(QStringLiteral("Ошибко!, ")));
    EXPECT_EQ(p.shade, FetchCycle::Shade::Error);
    EXPECT_TRUE(p.parsed.empty());
    ASSERT_EQ(p.endings.size(), 1u);
    EXPECT_EQ(p.endings[0].first, FetchCycle::Ending::Error);
}

// A plain-HTTP server on the port an https:// setting names: it gets the TLS handshake as its
// request, and whether it answers with an error page or just closes, the fetch ends at once
// with the error, nothing parsed.
TEST(FetchCycle, HttpsToAPlainPortIsAnErrorAtOnce) {
    const struct {
        const char* name;
        QByteArray answer;
    } cases[] = {
        {"answers 400", "HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\n\r\n"},
        {"closes without a word", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Site site;
        Poller p("https://" + site.Host());
        p.cycle.GetPoses();
        ASSERT_TRUE(site.WaitForRequest(5));
        EXPECT_EQ(site.request.at(0), '\x16');  // a TLS handshake record, not the request
        if (!c.answer.isEmpty())
            site.Send(c.answer);
        site.clients.last()->disconnectFromHost();
        ASSERT_TRUE(WaitFor([&] { return !p.cycle.Busy(); }));
        EXPECT_TRUE(p.label1.startsWith(QStringLiteral("Ошибко!, "))) << p.label1.toStdString();
        EXPECT_GT(p.label1.size(), 9);
        EXPECT_EQ(p.shade, FetchCycle::Shade::Error);
        EXPECT_FALSE(TimersRun(p.cycle));
        EXPECT_EQ(p.label2, QString());
        EXPECT_TRUE(p.parsed.empty());
    }
}

TEST(FetchCycle, HandshakeThatStallsTimesOutAfter45Seconds) {
    Site site;
    Poller p("https://" + site.Host());
    p.cycle.GetPoses();
    ASSERT_TRUE(site.WaitForRequest(5));  // the client's hello, never answered
    QCoreApplication::processEvents();
    p.now += 45;
    p.cycle.Timer2Tick();
    EXPECT_TRUE(p.cycle.Busy());
    EXPECT_EQ(p.label2, FromAnsi(ProgressText(45, ',')));
    p.now += 0.1;
    p.cycle.Timer2Tick();
    EXPECT_FALSE(p.cycle.Busy());
    EXPECT_EQ(p.label1, QStringLiteral("Time out"));
    EXPECT_EQ(p.shade, FetchCycle::Shade::Normal);
    EXPECT_TRUE(p.parsed.empty());

    p.cycle.GetPoses();
    EXPECT_TRUE(p.cycle.Busy());
    ASSERT_TRUE(WaitFor([&] { return site.clients.size() == 2; }));
}

TEST(FetchCycle, TicksWhileBusyAreLost) {
    Site site;
    Poller p(site.Host());
    p.cycle.SetIntervalText(QStringLiteral("1"));
    p.cycle.GetPoses();
    ASSERT_TRUE(site.WaitForRequest(100));
    p.cycle.GetPoses();  // what a tick does while a fetch is in flight
    QCoreApplication::processEvents();
    EXPECT_EQ(site.clients.size(), 1);
}

TEST(FetchCycle, IntervalFromTheBox) {
    const struct {
        const char* text;
        int ms;
    } cases[] = {
        {"10", 10000},  {"30", 30000}, {"1", 1000},   {"65", 65000}, {"0", 1000},
        {"100", 65000}, {"", 1000},    {"abc", 1000}, {"-5", 1000},  {"12.5", 12500},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FetchCycle::IntervalMilliseconds(QString::fromLatin1(c.text)), c.ms) << c.text;

    FetchCycle cycle(
        "127.0.0.1", [] { return 0.0; }, ',');
    cycle.SetIntervalText(QStringLiteral("10"));
    cycle.SetIntervalText(QStringLiteral("30"));
    EXPECT_EQ(cycle.Timer1().interval(), 30000);
    EXPECT_TRUE(cycle.Timer1().isActive());
    cycle.Stop();
    EXPECT_FALSE(cycle.Timer1().isActive());
}

TEST(FetchTexts, HostSetting) {
    const struct {
        const char* setting;
        const char* host;
        int port;
        bool ok;
        const char* url = nullptr;        // a URL setting written out whole
        const char* authority = nullptr;  // what the bare request names; the setting when null
    } cases[] = {
        {"contest.example", "contest.example", 80, true},
        {"contest.example:8080", "contest.example", 8080, true},
        {" 127.0.0.1:81 ", "127.0.0.1", 81, true},
        {"[::1]:8080", "::1", 8080, true},
        {"::1", "::1", 80, true},
        {"", "", 80, false},
        {":80", "", 80, false},
        {"https://contest.example", "contest.example", 443, true, "https://contest.example/final"},
        {"https://contest.example:8443", "contest.example", 8443, true,
         "https://contest.example:8443/final"},
        {"HTTPS://contest.example/", "contest.example", 443, true, "https://contest.example/"},
        {" https://127.0.0.1:9443 ", "127.0.0.1", 9443, true, "https://127.0.0.1:9443/final"},
        {"https://[::1]:8443", "::1", 8443, true, "https://[::1]:8443/final"},
        {"http://contest.example", "contest.example", 80, true, "http://contest.example/final"},
        {"Http://contest.example:8080/standings/final.html?round=2#top", "contest.example", 8080,
         true, "http://contest.example:8080/standings/final.html?round=2"},
        {"http://contest.example?round=2", "contest.example", 80, true,
         "http://contest.example/final?round=2"},
    };
    for (const auto& c : cases) {
        const HostSetting h = ParseHostSetting(c.setting);
        EXPECT_EQ(h.ok, c.ok) << c.setting;
        EXPECT_EQ(h.url, c.url != nullptr) << c.setting;
        EXPECT_TRUE(h.refusal.empty()) << c.setting;
        if (c.ok) {
            EXPECT_EQ(h.host, c.host) << c.setting;
            EXPECT_EQ(h.port, c.port) << c.setting;
            if (c.url)
                EXPECT_EQ(UrlText(h), c.url) << c.setting;
            else
                EXPECT_EQ(h.authority, c.setting) << c.setting;
        }
    }
}

TEST(FetchTexts, AUrlsUserInformationIsNeverShown) {
    const struct {
        const char* setting;
        const char* shown;
    } cases[] = {
        {"https://user:secret@contest.example/final", "https://***@contest.example/final"},
        {"http://TOKEN@contest.example:8080", "http://***@contest.example:8080"},
        {"https://@contest.example", "https://***@contest.example"},
        {"https://a:b@c@contest.example/x", "https://***@contest.example/x"},
        // An "@" past the host is a path's or a query's, not user information.
        {"https://contest.example/final?mail=a@b", "https://contest.example/final?mail=a@b"},
        {"contest.example:8080", "contest.example:8080"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ShownSetting(c.setting), c.shown) << c.setting;
}

TEST(FetchTexts, AUrlThatCannotBeAskedIsRefusedWithTheReason) {
    const struct {
        const char* setting;
        const char* reason;
    } cases[] = {
        {"ftp://contest.example", "схема \"ftp\" не http и не https"},
        {"https:/contest.example", "адрес URL начинается с http:// или https://"},
        {"ftp:/contest.example", "адрес URL начинается с"},
        {"http://user:secret@contest.example/final", "данные пользователя (user:password@)"},
        {"https://@contest.example", "данные пользователя"},
        {"https://", "в нём нет узла"},
        {"https://:443", "в нём нет узла"},
        {"https://host:0", "порт не число от 1 до 65535"},
        {"http://host:99999", "порт не число от 1 до 65535"},
        {"http://host:", "порт пуст"},
        {"http://::1/final", "нужны скобки"},
        {"http://[::1/final", "нет закрывающей ']'"},
        {"http://contest example/final", "знак, которого URL там не допускает"},
        {"http://contest.example/a b", "в пути пробел"},
    };
    for (const auto& c : cases) {
        const HostSetting h = ParseHostSetting(c.setting);
        EXPECT_FALSE(h.ok) << c.setting;
        EXPECT_TRUE(h.url) << c.setting;
        EXPECT_NE(h.refusal.find(c.reason), std::string::npos) << c.setting << ": " << h.refusal;
        EXPECT_TRUE(IsRussian(RefusalText(c.setting, h)));
        const bool secret = std::string_view(c.setting).find('@') != std::string_view::npos;
        EXPECT_EQ(RefusalText(c.setting, h), std::string("хост \"") +
                                                 (secret ? ShownSetting(c.setting) : c.setting) +
                                                 "\" не опрашивается: " + h.refusal);
        if (secret) {
            EXPECT_EQ(RefusalText(c.setting, h).find("secret"), std::string::npos);
        }

        // Never asked: no fetch starts, however often the timer would.
        FetchCycle cycle(
            c.setting, [] { return 0.0; }, ',');
        EXPECT_EQ(cycle.Refusal().toStdString(), RefusalText(c.setting, h));
        cycle.GetPoses();
        EXPECT_FALSE(cycle.Busy());
    }
    // What only a URL parser sees: an escape that is none.
    FetchCycle badEscape(
        "http://contest.example/%zz", [] { return 0.0; }, ',');
    EXPECT_EQ(badEscape.Refusal().toStdString().rfind(
                  "хост \"http://contest.example/%zz\" не опрашивается: ", 0),
              0u)
        << badEscape.Refusal().toStdString();
    EXPECT_GT(badEscape.Refusal().size(), 60);
    // A bare setting that names no host fails at the fetch as it always did.
    for (const char* bare : {"", ":80", "::1", "[::1]:80"}) {
        EXPECT_TRUE(ParseHostSetting(bare).refusal.empty()) << bare;
        FetchCycle cycle(
            bare, [] { return 0.0; }, ',');
        EXPECT_TRUE(cycle.Refusal().isEmpty()) << bare;
    }
    // One whose port or user information cannot be asked is refused when it is read.
    for (const char* bare : {"127.0.0.1:0", "host:65536", "host:8o", "host:", "u:secret@host"}) {
        const HostSetting h = ParseHostSetting(bare);
        ASSERT_FALSE(h.refusal.empty()) << bare;
        FetchCycle cycle(
            bare, [] { return 0.0; }, ',');
        EXPECT_EQ(cycle.Refusal().toStdString(), RefusalText(bare, h));
        EXPECT_EQ(cycle.Refusal().toStdString().find("secret"), std::string::npos);
        cycle.GetPoses();
        EXPECT_FALSE(cycle.Busy()) << bare;
    }
}

TEST(FetchTexts, TheBareRequestNamesTheSettingAsItStands) {
    for (const char* bare : {"contest.example", "127.0.0.1:8080", " 127.0.0.1:81 ", "host:"})
        EXPECT_EQ(RequestText(ParseHostSetting(bare)), RequestText(bare)) << bare;
    const std::string request = RequestText("contest.example:8443");
    EXPECT_NE(request.find("\r\nReferer: http://contest.example:8443/final\r\n"),
              std::string::npos);
    EXPECT_NE(request.find("\r\nHost: contest.example:8443\r\n"), std::string::npos);
    EXPECT_EQ(HttpStatusText(404, "Not Found"), "HTTP 404: страница не найдена");
    EXPECT_EQ(HttpStatusText(502, ""), "HTTP 502: ошибка шлюза");
    EXPECT_EQ(HttpStatusText(599, "Network Read Timeout"), "HTTP 599 \"Network Read Timeout\"");
    EXPECT_EQ(HttpStatusText(299, ""), "HTTP 299");
    for (int status = 300; status < 600; ++status)
        EXPECT_TRUE(IsRussian(HttpStatusText(status, "Some Words Of The Server")));
    EXPECT_EQ(HttpStatusText(599, ""), "HTTP 599");
}
