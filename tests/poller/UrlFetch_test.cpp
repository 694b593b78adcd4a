// The main window asking for a URL, against the stand-in site playing what real servers do
// (strict header names, chunked and compressed bodies, redirects, error statuses), through a
// proxy of the test's own, and against endless and exploding bodies.

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <sstream>
#include <string>
#include <vector>

#include <zlib.h>

#include <QColor>
#include <QCoreApplication>
#include <QNetworkReply>
#include <QSslError>
#include <QTcpServer>
#include <QTcpSocket>

#include "logs/FileFunc.h"
#include "logs/LogLine.h"
#include "platform/AnsiText.h"
#include "platform/EnvironmentProxy.h"
#include "platform/ErrorReason.h"
#include "poller/FetchTexts.h"
#include "poller/PageParser.h"
#include "tests/common/FetchPoller.h"
#include "tests/common/PollerFixture.h"
#include "tests/common/QtWait.h"
#include "tests/common/RussianText.h"
#include "tests/common/SiteProcess.h"
#include "tests/common/TestCertificates.h"
#include "tests/common/TestFiles.h"
#include "tools/contest_site/SitePages.h"
#include "tools/contest_site/Standings.h"

namespace {

using Poller = FetchPoller;

std::string Url(const SiteProcess& site, const std::string& path = "") {
    return "http://" + site.host() + path;
}

// The page the site serves first with any seed: the starting standings.
const std::string& FirstPage() {
    static const std::string page = StandingsPage(StartingStandings());
    return page;
}

enum class Form { Bare, Url };
enum class Expect { Reading, Error, TimeOut };

struct SwitchCase {
    const char* name;
    std::vector<std::string> args;
    Form form;
    Expect expect;
    const char* caption = nullptr;    // an error's caption after "Ошибко!, "
    const char* siteSays = nullptr;   // what the site's log shows for the request
    const char* siteNever = nullptr;  // and what it does not
};

TEST(UrlFetch, TheSiteSwitchesAsTheURLFormAndTheBareFormMeetThem) {
    const SwitchCase cases[] = {
        {"strict, bare",
         {"--strict"},
         Form::Bare,
         Expect::TimeOut,
         nullptr,
         "header name with white space \"Accept -Language: ru\""},
        {"strict, URL", {"--strict"}, Form::Url, Expect::Reading, nullptr, "standings "},
        {"gzip, URL", {"--gzip"}, Form::Url, Expect::Reading, nullptr, "; gzip when asked; gzip"},
        // The bare request's "Accept -Encoding" is no Accept-Encoding: nothing is compressed.
        {"gzip, bare",
         {"--gzip"},
         Form::Bare,
         Expect::Reading,
         nullptr,
         "): standings ",
         "; gzip when asked; gzip"},
        {"gzip in chunks of 100", {"--gzip", "--chunked", "100"}, Form::Url, Expect::Reading},
        {"404", {"--status", "404"}, Form::Url, Expect::Error, "HTTP 404: страница не найдена"},
        {"500",
         {"--status", "500"},
         Form::Url,
         Expect::Error,
         "HTTP 500: внутренняя ошибка сервера"},
        {"a loop of redirects",
         {"--redirect-all", "/final"},
         Form::Url,
         Expect::Error,
         "слишком много перенаправлений"},
        {"a short page, URL", {"--page-bytes", "8000"}, Form::Url, Expect::Reading},
        {"a short page, bare", {"--page-bytes", "8000"}, Form::Bare, Expect::TimeOut},
    };
    for (const SwitchCase& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir siteDir;
        std::vector<std::string> args = {"--seed", "7"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        SiteProcess site(CONTEST_SITE_BINARY, siteDir.file("site.log"), args);
        ASSERT_NE(site.port(), 0);
        Poller poller(c.form == Form::Url ? Url(site) : site.host());
        poller.form->GetPoses();
        ASSERT_TRUE(poller.cycle().Busy());
        if (c.expect == Expect::TimeOut) {
            ASSERT_TRUE(WaitFor(
                [&] {
                    return Lines(site.Log(), " GET /final ").size() +
                               Lines(site.Log(), " header name ").size() >
                           0;
                },
                kEventLimitMs));
            ASSERT_TRUE(
                WaitFor([&] { return !poller.cycle().ReceivedText().empty(); }, kEventLimitMs));
            QCoreApplication::processEvents();
            EXPECT_TRUE(poller.cycle().Busy());  // the site closed in order: nothing ends it
            poller.TimeOut();
            EXPECT_EQ(poller.Caption(), QStringLiteral("Time out"));
            EXPECT_EQ(poller.Readings(), 0u);
        } else {
            ASSERT_TRUE(WaitFor([&] { return !poller.cycle().Busy(); }, kEventLimitMs));
            if (c.expect == Expect::Error) {
                EXPECT_EQ(poller.Caption(),
                          QStringLiteral("Ошибко!, ") + QString::fromUtf8(c.caption));
                EXPECT_TRUE(IsRussian(poller.Caption().toStdString()));
                EXPECT_EQ(poller.Shade(), QColor(Qt::white));
                EXPECT_EQ(poller.Readings(), 0u);
            } else {
                EXPECT_EQ(poller.Caption(), poller.DurationCaption());
                EXPECT_EQ(poller.Readings(), 1u);
                // The text parsed is the page itself, whatever way it travelled.
                const std::string& text = poller.cycle().ReceivedText();
                if (c.form == Form::Url) {
                    EXPECT_EQ(text, FirstPage().substr(0, text.size()));
                }
                EXPECT_GT(text.size(), c.args[0] == "--page-bytes" ? 7999u : kCutOff);
            }
        }
        if (c.siteSays) {
            EXPECT_EQ(Lines(site.Log(), c.siteSays).size(), 1u) << site.Log();
        }
        if (c.siteNever) {
            EXPECT_EQ(Lines(site.Log(), c.siteNever).size(), 0u) << site.Log();
        }
        EXPECT_EQ(site.Stop(), 0);
    }
}

// A chunk boundary at every place inside the first percentage marker never splits it: the
// parser sees the body whole.
TEST(UrlFetch, AChunkBoundaryInsideAMarkerSplitsNothing) {
    const std::size_t marker = FirstPage().find(kPercentMarker);
    ASSERT_NE(marker, std::string::npos);
    for (std::size_t i = 1; i < kPercentMarker.size(); ++i) {
        const std::size_t chunk = marker + i;
        SCOPED_TRACE("chunks of " + std::to_string(chunk));
        TempDir siteDir;
        SiteProcess site(CONTEST_SITE_BINARY, siteDir.file("site.log"),
                         {"--seed", "7", "--chunked", std::to_string(chunk)});
        ASSERT_NE(site.port(), 0);
        Poller poller(Url(site));
        ASSERT_TRUE(poller.Fetch());
        EXPECT_EQ(poller.Caption(), poller.DurationCaption());
        EXPECT_EQ(poller.Readings(), 1u);
        const std::string& text = poller.cycle().ReceivedText();
        EXPECT_EQ(text, FirstPage().substr(0, text.size()));
    }
}

TEST(UrlFetch, ARedirectFromHttpToHttpsIsFollowedAndShown) {
    TempDir dir;
    const TestCertificates certificates = MakeTestCertificates(dir.path(), "site");
    ASSERT_TRUE(certificates.ok) << certificates.error;
    const ScopedEnvironment caFile("SSL_CERT_FILE", certificates.caFile);
    SiteProcess tls(CONTEST_SITE_BINARY, dir.file("tls.log"),
                    {"--seed", "7", "--tls", certificates.certificateFile, certificates.keyFile});
    ASSERT_NE(tls.port(), 0);
    const std::string target = "https://" + tls.host() + "/final";
    SiteProcess plain(CONTEST_SITE_BINARY, dir.file("plain.log"),
                      {"--seed", "7", "--redirect", target});
    ASSERT_NE(plain.port(), 0);

    Poller poller(Url(plain));
    EXPECT_TRUE(poller.form->Label1()->toolTip().endsWith(
        QString::fromStdString("\n" + Url(plain, "/final"))))
        << poller.form->Label1()->toolTip().toStdString();
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        ASSERT_TRUE(poller.Fetch());
        EXPECT_EQ(poller.Caption(), poller.DurationCaption());
        EXPECT_EQ(poller.Readings(), static_cast<std::size_t>(round + 1));
        // Only the first request is redirected; the page comes from where it was fetched.
        EXPECT_EQ(poller.cycle().FinalUrl().toStdString(),
                  round == 0 ? target : Url(plain, "/final"));
        EXPECT_TRUE(poller.form->Label1()->toolTip().endsWith(poller.cycle().FinalUrl()))
            << poller.form->Label1()->toolTip().toStdString();
    }
    EXPECT_EQ(Lines(plain.Log(), " 301 to " + target).size(), 1u) << plain.Log();
    EXPECT_EQ(Lines(tls.Log(), " GET /final (").size(), 1u) << tls.Log();

    // Where a redirect leads, the certificate must name the host just the same.
    const TestCertificates misnamed = MakeServerCertificate(certificates, dir.path(), "misnamed",
                                                            "DNS:elsewhere.example", "127.0.0.1");
    ASSERT_TRUE(misnamed.ok) << misnamed.error;
    SiteProcess elsewhere(CONTEST_SITE_BINARY, dir.file("elsewhere.log"),
                          {"--tls", misnamed.certificateFile, misnamed.keyFile});
    SiteProcess toElsewhere(CONTEST_SITE_BINARY, dir.file("to-elsewhere.log"),
                            {"--redirect-all", "https://" + elsewhere.host() + "/final"});
    Poller misled(Url(toElsewhere));
    ASSERT_TRUE(misled.Fetch());
    EXPECT_EQ(misled.Caption(),
              QStringLiteral("Ошибко!, ") + SslReason(QSslError::HostNameMismatch));
    EXPECT_EQ(misled.Readings(), 0u);

    // Never back from https to http.
    SiteProcess down(CONTEST_SITE_BINARY, dir.file("down.log"),
                     {"--tls", certificates.certificateFile, certificates.keyFile, "--redirect",
                      Url(plain, "/final")});
    Poller downPoller("https://" + down.host());
    ASSERT_TRUE(downPoller.Fetch());
    EXPECT_EQ(downPoller.Caption(),
              QStringLiteral("Ошибко!, ") + QStringLiteral("перенаправление с HTTPS на HTTP"));
    EXPECT_EQ(downPoller.Readings(), 0u);
}

// A proxy on loopback that knows one name of its own, standings.test: a GET of an http://
// URL goes to the site on sitePort, a CONNECT for https:// to tunnelPort; anything else gets
// 502.
struct Proxy {
    QTcpServer server;
    quint16 sitePort = 0;
    quint16 tunnelPort = 0;
    bool answers = true;
    QStringList requestLines;
    explicit Proxy(quint16 site, quint16 tunnel = 0) : sitePort(site), tunnelPort(tunnel) {
        server.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&server, &QTcpServer::newConnection, [this] {
            while (QTcpSocket* client = server.nextPendingConnection())
                Serve(client);
        });
    }
    std::string Address() const {
        return "http://127.0.0.1:" + std::to_string(server.serverPort());
    }
    struct Exchange {
        QByteArray head;
        QTcpSocket* upstream = nullptr;
        bool tunnel = false;
    };
    void Serve(QTcpSocket* client) {
        auto* x = new Exchange;
        QObject::connect(client, &QTcpSocket::readyRead, client, [this, client, x] {
            if (x->tunnel) {
                x->upstream->write(client->readAll());
                return;
            }
            if (x->upstream || !answers)
                return;
            x->head += client->readAll();
            const qsizetype end = x->head.indexOf("\r\n\r\n");
            if (end < 0)
                return;
            const QByteArray line = x->head.left(x->head.indexOf("\r\n"));
            requestLines.append(QString::fromLatin1(line));
            const QByteArray get = "GET http://standings.test:" + QByteArray::number(sitePort);
            const QByteArray connect =
                "CONNECT standings.test:" + QByteArray::number(tunnelPort) + " ";
            x->tunnel = tunnelPort != 0 && line.startsWith(connect);
            if (!x->tunnel && !line.startsWith(get)) {
                client->write("HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\n\r\n");
                client->disconnectFromHost();
                return;
            }
            x->upstream = new QTcpSocket(client);
            const QByteArray forwarded =
                x->tunnel ? x->head.mid(end + 4)
                          : "GET " + line.mid(get.size()) + x->head.mid(line.size());
            QObject::connect(x->upstream, &QTcpSocket::connected, client, [client, x, forwarded] {
                if (x->tunnel)
                    client->write("HTTP/1.1 200 Connection established\r\n\r\n");
                x->upstream->write(forwarded);
            });
            QObject::connect(x->upstream, &QTcpSocket::readyRead, client,
                             [client, x] { client->write(x->upstream->readAll()); });
            QObject::connect(x->upstream, &QTcpSocket::disconnected, client,
                             [client] { client->disconnectFromHost(); });
            x->upstream->connectToHost(QHostAddress::LocalHost, x->tunnel ? tunnelPort : sitePort);
        });
        QObject::connect(client, &QTcpSocket::disconnected, client, [client, x] {
            delete x;
            client->deleteLater();
        });
    }
};

