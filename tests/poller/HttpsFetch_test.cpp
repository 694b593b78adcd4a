// The real main window fetching over TLS from the stand-in site in its TLS mode, with
// certificates made for the test by the openssl command.

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include <QColor>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslError>
#include <QSslSocket>
#include <QTimer>

#include "logs/FileFunc.h"
#include "logs/LogLine.h"
#include "platform/AnsiText.h"
#include "platform/ErrorReason.h"
#include "platform/TcpState.h"
#include "poller/FetchTexts.h"
#include "poller/PageParser.h"
#include "tests/common/FetchPoller.h"
#include "tests/common/PollerFixture.h"
#include "tests/common/QtWait.h"
#include "tests/common/SiteProcess.h"
#include "tests/common/TestCertificates.h"
#include "tests/common/TestFiles.h"

namespace {

// Runs real pollers against child site processes and judges each fetch by the window's caption and
// shade, the main log and what the site logged. The tests that fetch put SSL_CERT_FILE in place
// first, start a site with the certificate it is to serve, then build a poller on the port the
// site reports. A caption equal to DurationCaption() means a parsed page, one starting with
// "Ошибко!, " an error, and "Time out" a fetch cut off by the clock. The last test needs no site:
// it looks straight at the TLS configuration built from the environment.
std::vector<std::string> TlsArgs(const TestCertificates& c, std::vector<std::string> extra = {}) {
    // The fixed switches go in front, so the caller's come last: {"--port", "4433"} gives --seed 7
    // --log-heads --tls, the two files, then --port 4433.
    extra.insert(extra.begin(),
                 {"--seed", "7", "--log-heads", "--tls", c.certificateFile, c.keyFile});
    return extra;
}

// Gives scheme, host and port but no path. The poller adds /final itself, which is why the Referer
// check appends it to this string.
std::string HttpsHost(const SiteProcess& site) {
    return "https://" + site.host();
}

using Poller = FetchPoller;

// gtest builds a new fixture for each test, so every test has its own folder and its own CA.
class HttpsFetch : public ::testing::Test {
  protected:
    void SetUp() override {
        trusted = MakeTestCertificates(dir.path(), "trusted");
        // A fatal failure in SetUp keeps the test body from running, so no test starts a site on
        // certificates that were not made.
        ASSERT_TRUE(trusted.ok) << trusted.error;
    }
    TempDir dir;
    TestCertificates trusted;
};

TEST_F(HttpsFetch, BothLogsAreWrittenAsOverPlainHttp) {
    const ScopedEnvironment caFile("SSL_CERT_FILE", trusted.caFile);
    SiteProcess tlsSite(CONTEST_SITE_BINARY, dir.file("tls-site.log"), TlsArgs(trusted));
    SiteProcess plainSite(CONTEST_SITE_BINARY, dir.file("plain-site.log"), {"--seed", "7"});
    ASSERT_NE(tlsSite.port(), 0);
    ASSERT_NE(plainSite.port(), 0);
    Poller overTls(HttpsHost(tlsSite));
    Poller plain(plainSite.host());

    // Both pollers fetch once per turn and so stay in step. Six fetches leave seven lines in the
    // main log, the header and one line for each.
    constexpr int kFetches = 6;
    for (int i = 0; i < kFetches; ++i) {
        SCOPED_TRACE("fetch " + std::to_string(i + 1));
        ASSERT_TRUE(overTls.Fetch());
        EXPECT_EQ(overTls.Caption(), overTls.DurationCaption());
        // The shade tells the outcome too: the palette's Dark after a parsed page, white after an
        // error in the tests below.
        EXPECT_EQ(overTls.Shade(), overTls.form->palette().color(QPalette::Dark));
        EXPECT_GT(overTls.cycle().ReceivedText().size(), kCutOff);
        ASSERT_TRUE(plain.Fetch());
    }
    // Same seed, same clocks: the same standings, so the same bytes in both logs.
    EXPECT_EQ(Lines(overTls.MainLog()).size(), 1u + kFetches);
    // More than a header and one sample, so the comparison of the delta logs below has real
    // changes to compare.
    EXPECT_GT(Lines(overTls.DeltaLog()).size(), 2u);
    EXPECT_EQ(overTls.MainLog(), plain.MainLog());
    EXPECT_EQ(overTls.DeltaLog(), plain.DeltaLog());

    // The site got the request a current client sends, naming the URL it asked.
    EXPECT_EQ(Lines(tlsSite.Log(), " GET /final (").size(), static_cast<std::size_t>(kFetches))
        << tlsSite.Log();
    // The site logs a request head on one line, with its line breaks spelled out as backslash
    // letters. The doubled backslashes here match that spelling, not real line breaks.
    const std::vector<std::string> heads =
        Lines(tlsSite.Log(), " head \"GET /final HTTP/1.1\\r\\n");
    // Fatal on a mismatch, because heads.back() below needs at least one head.
    ASSERT_EQ(heads.size(), static_cast<std::size_t>(kFetches)) << tlsSite.Log();
    // Each pattern has the spelled line break at both ends, so it matches a whole header line and
    // not part of a longer value. The version macro is joined to its neighbours at compile time.
    for (const char* header : {"\\r\\nUser-Agent: Kordaxi/" KORDAXI_VERSION "\\r\\n",
                               "\\r\\nAccept: */*\\r\\n", "\\r\\nAccept-Language: ru\\r\\n"}) {
        EXPECT_NE(heads.back().find(header), std::string::npos) << header << " in " << heads.back();
    }
    EXPECT_NE(heads.back().find("\\r\\nReferer: " + HttpsHost(tlsSite) + "/final\\r\\n"),
              std::string::npos)
        << heads.back();
    EXPECT_EQ(tlsSite.Stop(), 0);
}

// What the poller is not to trust, and the error it shows for it.
struct Untrusted {
    const char* name;
    bool caInEnvironment;  // SSL_CERT_FILE names the test CA
    bool otherName;        // the certificate names another host
    bool otherCa;          // the certificate comes from a CA nobody named
    // The caption must end in Qt's own text for this error.
    QSslError::SslError error;
};

TEST_F(HttpsFetch, AnUntrustedCertificateIsAnErrorAndPollingGoesOn) {
    const TestCertificates stranger = MakeTestCertificates(dir.path(), "stranger");
    const TestCertificates elsewhere =
        MakeServerCertificate(trusted, dir.path(), "elsewhere", "DNS:elsewhere.example");
    ASSERT_TRUE(stranger.ok) << stranger.error;
    ASSERT_TRUE(elsewhere.ok) << elsewhere.error;

    const Untrusted cases[] = {
        {"from a CA nobody named", true, false, true, QSslError::UnableToGetLocalIssuerCertificate},
        {"for another host", true, true, false, QSslError::HostNameMismatch},
        {"no SSL_CERT_FILE", false, false, false, QSslError::UnableToGetLocalIssuerCertificate},
    };
    for (const Untrusted& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir siteDir;
        const ScopedEnvironment caFile("SSL_CERT_FILE", c.caInEnvironment ? trusted.caFile : "");
        const TestCertificates& served = c.otherCa ? stranger : c.otherName ? elsewhere : trusted;
        auto site = std::make_unique<SiteProcess>(CONTEST_SITE_BINARY, siteDir.file("site.log"),
                                                  TlsArgs(served));
        ASSERT_NE(site->port(), 0);
        Poller poller(HttpsHost(*site));

        const QString expected = QStringLiteral("Ошибко!, ") + SslReason(c.error);
        for (int round = 0; round < 2; ++round) {  // and it polls again
            ASSERT_TRUE(poller.Fetch());
            EXPECT_EQ(poller.Caption(), expected);
            EXPECT_EQ(poller.Shade(), QColor(Qt::white));
            EXPECT_EQ(poller.form->Label2()->text(), QString());
            EXPECT_FALSE(FileExists(poller.dir.file(kMainLogName)));
        }
        // The site tells of the refusal once it has read the poller's alert, which may be
        // after the poller has shown its error.
        EXPECT_TRUE(
            WaitFor([&] { return Lines(site->Log(), " TLS handshake failed: ").size() == 2; },
                    kEventLimitMs))
            << site->Log();
        EXPECT_TRUE(Lines(site->Log(), " GET /final ").empty()) << site->Log();

        if (!c.caInEnvironment)
            continue;
        // The site mended on the same port: the next fetch is a normal one.
        const std::string port = std::to_string(site->port());
        EXPECT_EQ(site->Stop(), 0);
        site = std::make_unique<SiteProcess>(CONTEST_SITE_BINARY, siteDir.file("site2.log"),
                                             TlsArgs(trusted, {"--port", port}));
        ASSERT_EQ(std::to_string(site->port()), port);
        ASSERT_TRUE(poller.Fetch());
        EXPECT_EQ(poller.Caption(), poller.DurationCaption());
        EXPECT_EQ(Lines(poller.MainLog()).size(), 2u);
    }
}

// With subject alternative names present only they may name the host, and an IP address
// only an IP address entry: a common name that names the host counts for nothing then.
TEST_F(HttpsFetch, OnlyTheAlternativeNamesNameTheHost) {
    const ScopedEnvironment caFile("SSL_CERT_FILE", trusted.caFile);
    const struct {
        const char* name;
        const char* altNames;
        const char* commonName;
        const char* host;
        bool accepted;
    } cases[] = {
        {"the common name alone names the host", "DNS:elsewhere.example", "localhost", "localhost",
         false},
        {"the common name alone names the address", "DNS:localhost", "127.0.0.1", "127.0.0.1",
         false},
        {"a DNS entry spells the address", "DNS:127.0.0.1", "127.0.0.1", "127.0.0.1", false},
        {"a DNS entry names the host", "DNS:elsewhere.example,DNS:localhost", "elsewhere.example",
         "localhost", true},
        {"an IP entry names the address", "IP:127.0.0.1", "elsewhere.example", "127.0.0.1", true},
    };
    const QString mismatch = QStringLiteral("Ошибко!, ") + SslReason(QSslError::HostNameMismatch);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir siteDir;
        const TestCertificates served =
            MakeServerCertificate(trusted, siteDir.path(), "served", c.altNames, c.commonName);
        ASSERT_TRUE(served.ok) << served.error;
        SiteProcess site(CONTEST_SITE_BINARY, siteDir.file("site.log"), TlsArgs(served));
        ASSERT_NE(site.port(), 0);
        Poller poller("https://" + std::string(c.host) + ":" + std::to_string(site.port()));
        for (int round = 0; round < 2; ++round) {
            ASSERT_TRUE(poller.Fetch());
            if (c.accepted) {
                EXPECT_EQ(poller.Caption(), poller.DurationCaption());
                continue;
            }
            EXPECT_EQ(poller.Caption(), mismatch);
            EXPECT_EQ(poller.Shade(), QColor(Qt::white));
            EXPECT_FALSE(FileExists(poller.dir.file(kMainLogName)));
        }
        if (c.accepted) {
            EXPECT_EQ(Lines(poller.MainLog()).size(), 3u);
        }
        EXPECT_EQ(site.Stop(), 0);
    }
}

