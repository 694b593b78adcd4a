// How a fetch ended, as the cycle tells it: the ending, the duration and the cause, against
// real servers on 127.0.0.1; and that the caption shown is made from exactly that.

#include <gtest/gtest.h>
#include <sys/socket.h>

#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include <QCoreApplication>
#include <QNetworkReply>
#include <QSslError>
#include <QTcpServer>
#include <QTcpSocket>

#include "platform/AnsiText.h"
#include "platform/ErrorReason.h"
#include "poller/FetchCycle.h"
#include "poller/FetchOutcome.h"
#include "poller/FetchTexts.h"
#include "tests/common/QtWait.h"
#include "tests/common/RussianText.h"
#include "tests/common/ScriptedSite.h"
#include "tests/common/SiteProcess.h"
#include "tests/common/TestCertificates.h"
#include "tests/common/TestFiles.h"

// Failures name the kind by its number, not by its bytes.
static void PrintTo(FetchCause::Kind kind, std::ostream* out) {
    *out << "Kind " << static_cast<int>(kind);
}

namespace {

constexpr int kEventLimitMs = 10000;

using Site = ScriptedSite;

// A port on 127.0.0.1 that nothing listens on.
quint16 ClosedPort() {
    QTcpServer closed;
    closed.listen(QHostAddress::LocalHost, 0);
    return closed.serverPort();
}

struct Ended {
    FetchCycle::Ending ending;
    double seconds;
    FetchCause cause;
};

// The cycle alone with its clock in the test's hand, and all it tells.
struct Poller {
    double now = 1000;
    QString label1;
    FetchCycle::Shade shade = FetchCycle::Shade::Normal;
    std::vector<Ended> ended;
    std::vector<QString> label1AtEnd;
    FetchCycle cycle;
    explicit Poller(const std::string& host)
        : cycle(
              host, [this] { return now; }, ',') {
        QObject::connect(&cycle, &FetchCycle::Label1Caption,
                         [this](const QString& s) { label1 = s; });
        QObject::connect(&cycle, &FetchCycle::Label1Shade,
                         [this](FetchCycle::Shade s) { shade = s; });
        QObject::connect(&cycle, &FetchCycle::FetchEnded,
                         [this](FetchCycle::Ending e, double s, const FetchCause& c) {
                             ended.push_back({e, s, c});
                             label1AtEnd.push_back(label1);
                         });
    }
    bool Fetch(const std::function<void()>& answer) {
        cycle.GetPoses();
        answer();
        return WaitFor([&] { return !cycle.Busy(); }, kEventLimitMs);
    }
};

// What every ending has in common: told once, the label made from the data alone, white
// after an error only.
void ExpectToldOnce(const Poller& p, FetchCycle::Ending ending) {
    ASSERT_EQ(p.ended.size(), 1u);
    const Ended& e = p.ended[0];
    EXPECT_EQ(e.ending, ending);
    EXPECT_EQ(p.label1AtEnd[0], FromAnsi(EndingCaption(e.ending, e.cause, e.seconds,
                                                       p.cycle.ReceivedText().size(), ',')));
    EXPECT_EQ(p.shade, ending == FetchCycle::Ending::Error ? FetchCycle::Shade::Error
                                                           : FetchCycle::Shade::Normal);
    EXPECT_FALSE(p.cycle.Busy());
}

}  // namespace