TEST(UrlFetch, TheProxyFromTheEnvironmentCarriesTheRequestAndNoProxyBypassesIt) {
    TempDir dir;
    SiteProcess site(CONTEST_SITE_BINARY, dir.file("site.log"), {"--seed", "7"});
    ASSERT_NE(site.port(), 0);
    Proxy proxy(site.port());
    const std::string viaProxy = "http://standings.test:" + std::to_string(site.port());
    {
        const ScopedEnvironment http("http_proxy", proxy.Address());
        const ScopedEnvironment none("no_proxy", "");
        Poller poller(viaProxy);
        for (int round = 1; round <= 2; ++round) {
            ASSERT_TRUE(poller.Fetch());
            EXPECT_EQ(poller.Caption(), poller.DurationCaption());
            EXPECT_EQ(poller.Readings(), static_cast<std::size_t>(round));
        }
        ASSERT_EQ(proxy.requestLines.size(), 2);
        EXPECT_EQ(proxy.requestLines.first().toStdString(), "GET " + viaProxy + "/final HTTP/1.1");
        EXPECT_EQ(Lines(site.Log(), " GET /final (").size(), 2u);
    }
    {
        // Entries of no_proxy that name other hosts leave it proxied. (What they bypass is
        // asked direct, and a name only the proxy knows would go to the outside's DNS.)
        const ScopedEnvironment http("http_proxy", proxy.Address());
        const ScopedEnvironment others("no_proxy", "example.org,.example.net,standings.test:1");
        Poller poller(viaProxy);
        ASSERT_TRUE(poller.Fetch());
        EXPECT_EQ(poller.Readings(), 1u);
        EXPECT_EQ(proxy.requestLines.size(), 3);
    }
    {
        // Bypassed, asked direct. Only a name that resolves here can show it (a name only the
        // proxy knows would be looked up outside): localhost, which this proxy would refuse.
        const ScopedEnvironment http("http_proxy", proxy.Address());
        const std::string local = "http://localhost:" + std::to_string(site.port());
        {
            const ScopedEnvironment none("no_proxy", "");
            Poller proxied(local);
            ASSERT_TRUE(proxied.Fetch());
            EXPECT_EQ(proxied.Caption(), QStringLiteral("Ошибко!, HTTP 502: ошибка шлюза"));
            EXPECT_EQ(proxy.requestLines.size(), 4);
        }
        const ScopedEnvironment bypass("no_proxy", "example.org,localhost");
        Poller direct(local);
        ASSERT_TRUE(direct.Fetch());
        EXPECT_EQ(direct.Caption(), direct.DurationCaption());
        EXPECT_EQ(direct.Readings(), 1u);
        EXPECT_EQ(proxy.requestLines.size(), 4);
    }
    {
        // A proxy that takes the connection and never answers: the fetch's own time-out.
        proxy.answers = false;
        const ScopedEnvironment http("http_proxy", proxy.Address());
        const ScopedEnvironment none("no_proxy", "");
        Poller poller(viaProxy);
        poller.form->GetPoses();
        ASSERT_TRUE(poller.cycle().Busy());
        ASSERT_TRUE(WaitFor(
            [&] {
                return proxy.server.hasPendingConnections() ||
                       !proxy.server.findChildren<QTcpSocket*>().isEmpty();
            },
            kEventLimitMs));
        QCoreApplication::processEvents();
        EXPECT_TRUE(poller.cycle().Busy());
        poller.TimeOut();
        EXPECT_EQ(poller.Caption(), QStringLiteral("Time out"));
        EXPECT_EQ(poller.Readings(), 0u);
    }
}