// The host check refuses inside a signal that Qt delivers blocking from its network thread:
// nothing there may wait for that thread (dropping the connections does, up to 5 s), or the
// window stands still after every refusal.
TEST_F(HttpsFetch, ARefusedHostNameLeavesTheEventLoopRunning) {
    const ScopedEnvironment caFile("SSL_CERT_FILE", trusted.caFile);
    const TestCertificates wrong =
        MakeServerCertificate(trusted, dir.path(), "wrong", "DNS:wrong.example", "127.0.0.1");
    ASSERT_TRUE(wrong.ok) << wrong.error;
    SiteProcess site(CONTEST_SITE_BINARY, dir.file("site.log"), TlsArgs(wrong));
    ASSERT_NE(site.port(), 0);
    Poller poller(HttpsHost(site));
    QElapsedTimer clock;
    qint64 last = 0;
    qint64 longest = 0;
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, [&] {
        const qint64 now = clock.elapsed();
        longest = std::max(longest, now - last);
        last = now;
    });
    clock.start();
    tick.start(20);
    const QString mismatch = QStringLiteral("Ошибко!, ") + SslReason(QSslError::HostNameMismatch);
    for (int round = 0; round < 3; ++round) {
        ASSERT_TRUE(poller.Fetch());
        EXPECT_EQ(poller.Caption(), mismatch);
    }
    // The connections are dropped from the event loop after the last refusal.
    const qint64 until = clock.elapsed() + 300;
    WaitFor([&] { return clock.elapsed() > until; }, kEventLimitMs);
    // The fault stands the loop still 5 s at each refusal; a loaded machine stalls it for less,
    // but for more than a second or two now and then.
    EXPECT_LT(longest, 4500) << "the event loop stood still for " << longest << " ms";
}

