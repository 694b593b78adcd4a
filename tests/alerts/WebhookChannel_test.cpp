/*
 * Checks the webhook channel against an HTTP server inside the test process: the JSON it posts,
 * its retries, its queue, how much of an answer it reads, and how it treats redirects and
 * certificates. Most tests build a real lead alert, send it with short timings and run the event
 * loop until the Outcome is done. They then compare that outcome with the requests the server
 * recorded. The server's script gives one status per request, so the number of recorded requests
 * shows how many tries were made.
 */
#include "alerts/WebhookChannel.h"

#include <gtest/gtest.h>
#include <algorithm>

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSslError>

#include "alerts/AlertRules.h"
#include "alerts/AlertTexts.h"
#include "platform/ErrorReason.h"
#include "tests/alerts/ChannelOutcome.h"
#include "tests/common/HookServer.h"
#include "tests/common/QtWait.h"
#include "tests/common/RussianText.h"
#include "tests/common/TestCertificates.h"
#include "tests/common/TestFiles.h"

namespace {

// Short enough that three tries of a server that never answers take well under a second.
const WebhookTiming kQuick{300, {20, 40}};

// Runs the real rules instead of filling in an Alert by hand, so the standings come along with it.
// The first reading has Kordaxi Volimir ahead with 40.7 to 27.8; the second has Tarvelko Tolmar
// ahead with 31.2 to 30.7, and a hold of 1 makes that an alert at once. The rules must call back
// inside Reading, as told is read straight after. The time 19.5 / 24 is a fraction of a day,
// 19:30.
Alert LeadAlert() {
    std::optional<Alert> told;
    AlertRuleSettings s;
    s.lead = true;
    s.hold = 1;
    AlertRules rules(s, ',', [&](const Alert& a) { told = a; });
    rules.Reading(MakeSample(40.7, 27.8, 9.6, 19.8, 2.1, 39352, 19.5 / 24));
    rules.Reading(MakeSample(30.7, 31.2, 9.6, 19.8, 8.7, 39352, 19.5 / 24));
    return *told;
}

}  // namespace

TEST(WebhookChannel, PostsOneJsonObjectWithTheAlertAndTheStandings) {
    HookServer server;
    // The query must reach the server unchanged, as the path check below shows.
    WebhookChannel channel(QUrl(QString::fromStdString(server.Url("/hook?key=1"))), kQuick);
    Outcome o;
    channel.Send(LeadAlert(), Into(o));
    ASSERT_TRUE(WaitFor([&] { return o.done; }));
    EXPECT_TRUE(o.ok) << o.why.toStdString();
    ASSERT_EQ(server.Requests().size(), 1u);
    const HookServer::Request& r = server.Requests()[0];
    EXPECT_EQ(r.method, "POST");
    EXPECT_EQ(r.path, "/hook?key=1");
    EXPECT_EQ(r.headers.value("content-type"), "application/json");
    const QJsonObject json = QJsonDocument::fromJson(r.body).object();
    EXPECT_EQ(json.value("rule").toString(), "lead");
    EXPECT_EQ(json.value("title").toString(), QString::fromUtf8("Смена лидера"));
    const QString text = QString::fromUtf8(
        "Лидирует Tarvelko Tolmar (31,20 %), на 0,50 п. впереди Kordaxi Volimir (30,70 %)");
    EXPECT_EQ(json.value("text").toString(), text);
    // The text is sent under two keys, "text" and "content", and both must hold the same words.
    EXPECT_EQ(json.value("content").toString(), text);
    EXPECT_EQ(json.value("time").toString(), "2007-09-27T19:30:00Z");
    const QJsonArray contestants = json.value("contestants").toArray();
    ASSERT_EQ(contestants.size(), 5);
    // The list keeps the order of the reading, not of the shares: Kordaxi Volimir comes first with
    // 30.7 although the leader has 31.2.
    EXPECT_EQ(contestants[0].toObject().value("name").toString(), "Kordaxi Volimir");
    EXPECT_DOUBLE_EQ(contestants[0].toObject().value("percent").toDouble(), 30.7);
    EXPECT_EQ(contestants[4].toObject().value("name").toString(), "Porvakin Demsar");
    EXPECT_DOUBLE_EQ(contestants[4].toObject().value("percent").toDouble(), 8.7);
    EXPECT_EQ(json.value("leader").toString(), "Tarvelko Tolmar");
    EXPECT_DOUBLE_EQ(json.value("gap").toDouble(), 0.5);
}