TEST(UrlFetch, TheWindowShowsWhyAHostIsNotAsked) {
    const struct {
        const char* setting;
        const char* refusal;
    } cases[] = {
        {"https://user:secret@contest.example/final",
         "хост \"https://***@contest.example/final\" не опрашивается: данные пользователя "
         "(user:password@) с запросом не посылаются"},
        {"user:secret@127.0.0.1:8080",
         "хост \"***@127.0.0.1:8080\" не опрашивается: данные пользователя "
         "(user:password@) с запросом не посылаются"},
        {"127.0.0.1:65536",
         "хост \"127.0.0.1:65536\" не опрашивается: порт не число от 1 до 65535"},
    };
    for (const auto& c : cases) {
        Poller poller(c.setting);
        const QString refusal = QString::fromUtf8(c.refusal);
        EXPECT_EQ(poller.Caption(), refusal);
        EXPECT_EQ(poller.form->Label1()->toolTip(), refusal);
        EXPECT_TRUE(IsRussian(refusal.toStdString()));
        EXPECT_EQ(poller.Shade(), QColor(Qt::white));
        poller.form->GetPoses();
        EXPECT_FALSE(poller.cycle().Busy());
        EXPECT_EQ(poller.Caption(), refusal);
    }
}

TEST(UrlFetch, AnHttpsUrlGoesThroughTheProxysTunnel) {
    TempDir dir;
    const TestCertificates ca = MakeTestCertificates(dir.path(), "ca");
    ASSERT_TRUE(ca.ok) << ca.error;
    const TestCertificates named =
        MakeServerCertificate(ca, dir.path(), "named", "DNS:standings.test");
    ASSERT_TRUE(named.ok) << named.error;
    const ScopedEnvironment caFile("SSL_CERT_FILE", ca.caFile);
    SiteProcess site(CONTEST_SITE_BINARY, dir.file("site.log"),
                     {"--seed", "7", "--tls", named.certificateFile, named.keyFile});
    ASSERT_NE(site.port(), 0);
    Proxy proxy(0, site.port());
    const ScopedEnvironment https("https_proxy", proxy.Address());
    const ScopedEnvironment none("no_proxy", "");
    const std::string url = "https://standings.test:" + std::to_string(site.port());
    Poller poller(url);
    ASSERT_TRUE(poller.Fetch());
    EXPECT_EQ(poller.Caption(), poller.DurationCaption());
    EXPECT_EQ(poller.Readings(), 1u);
    ASSERT_EQ(proxy.requestLines.size(), 1);
    EXPECT_EQ(proxy.requestLines[0].toStdString(),
              "CONNECT standings.test:" + std::to_string(site.port()) + " HTTP/1.1");
    // The certificate is checked for the name asked, through the tunnel as anywhere.
    const TestCertificates other =
        MakeServerCertificate(ca, dir.path(), "other", "DNS:elsewhere.test", "standings.test");
    ASSERT_TRUE(other.ok) << other.error;
    SiteProcess otherSite(CONTEST_SITE_BINARY, dir.file("other.log"),
                          {"--tls", other.certificateFile, other.keyFile});
    Proxy otherProxy(0, otherSite.port());
    const ScopedEnvironment otherHttps("https_proxy", otherProxy.Address());
    Poller refused("https://standings.test:" + std::to_string(otherSite.port()));
    ASSERT_TRUE(refused.Fetch());
    EXPECT_EQ(refused.Caption(),
              QStringLiteral("Ошибко!, ") + SslReason(QSslError::HostNameMismatch));
    EXPECT_EQ(refused.Readings(), 0u);
}