TEST(FetchOutcome, EachEndingWithItsCause) {
    using Kind = FetchCause::Kind;
    using Ending = FetchCycle::Ending;
    const QByteArray page =
        "HTTP/1.1 200 OK\r\nContent-Length: 11300\r\n\r\n" + QByteArray(11300, 'p');
    struct Case {
        const char* name;
        bool url;
        bool closedPort;
        // What the site does once the request is in; the clock moves as it says.
        std::function<void(Site&, double& now)> answer;
        Ending ending;
        double seconds;
        Kind kind;
        int code;
        // The cause's text; null where it is the error's own description, not empty.
        const char* text;
    };
    const Case cases[] = {
        {"a page past the cut-off", false, false,
         [&](Site& s, double& now) {
             now += 1.5;
             s.Send(page);
         },
         Ending::Parsed, 1.5, Kind::None, 0, ""},
        {"a URL's page past the cut-off", true, false,
         [&](Site& s, double& now) {
             now += 0.25;
             s.Send(page);
         },
         Ending::Parsed, 0.25, Kind::None, 0, ""},
        {"a refused connection",
         false,
         true,
         {},
         Ending::Error,
         0,
         Kind::Socket,
         QAbstractSocket::ConnectionRefusedError,
         nullptr},
        {"a reset after some data", false, false,
         [](Site& s, double& now) {
             s.Send(QByteArray(5000, 'y'));
             now += 0.5;
             s.Reset();
         },
         Ending::Error, 0.5, Kind::Socket, QAbstractSocket::RemoteHostClosedError, nullptr},
        {"a URL's refused connection",
         true,
         true,
         {},
         Ending::Error,
         0,
         Kind::Network,
         QNetworkReply::ConnectionRefusedError,
         nullptr},
        {"a URL answered 404", true, false,
         [](Site& s, double& now) {
             now += 0.75;
             s.Send("HTTP/1.1 404 Not Found\r\nContent-Length: 9\r\n\r\nnot found");
         },
         Ending::Error, 0.75, Kind::HttpStatus, 404,
         "HTTP 404: \xF1\xF2\xF0\xE0\xED\xE8\xF6\xE0 \xED\xE5 \xED\xE0\xE9\xE4\xE5\xED\xE0"},
        {"a URL answered 503 without a reason", true, false,
         [](Site& s, double&) { s.Send("HTTP/1.1 503 \r\nContent-Length: 0\r\n\r\n"); },
         Ending::Error, 0, Kind::HttpStatus, 503,
         "HTTP 503: \xF1\xE5\xF0\xE2\xE8\xF1 \xED\xE5\xE4\xEE\xF1\xF2\xF3\xEF\xE5\xED"},
        {"a short answer, then silence", false, false,
         [](Site& s, double& now) {
             s.Send("HTTP/1.1 200 OK\r\n\r\nshort");
             now += 45.1;
         },
         Ending::TimedOut, 45.1, Kind::TimeOut, 0, "Time out"},
        {"a URL's site that never answers", true, false, [](Site&, double& now) { now += 45.1; },
         Ending::TimedOut, 45.1, Kind::TimeOut, 0, "Time out"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Site site;
        const std::string host =
            c.closedPort ? "127.0.0.1:" + std::to_string(ClosedPort()) : site.Host();
        Poller p((c.url ? "http://" : "") + host);
        p.cycle.GetPoses();
        if (c.answer) {
            ASSERT_TRUE(site.WaitForWholeRequest());
            c.answer(site, p.now);
            if (c.ending == Ending::TimedOut) {
                QCoreApplication::processEvents();
                p.cycle.Timer2Tick();
            }
        }
        ASSERT_TRUE(WaitFor([&] { return !p.cycle.Busy(); }, kEventLimitMs));
        ExpectToldOnce(p, c.ending);
        if (p.ended.empty())
            continue;
        const Ended& e = p.ended[0];
        EXPECT_NEAR(e.seconds, c.seconds, 1e-9);
        EXPECT_EQ(e.cause.kind, c.kind);
        EXPECT_EQ(e.cause.code, c.code);
        if (c.text)
            EXPECT_EQ(e.cause.text, c.text);
        else
            EXPECT_FALSE(e.cause.text.empty());
        EXPECT_TRUE(
            IsRussian(FromAnsi(EndingCaption(e.ending, e.cause, e.seconds, 0, ',')).toStdString()));
    }
}

TEST(FetchOutcome, ARefusedSettingIsNeverAskedAndSaysWhyAsData) {
    const struct {
        const char* setting;
        FetchCause::Kind kind;
    } cases[] = {
        {"ftp://contest.example/final", FetchCause::Kind::Refused},
        {"https://user:secret@contest.example", FetchCause::Kind::Refused},
        {"http://contest.example/%zz", FetchCause::Kind::Refused},
        {"contest.example:0", FetchCause::Kind::Refused},
        {"u:secret@contest.example", FetchCause::Kind::Refused},
        {"http://contest.example", FetchCause::Kind::None},
        {"contest.example:8080", FetchCause::Kind::None},
        {":80", FetchCause::Kind::None},  // one that names no host fails at the fetch
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.setting);
        Poller p(c.setting);
        const std::string refusal = ToAnsi(p.cycle.Refusal());
        EXPECT_EQ(refusal.empty(), c.kind != FetchCause::Kind::Refused);
        if (c.kind != FetchCause::Kind::Refused)
            continue;
        EXPECT_EQ(refusal.find("secret"), std::string::npos);
        p.cycle.GetPoses();
        QCoreApplication::processEvents();
        EXPECT_FALSE(p.cycle.Busy());
        EXPECT_TRUE(p.ended.empty());
    }
}

// A certificate the poller does not accept ends the fetch with the TLS error as the cause:
// Qt's own verification, and the rule that only the alternative names name the host.
TEST(FetchOutcome, ACertificateNotAcceptedIsATlsCause) {
    TempDir dir;
    const TestCertificates trusted = MakeTestCertificates(dir.path(), "trusted");
    const TestCertificates stranger = MakeTestCertificates(dir.path(), "stranger");
    ASSERT_TRUE(trusted.ok) << trusted.error;
    ASSERT_TRUE(stranger.ok) << stranger.error;
    const ScopedEnvironment caFile("SSL_CERT_FILE", trusted.caFile);
    const struct {
        const char* name;
        const TestCertificates* ca;
        const char* altNames;  // null: the CA's own server certificate
        const char* commonName;
        QSslError::SslError error;
    } cases[] = {
        {"from a CA nobody named", &stranger, nullptr, nullptr,
         QSslError::UnableToGetLocalIssuerCertificate},
        {"for another host", &trusted, "DNS:elsewhere.example", "kordaxi-test-server",
         QSslError::HostNameMismatch},
        {"the common name alone names the address", &trusted, "DNS:localhost", "127.0.0.1",
         QSslError::HostNameMismatch},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir siteDir;
        const TestCertificates served =
            c.altNames
                ? MakeServerCertificate(*c.ca, siteDir.path(), "served", c.altNames, c.commonName)
                : *c.ca;
        ASSERT_TRUE(served.ok) << served.error;
        SiteProcess site(CONTEST_SITE_BINARY, siteDir.file("site.log"),
                         {"--seed", "7", "--tls", served.certificateFile, served.keyFile});
        ASSERT_NE(site.port(), 0);
        Poller p("https://" + site.host());
        p.cycle.GetPoses();
        ASSERT_TRUE(WaitFor([&] { return !p.cycle.Busy(); }, kEventLimitMs));
        ExpectToldOnce(p, FetchCycle::Ending::Error);
        if (p.ended.empty())
            continue;
        const FetchCause& cause = p.ended[0].cause;
        EXPECT_EQ(cause.kind, FetchCause::Kind::Tls);
        EXPECT_EQ(cause.code, c.error);
        EXPECT_EQ(cause.text, ToAnsi(SslReason(c.error)));
    }
}