TEST(WebhookChannel, WithoutAReadingTheListIsEmptyAndLeaderAndGapAreNull) {
    Alert a;
    a.rule = kBrokenRule;
    a.title = "t";
    a.text = "x";
    const QJsonObject json = QJsonDocument::fromJson(WebhookBody(a)).object();
    EXPECT_TRUE(json.value("contestants").toArray().isEmpty());
    // In Qt a key that is absent reads as undefined, not null, so these two checks also require
    // the keys to be present.
    EXPECT_TRUE(json.value("leader").isNull());
    EXPECT_TRUE(json.value("gap").isNull());
}

struct RetryCase {
    const char* name;
    std::deque<int> script;  // 0: never answers
    bool ok;
    std::size_t requests;
    const char* why;  // what the failure says, in part
};

// GoogleTest finds this by argument type and prints the case's name in place of its raw bytes.
void PrintTo(const RetryCase& c, std::ostream* os) {
    *os << c.name;
}

class WebhookRetries : public testing::TestWithParam<RetryCase> {};

// A case passes only if result, number of requests and message all agree, so a try too many fails
// it even when the result is right.
TEST_P(WebhookRetries, TriesThreeTimesAtMost) {
    const RetryCase& c = GetParam();
    HookServer server;
    server.script = c.script;
    WebhookChannel channel(QUrl(QString::fromStdString(server.Url())), kQuick);
    Outcome o;
    channel.Send(LeadAlert(), Into(o));
    ASSERT_TRUE(WaitFor([&] { return o.done; }));
    EXPECT_EQ(o.ok, c.ok) << o.why.toStdString();
    EXPECT_EQ(server.Requests().size(), c.requests);
    EXPECT_TRUE(o.why.contains(QString::fromUtf8(c.why))) << o.why.toStdString();
    EXPECT_TRUE(IsRussian(o.why.toStdString()));
    // The token in the path is never shown.
    EXPECT_FALSE(o.why.contains("/hook")) << o.why.toStdString();
}

// BackWithinTheTries mixes the two kinds of failure: a 503, then silence until the timeout, then a
// 200 on the last try, which makes the whole send a success. A 404 is tried again just like a 500.
INSTANTIATE_TEST_SUITE_P(
    Answers, WebhookRetries,
    testing::Values(
        RetryCase{"Ok", {204}, true, 1, ""},
        RetryCase{"ServerErrorEveryTime", {500, 500, 500}, false, 3, "HTTP 500 (попыток: 3)"},
        RetryCase{"NeverAnswers", {0, 0, 0}, false, 3, "время ожидания истекло (попыток: 3)"},
        RetryCase{"BackWithinTheTries", {503, 0, 200}, true, 3, ""},
        RetryCase{"NotFoundIsAFailureToo", {404, 404, 404}, false, 3, "HTTP 404"}),
    [](const testing::TestParamInfo<RetryCase>& info) { return info.param.name; });

// Both alerts are sent without waiting, so the second stands in the queue while the first uses up
// the three 500s. The script is then empty and the server accepts. Requests 0 to 2 belong to the
// first alert and request 3 to the second.
TEST(WebhookChannel, ASiteThatComesBackAfterTheTriesGetsTheNextAlert) {
    HookServer server;
    server.script = {500, 500, 500};
    WebhookChannel channel(QUrl(QString::fromStdString(server.Url())), kQuick);
    Outcome first, second;
    channel.Send(LeadAlert(), Into(first));
    Alert next = LeadAlert();
    next.rule = kGapRule;
    channel.Send(next, Into(second));
    ASSERT_TRUE(WaitFor([&] { return second.done; }));
    EXPECT_TRUE(first.done);
    EXPECT_FALSE(first.ok);
    EXPECT_TRUE(second.ok) << second.why.toStdString();
    ASSERT_EQ(server.Requests().size(), 4u);
    EXPECT_EQ(QJsonDocument::fromJson(server.Requests()[3].body).object().value("rule").toString(),
              "gap");
}

TEST(WebhookChannel, ARefusedConnectionIsTriedAgainAndNamed) {
    quint16 port = 0;
    {
        // The server is opened only to learn a free port. Once it is gone nobody listens there,
        // and a connection is refused at once instead of timing out.
        HookServer gone;
        port = gone.Port();
    }
    WebhookChannel channel(QUrl(QStringLiteral("http://127.0.0.1:%1/x").arg(port)), kQuick);
    Outcome o;
    channel.Send(LeadAlert(), Into(o));
    ASSERT_TRUE(WaitFor([&] { return o.done; }));
    EXPECT_FALSE(o.ok);
    EXPECT_TRUE(o.why.contains(QStringLiteral("в соединении отказано"))) << o.why.toStdString();
    EXPECT_TRUE(o.why.contains(QStringLiteral("(попыток: 3)"))) << o.why.toStdString();
    EXPECT_TRUE(IsRussian(o.why.toStdString()));
}