TEST(EnvironmentProxy, NoProxyNamesWhatGoesDirect) {
    EnvironmentProxyFactory factory(QStringLiteral("proxy.example:3128"), QString(),
                                    QStringLiteral("example.org, .example.net,host.example:8080"));
    const struct {
        const char* url;
        bool proxied;
    } cases[] = {
        {"http://standings.test/final", true},   {"http://example.org/", false},
        {"http://www.Example.org./", false},     {"http://notexample.org/", true},
        {"http://a.example.net/", false},        {"http://example.net/", false},
        {"http://host.example:8080/", false},    {"http://host.example:8081/", true},
        {"https://standings.test/final", false},  // no https_proxy
    };
    for (const auto& c : cases) {
        const QList<QNetworkProxy> proxies =
            factory.queryProxy(QNetworkProxyQuery(QUrl(QString::fromLatin1(c.url))));
        ASSERT_EQ(proxies.size(), 1) << c.url;
        EXPECT_EQ(proxies[0].type(), c.proxied ? QNetworkProxy::HttpProxy : QNetworkProxy::NoProxy)
            << c.url;
        if (c.proxied) {
            EXPECT_EQ(proxies[0].hostName(), QStringLiteral("proxy.example"));
            EXPECT_EQ(proxies[0].port(), 3128);
        }
    }
    EnvironmentProxyFactory everything(QStringLiteral("proxy.example:3128"), QString(),
                                       QStringLiteral("*"));
    EXPECT_EQ(everything.queryProxy(QNetworkProxyQuery(QUrl(QStringLiteral("http://a.b/"))))
                  .first()
                  .type(),
              QNetworkProxy::NoProxy);

    const QNetworkProxy socks =
        EnvironmentProxyFactory::ParseProxy(QStringLiteral("socks5://u:p@127.0.0.1:1081"));
    EXPECT_EQ(socks.type(), QNetworkProxy::Socks5Proxy);
    EXPECT_EQ(socks.user(), QStringLiteral("u"));
    EXPECT_EQ(socks.port(), 1081);
    EXPECT_EQ(EnvironmentProxyFactory::ParseProxy(QStringLiteral("http://proxy.example/")).port(),
              1080);
    for (const char* unusable : {"", "ftp://proxy.example:21", "http://"})
        EXPECT_EQ(EnvironmentProxyFactory::ParseProxy(QString::fromLatin1(unusable)).type(),
                  QNetworkProxy::NoProxy)
            << unusable;
}