// The site takes the poller's TLS greeting for a malformed HTTP request, and the poller must
// report an error each time.
TEST_F(HttpsFetch, APlainSiteNamedWithHttpsIsAnErrorAndNoHang) {
    const ScopedEnvironment caFile("SSL_CERT_FILE", trusted.caFile);
    SiteProcess site(CONTEST_SITE_BINARY, dir.file("site.log"), {"--seed", "7"});
    ASSERT_NE(site.port(), 0);
    Poller poller(HttpsHost(site));
    for (int round = 0; round < 2; ++round) {
        ASSERT_TRUE(poller.Fetch());  // ended by an event, not by the clock, which stands still
        EXPECT_TRUE(poller.Caption().startsWith(QStringLiteral("Ошибко!, ")))
            << poller.Caption().toStdString();
        // The prefix is 9 characters long, so some text must follow it.
        EXPECT_GT(poller.Caption().size(), 9);
        EXPECT_EQ(poller.Shade(), QColor(Qt::white));
        EXPECT_FALSE(FileExists(poller.dir.file(kMainLogName)));
    }
    EXPECT_EQ(Lines(site.Log(), " sent no HTTP request (").size(), 2u) << site.Log();
}

// The faults of the site over TLS end the fetch as they do over plain HTTP.
struct TlsFault {
    const char* name;
    std::vector<std::string> args;
    // Chooses the checks: TimeOut has its own branch, which ends the fetch by hand, while Error
    // and Parsed wait for the fetch to end by itself.
    enum { TimeOut, Error, Parsed } ending;
    std::size_t waitBytes;  // for a time-out: what arrives before the clock runs out
};