TEST(WebhookChannel, AHugeAnswerIsReadButOnly64KBKept) {
    HookServer server;
    // 1 MiB, sixteen times the 64 KB limit, so the channel reaches its limit long before the body
    // ends.
    server.answerBody = QByteArray(1 << 20, 'x');
    WebhookChannel channel(QUrl(QString::fromStdString(server.Url())), kQuick);
    Outcome o;
    channel.Send(LeadAlert(), Into(o));
    ASSERT_TRUE(WaitFor([&] { return o.done; }));
    EXPECT_TRUE(o.ok) << o.why.toStdString();
    // Read to the limit, the rest left unread and its connection closed.
    EXPECT_TRUE(WaitFor([&] { return server.Disconnects() == 1; }));
}

// Of kQueueLimit + 3 alerts exactly three are given up, so the limit includes the one in flight.
// That one is spared although it is the oldest; alerts 1 to 3 go, the oldest of those still
// waiting.
TEST(WebhookChannel, TheQueueIsBoundedAndGivesUpTheOldestWaiting) {
    HookServer server;
    // Three silences keep the first alert in flight through all its tries, long enough for the
    // queue to fill behind it.
    server.script = std::deque<int>(3, 0);
    WebhookChannel channel(QUrl(QString::fromStdString(server.Url())), kQuick);
    // Sized in full before sending, because the channel reports into these elements later and a
    // growing vector would move them.
    std::vector<Outcome> outcomes(WebhookChannel::kQueueLimit + 3);
    for (Outcome& o : outcomes)
        channel.Send(LeadAlert(), Into(o));
    EXPECT_FALSE(outcomes[0].done);  // in flight
    // Checked before the event loop runs again: an alert pushed out of the queue is reported
    // during the Send that displaced it.
    for (int i = 1; i <= 3; ++i) {
        EXPECT_TRUE(outcomes[static_cast<std::size_t>(i)].done);
        EXPECT_TRUE(
            outcomes[static_cast<std::size_t>(i)].why.contains(QStringLiteral("очередь полна")));
    }
    EXPECT_FALSE(outcomes[4].done);
    // The queue kept the rest: each goes out in turn, and none other is given up.
    ASSERT_TRUE(WaitFor([&] {
        return std::all_of(outcomes.begin(), outcomes.end(),
                           [](const Outcome& o) { return o.done; });
    }));
    EXPECT_EQ(std::count_if(
                  outcomes.begin(), outcomes.end(),
                  [](const Outcome& o) { return o.why.contains(QStringLiteral("очередь полна")); }),
              3);
}

TEST(WebhookChannel, OverHttpsTheCertificateIsVerified) {
    TempDir dir;
    const TestCertificates certs = MakeTestCertificates(dir.path(), "hook");
    ASSERT_TRUE(certs.ok) << certs.error;
    HookServer server(certs.certificateFile, certs.keyFile);
    {
        // Trusted through SSL_CERT_FILE, as the fetch trusts it.
        ScopedEnvironment trust("SSL_CERT_FILE", certs.caFile);
        // Created after the variable is set, and the second half makes a new channel too, so each
        // one works under the trust set in its own block.
        WebhookChannel channel(QUrl(QString::fromStdString(server.Url())), kQuick);
        Outcome o;
        channel.Send(LeadAlert(), Into(o));
        ASSERT_TRUE(WaitFor([&] { return o.done; }));
        EXPECT_TRUE(o.ok) << o.why.toStdString();
        ASSERT_EQ(server.Requests().size(), 1u);
        EXPECT_EQ(QJsonDocument::fromJson(server.Requests()[0].body).object().value("rule"),
                  "lead");
    }
    {
        // A CA nobody trusts: no request reaches the server.
        ScopedEnvironment none("SSL_CERT_FILE", dir.file("missing.pem"));
        WebhookChannel channel(QUrl(QString::fromStdString(server.Url())), kQuick);
        Outcome o;
        channel.Send(LeadAlert(), Into(o));
        ASSERT_TRUE(WaitFor([&] { return o.done; }));
        EXPECT_FALSE(o.ok);
        // Still the one request from the first half: the failed handshake let nothing of the alert
        // through.
        EXPECT_EQ(server.Requests().size(), 1u);
    }
}

// Pairs a way of sending the body with a status, to show that the body has no say in whether the
// alert counts as taken.
struct BodyCase {
    const char* name;
    HookServer::Body body;
    int status;
    bool ok;
    std::size_t requests;
    const char* why;  // what the failure says, in part
};

void PrintTo(const BodyCase& c, std::ostream* os) {
    *os << c.name;
}

class WebhookAnswerBodies : public testing::TestWithParam<BodyCase> {};