// A site whose body never ends: plain, or compressed so that each byte on the wire stands for
// a thousand of the body. It writes only as fast as the client takes.
struct EndlessSite {
    QTcpServer server;
    bool gzip;
    qint64 sent = 0;
    bool closed = false;
    z_stream z{};
    explicit EndlessSite(bool compressed) : gzip(compressed) {
        deflateInit2(&z, Z_BEST_COMPRESSION, Z_DEFLATED, 15 + 16, 9, Z_DEFAULT_STRATEGY);
        server.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&server, &QTcpServer::newConnection, [this] {
            QTcpSocket* c = server.nextPendingConnection();
            QObject::connect(c, &QTcpSocket::readyRead, c, [this, c] {
                if (!c->readAll().contains("\r\n\r\n"))
                    return;
                c->write(QByteArray("HTTP/1.1 200 OK\r\nContent-Type: text/html\r\n") +
                         (gzip ? "Content-Encoding: gzip\r\n" : "") +
                         "Transfer-Encoding: chunked\r\n\r\n");
                More(c);
            });
            QObject::connect(c, &QTcpSocket::bytesWritten, c, [this, c] { More(c); });
            QObject::connect(c, &QTcpSocket::disconnected, c, [this] { closed = true; });
        });
    }
    ~EndlessSite() { deflateEnd(&z); }
    std::string Url() const { return "http://127.0.0.1:" + std::to_string(server.serverPort()); }
    // A few chunks at a time: filling the socket's buffer with compressed chunks would take
    // hundreds of megabytes of deflating in one go, and hold up the event loop the client's
    // fetch runs on for seconds on a loaded machine.
    void More(QTcpSocket* c) {
        for (int chunks = 0; chunks < 16 && c->bytesToWrite() < 256 * 1024 &&
                             c->state() == QAbstractSocket::ConnectedState;
             ++chunks) {
            QByteArray body(1 << 20, 'x');
            if (gzip) {
                QByteArray packed(1 << 16, '\0');
                z.next_in = reinterpret_cast<Bytef*>(body.data());
                z.avail_in = static_cast<uInt>(body.size());
                z.next_out = reinterpret_cast<Bytef*>(packed.data());
                z.avail_out = static_cast<uInt>(packed.size());
                deflate(&z, Z_SYNC_FLUSH);
                packed.resize(packed.size() - z.avail_out);
                body = packed;
            }
            const QByteArray chunk = QByteArray::number(body.size(), 16) + "\r\n" + body + "\r\n";
            sent += c->write(chunk);
        }
    }
};