TEST_F(HttpsFetch, SiteFaultsOverTlsEndTheFetchAsOverPlainHttp) {
    const ScopedEnvironment caFile("SSL_CERT_FILE", trusted.caFile);
    const TlsFault faults[] = {
        {"resets after 5000 bytes", {"--reset-after", "5000"}, TlsFault::Error, 0},
        // Less than its length said: the answer did not end, it broke off.
        {"closes in order after 11264", {"--short", "11264"}, TlsFault::Error, 0},
        {"never answers", {"--no-answer"}, TlsFault::TimeOut, 0},
        {"1 MB in one burst", {"--big-page", "1048576"}, TlsFault::Parsed, 0},
        {"in pieces of 1000 bytes", {"--trickle", "1000", "--slow", "1"}, TlsFault::Parsed, 0},
    };
    for (const TlsFault& f : faults) {
        SCOPED_TRACE(f.name);
        TempDir siteDir;
        SiteProcess site(CONTEST_SITE_BINARY, siteDir.file("site.log"), TlsArgs(trusted, f.args));
        ASSERT_NE(site.port(), 0);
        Poller poller(HttpsHost(site));
        // Starts the fetch without waiting for its end, unlike Fetch(), so that the test can look
        // at it half way.
        poller.form->GetPoses();
        ASSERT_TRUE(poller.cycle().Busy());
        if (f.ending == TlsFault::TimeOut) {
            // The time-out must strike a fetch whose request has reached the site, not one still
            // in its handshake.
            ASSERT_TRUE(
                WaitFor([&] { return !Lines(site.Log(), " GET /final ").empty(); }, kEventLimitMs));
            ASSERT_TRUE(WaitFor([&] { return poller.cycle().ReceivedText().size() >= f.waitBytes; },
                                kEventLimitMs));
            // Gives events already queued their chance to end the fetch, so that the Busy() check
            // after it means something.
            QCoreApplication::processEvents();
            EXPECT_TRUE(poller.cycle().Busy());  // nothing ends it but the time-out
            // The poller's clock stands still in these tests, so the time-out is called by hand.
            poller.TimeOut();
            EXPECT_FALSE(poller.cycle().Busy());
            EXPECT_EQ(poller.Caption(), QStringLiteral("Time out"));
            EXPECT_FALSE(FileExists(poller.dir.file(kMainLogName)));
            EXPECT_EQ(site.Stop(), 0);
            continue;
        }
        ASSERT_TRUE(WaitFor([&] { return !poller.cycle().Busy(); }, kEventLimitMs));
        if (f.ending == TlsFault::Error) {
            EXPECT_TRUE(poller.Caption().startsWith(QStringLiteral("Ошибко!, ")))
                << poller.Caption().toStdString();
            EXPECT_EQ(poller.Shade(), QColor(Qt::white));
            EXPECT_FALSE(FileExists(poller.dir.file(kMainLogName)));
        } else {
            EXPECT_EQ(poller.Caption(), poller.DurationCaption());
            EXPECT_GT(poller.cycle().ReceivedText().size(), kCutOff);
            // 1 << 20 is 1048576, the size given to --big-page: the poller must not hold that
            // whole page.
            EXPECT_LT(poller.cycle().ReceivedText().size(), std::size_t{1} << 20);
            EXPECT_EQ(Lines(poller.MainLog()).size(), 2u);
        }
        EXPECT_EQ(site.Stop(), 0);  // in order, whatever the fault left behind
    }
}