// A body is read to the channel's limit or to the try's end and no further; the answer's status
// says how the try went, so a receiver that took the alert gets it once.
TEST_P(WebhookAnswerBodies, AreLeftAtTheirLimitAndTheStatusCounts) {
    const BodyCase& c = GetParam();
    HookServer server;
    server.body = c.body;
    // Enough for three tries; a case that succeeds uses only the first.
    server.script = std::deque<int>(3, c.status);
    WebhookChannel channel(QUrl(QString::fromStdString(server.Url())), kQuick);
    Outcome o;
    channel.Send(LeadAlert(), Into(o));
    ASSERT_TRUE(WaitFor([&] { return o.done; }));
    EXPECT_EQ(o.ok, c.ok) << o.why.toStdString();
    EXPECT_EQ(server.Requests().size(), c.requests);
    EXPECT_TRUE(o.why.contains(QString::fromUtf8(c.why))) << o.why.toStdString();
    // The channel closed each connection before the receiver ran out of body to send.
    EXPECT_TRUE(WaitFor([&] { return server.Disconnects() == static_cast<int>(c.requests); }));
    EXPECT_LT(server.BodyBytesSent(), HookServer::kEndlessLimit);
}

// The same endless body comes with 200 and with 500: the first ends in one request and success,
// the second in three requests and a failure that names the status. The trickle is paired with 202
// and 503 in the same way.
INSTANTIATE_TEST_SUITE_P(
    Bodies, WebhookAnswerBodies,
    testing::Values(
        BodyCase{"EndlessChunksAfter200", HookServer::Body::EndlessChunks, 200, true, 1, ""},
        BodyCase{"TwoGigabytesDeclaredAfter200", HookServer::Body::DeclaredHuge, 200, true, 1, ""},
        BodyCase{"ATrickleAfter202", HookServer::Body::Trickle, 202, true, 1, ""},
        BodyCase{"EndlessChunksAfter500", HookServer::Body::EndlessChunks, 500, false, 3,
                 "HTTP 500 (попыток: 3)"},
        BodyCase{"ATrickleAfter503", HookServer::Body::Trickle, 503, false, 3,
                 "HTTP 503 (попыток: 3)"}),
    [](const testing::TestParamInfo<BodyCase>& info) { return info.param.name; });

TEST(WebhookChannel, ARedirectIsNotFollowedAndTold) {
    for (const int status : {301, 307, 308}) {
        SCOPED_TRACE(status);
        // A second server as the redirect's target: its empty request list proves that the alert
        // was not sent on.
        HookServer elsewhere;
        HookServer server;
        server.script = std::deque<int>(3, status);
        server.location = QByteArray::fromStdString(elsewhere.Url("/other?token=1"));
        WebhookChannel channel(QUrl(QString::fromStdString(server.Url())), kQuick);
        Outcome o;
        channel.Send(LeadAlert(), Into(o));
        ASSERT_TRUE(WaitFor([&] { return o.done; }));
        EXPECT_FALSE(o.ok);
        // A redirect counts as a failed try and is repeated like any other, hence three requests.
        EXPECT_EQ(server.Requests().size(), 3u);
        EXPECT_TRUE(elsewhere.Requests().empty());
        // The message names the target's host and port but puts "..." in place of its path and
        // query, so the token in the Location header is not shown.
        const QString told = QStringLiteral(
                                 "HTTP %1, переадресация на http://127.0.0.1:%2/... не "
                                 "выполняется (попыток: 3)")
                                 .arg(status)
                                 .arg(elsewhere.Port());
        EXPECT_TRUE(o.why.contains(told)) << o.why.toStdString();
    }
}

// The fetch's rule: with alternative names present, the common name names nothing.
TEST(WebhookChannel, ACertificateThatNamesTheHostOnlyInItsCommonNameGetsNoAlert) {
    TempDir dir;
    const TestCertificates ca = MakeTestCertificates(dir.path(), "ca");
    ASSERT_TRUE(ca.ok) << ca.error;
    const TestCertificates wrong =
        MakeServerCertificate(ca, dir.path(), "wrong", "DNS:wrong.example", "127.0.0.1");
    ASSERT_TRUE(wrong.ok) << wrong.error;
    HookServer server(wrong.certificateFile, wrong.keyFile);
    ScopedEnvironment trust("SSL_CERT_FILE", ca.caFile);
    WebhookChannel channel(QUrl(QString::fromStdString(server.Url())), kQuick);
    Outcome o;
    channel.Send(LeadAlert(), Into(o));
    ASSERT_TRUE(WaitFor([&] { return o.done; }));
    EXPECT_FALSE(o.ok);
    EXPECT_TRUE(
        o.why.contains(SslReason(QSslError::HostNameMismatch) + QStringLiteral(" (попыток: 3)")))
        << o.why.toStdString();
    // The refusal comes during the handshake, so in all three tries the alert's content does not
    // leave the channel.
    EXPECT_TRUE(server.Requests().empty());
}