long PeakKilobytes() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

TEST(UrlFetch, AnEndlessOrExplodingBodyIsReadToTheCutOffAndClosed) {
    for (const bool gzip : {false, true}) {
        SCOPED_TRACE(gzip ? "a gzip bomb" : "an endless body");
        EndlessSite site(gzip);
        Poller poller(site.Url());
        const long peakBefore = PeakKilobytes();
        ASSERT_TRUE(poller.Fetch());
        EXPECT_EQ(poller.Caption(), poller.DurationCaption());
        const std::string& text = poller.cycle().ReceivedText();
        EXPECT_GT(text.size(), kCutOff);
        EXPECT_LE(text.size(), 64u << 10);
        EXPECT_EQ(text.find_first_not_of('x'), std::string::npos);
        ASSERT_TRUE(WaitFor([&] { return site.closed; }, kEventLimitMs));
        // What was sent stands for far more than anyone may hold had it all been read.
        EXPECT_LT(site.sent, qint64{8} << 20);
        // A few megabytes of decompressing at most, where the bomb stands for hundreds. (Under
        // AddressSanitizer freed memory is held back on purpose, so the peak says nothing.)
#ifndef __SANITIZE_ADDRESS__
        EXPECT_LT(PeakKilobytes() - peakBefore, 64 * 1024);
#else
        static_cast<void>(peakBefore);
#endif
    }
}