TEST_F(HttpsFetch, SslCertFileAddsToTheSystemStore) {
    const QList<QSslCertificate> system = QSslConfiguration::systemCaCertificates();
    // FixedString makes Qt take the path literally, so characters in the folder's name cannot act
    // as wildcards.
    const QList<QSslCertificate> test =
        QSslCertificate::fromPath(QString::fromStdString(trusted.caFile), QSsl::Pem,
                                  QSslCertificate::PatternSyntax::FixedString);
    // The checks below look for test.first(), which stands for the whole file only if the file
    // holds a single certificate.
    ASSERT_EQ(test.size(), 1);
    {
        const ScopedEnvironment caFile("SSL_CERT_FILE", trusted.caFile);
        const QSslConfiguration c = VerifyingTlsConfiguration();
        EXPECT_EQ(c.peerVerifyMode(), QSslSocket::VerifyPeer);
        const QList<QSslCertificate> cas = c.caCertificates();
        EXPECT_TRUE(cas.contains(test.first()));
        // The test CA must come on top of the system's certificates, not instead of them.
        for (const QSslCertificate& s : system)
            EXPECT_TRUE(cas.contains(s)) << s.subjectDisplayName().toStdString();
    }
    // Neither value yields the test CA, yet peer verification must stay on. As the block above did
    // find that CA, this also shows that the environment is read anew on each call.
    for (const char* value : {"", "/nonexistent/ca.pem"}) {
        const ScopedEnvironment caFile("SSL_CERT_FILE", value);
        const QSslConfiguration c = VerifyingTlsConfiguration();
        EXPECT_EQ(c.peerVerifyMode(), QSslSocket::VerifyPeer) << value;
        EXPECT_FALSE(c.caCertificates().contains(test.first())) << value;
    }
}

}  // namespace