// The bare request goes out byte for byte as it always did, whatever the site does with it.
TEST(UrlFetch, TheBareRequestIsTheOldOneByteForByte) {
    TempDir dir;
    SiteProcess site(CONTEST_SITE_BINARY, dir.file("site.log"), {"--log-heads"});
    ASSERT_NE(site.port(), 0);
    Poller poller(site.host());
    ASSERT_TRUE(poller.Fetch());
    EXPECT_EQ(poller.Readings(), 1u);
    const std::string expected =
        "GET /final HTTP/1.1\\r\\nAccept: */*\\r\\nReferer: http://" + site.host() +
        "/final\\r\\nAccept -Language: ru\\r\\nAccept -Encoding: gzip , deflate\\r\\n"
        "User-Agent: Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.1; SV1; Avant Browser; "
        ".NET CLR 2.0.50727; .NET CLR 3.0.04506.30)\\r\\nHost: " +
        site.host() + "\\r\\nConnection: Keep -Alive\\r\\n\\r\\n";
    const std::vector<std::string> heads = Lines(site.Log(), " head \"");
    ASSERT_EQ(heads.size(), 1u) << site.Log();
    EXPECT_NE(heads[0].find(" head \"" + expected + "\""), std::string::npos) << heads[0];
    const std::string request = RequestText(site.host());
    EXPECT_EQ(
        Lines(site.Log(), " GET /final (" + std::to_string(request.size()) + " bytes)").size(), 1u)
        << site.Log();
}

}  // namespace
