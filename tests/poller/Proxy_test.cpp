// The fetch and the webhook through a real proxy, Debian's tinyproxy on loopback: the proxy from
// the environment, no_proxy's address ranges, a proxy that is down, and one that cannot be used.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <QHostAddress>
#include <QSslError>
#include <QUrl>

#include "alerts/WebhookChannel.h"
#include "platform/EnvironmentProxy.h"
#include "tests/alerts/ChannelOutcome.h"
#include "tests/common/ChildProgram.h"
#include "tests/common/FetchPoller.h"
#include "tests/common/HookServer.h"
#include "tests/common/LoopbackPort.h"
#include "tests/common/SiteProcess.h"
#include "tests/common/TestCertificates.h"
#include "tests/common/TestFiles.h"
#include "tests/common/TinyProxy.h"

namespace {

using Poller = FetchPoller;

class ViaProxy : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(std::filesystem::exists("/usr/bin/tinyproxy"))
            << "scripts/install-deps.sh installs tinyproxy";
        ASSERT_TRUE(proxy.Up()) << proxy.Why();
        certificates = MakeTestCertificates(dir.path(), "site");
        ASSERT_TRUE(certificates.ok) << certificates.error;
    }
    // Whatever the machine's environment says, this test's settings alone.
    ScopedEnvironment noneHttp{"http_proxy", ""};
    ScopedEnvironment noneHttps{"https_proxy", ""};
    ScopedEnvironment noneHttpsUpper{"HTTPS_PROXY", ""};
    ScopedEnvironment noneNo{"no_proxy", ""};
    ScopedEnvironment noneNoUpper{"NO_PROXY", ""};
    TempDir dir;
    TinyProxy proxy{dir.path()};
    TestCertificates certificates;
};

TEST_F(ViaProxy, TheFetchGoesThroughTheEnvironmentsProxyOverHttpAndHttps) {
    const ScopedEnvironment caFile("SSL_CERT_FILE", certificates.caFile);
    for (const bool tls : {false, true}) {
        SCOPED_TRACE(tls ? "https" : "http");
        TempDir siteDir;
        std::vector<std::string> args = {"--seed", "7"};
        if (tls)
            args.insert(args.end(), {"--tls", certificates.certificateFile, certificates.keyFile});
        SiteProcess site(CONTEST_SITE_BINARY, siteDir.file("site.log"), args);
        ASSERT_NE(site.port(), 0);
        const ScopedEnvironment via(tls ? "https_proxy" : "http_proxy", proxy.Address());
        Poller poller(std::string(tls ? "https://" : "http://") + site.host());
        ASSERT_TRUE(poller.Fetch());
        EXPECT_EQ(poller.Caption(), poller.DurationCaption());
        EXPECT_EQ(poller.Readings(), 1u);
        const std::string asked = tls ? "CONNECT " + site.host() + " HTTP/1.1"
                                      : "GET http://" + site.host() + "/final HTTP/1.1";
        EXPECT_EQ(Lines(proxy.Log(), "Request (file descriptor").size(), 1u) << proxy.Log();
        EXPECT_EQ(Lines(proxy.Log(), asked).size(), 1u) << proxy.Log();
        EXPECT_EQ(site.Stop(), 0);
        // The next scheme's line is counted alone.
        WriteFile(dir.file("tinyproxy.log"), "");
    }
}

TEST_F(ViaProxy, AnAddressRangeInNoProxyGoesDirectAndADeadProxyIsNamed) {
    SiteProcess site(CONTEST_SITE_BINARY, dir.file("site.log"), {"--seed", "7"});
    ASSERT_NE(site.port(), 0);
    const int dead = FreeLoopbackPort();
    const ScopedEnvironment via("http_proxy", "http://127.0.0.1:" + std::to_string(dead));
    const struct {
        const char* noProxy;
        bool direct;
    } cases[] = {{"127.0.0.0/8", true},
                 {"example.org, 127.0.0.1/32", true},
                 {"10.0.0.0/8", false},
                 {"::1/128", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.noProxy);
        const ScopedEnvironment no("no_proxy", c.noProxy);
        Poller poller("http://" + site.host());
        ASSERT_TRUE(poller.Fetch());
        if (c.direct) {
            EXPECT_EQ(poller.Caption(), poller.DurationCaption());
            EXPECT_EQ(poller.Readings(), 1u);
            continue;
        }
        // The site is up: what refused is the proxy, and the error says which.
        EXPECT_TRUE(poller.Caption().startsWith(QStringLiteral("Ошибко!, ")))
            << poller.Caption().toStdString();
        EXPECT_TRUE(poller.Caption().endsWith(QStringLiteral(" (прокси 127.0.0.1:%1)").arg(dead)))
            << poller.Caption().toStdString();
        EXPECT_EQ(poller.Readings(), 0u);
    }
}

TEST_F(ViaProxy, AnHttpsProxyIsRefusedAndNothingGoesDirectInstead) {
    const ScopedEnvironment caFile("SSL_CERT_FILE", certificates.caFile);
    SiteProcess site(CONTEST_SITE_BINARY, dir.file("site.log"),
                     {"--seed", "7", "--tls", certificates.certificateFile, certificates.keyFile});
    ASSERT_NE(site.port(), 0);
    const std::string named = "https://127.0.0.1:" + std::to_string(proxy.Port());
    const ScopedEnvironment via("https_proxy", named);
    const QString refusal = QStringLiteral(
                                "прокси %1 не используется: к прокси по https:// подключиться "
                                "нельзя, только по http:// или socks5://")
                                .arg(QString::fromStdString(named));
    EXPECT_EQ(EnvironmentProxyFactory::RefusalsInEnvironment(), QStringList{refusal});

    Poller poller("https://" + site.host());
    ASSERT_TRUE(poller.Fetch());
    EXPECT_EQ(poller.Caption(), QStringLiteral("Ошибко!, ") + refusal);
    EXPECT_EQ(poller.Readings(), 0u);
    EXPECT_TRUE(Lines(site.Log(), " GET /final ").empty()) << site.Log();
    EXPECT_TRUE(Lines(proxy.Log(), "Request (file descriptor").empty()) << proxy.Log();

    // The headless poller says so before its first fetch.
    TempDir run;
    std::filesystem::create_directories(run.file("config"));
    ChildProgram kordaxi(
        {KORDAXI_BINARY, "--headless"}, run.path(), run.path(),
        {"XDG_CONFIG_HOME=" + run.file("config"), "KORDAXI_HOST=https://" + site.host(),
         "HOME=" + run.path(), "https_proxy=" + named},
        kDisplayVariables);
    const std::string line = "Kordaxi: " + refusal.toStdString() + "\n";
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (kordaxi.Err().find(line) == std::string::npos &&
           std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    kordaxi.Signal(SIGTERM);
    EXPECT_EQ(kordaxi.Wait(), 0);
    EXPECT_NE(kordaxi.Err().find(line), std::string::npos) << kordaxi.Err();
}

TEST_F(ViaProxy, TheWebhookGoesThroughTheProxyToo) {
    HookServer hook;
    const ScopedEnvironment via("http_proxy", proxy.Address());
    WebhookChannel channel(QUrl(QString::fromStdString(hook.Url("/hook"))), {2000, {20, 40}});
    Alert alert;
    alert.rule = "lead";
    alert.title = "t";
    alert.text = "x";
    Outcome o;
    channel.Send(alert, Into(o));
    ASSERT_TRUE(WaitFor([&] { return o.done; }, kEventLimitMs));
    EXPECT_TRUE(o.ok) << o.why.toStdString();
    ASSERT_EQ(hook.Requests().size(), 1u);
    EXPECT_EQ(Lines(proxy.Log(), "POST " + hook.Url("/hook") + " HTTP/1.1").size(), 1u)
        << proxy.Log();
}

TEST(EnvironmentProxy, NoProxyTakesAddressRanges) {
    EnvironmentProxyFactory factory(QStringLiteral("proxy.example:3128"), QString(),
                                    QStringLiteral("127.0.0.0/8, 192.168.0.0/16,fd00::/8"));
    const struct {
        const char* url;
        bool proxied;
    } cases[] = {
        {"http://127.0.0.1/", false},   {"http://127.200.1.2:8080/", false},
        {"http://192.168.7.9/", false}, {"http://192.169.0.1/", true},
        {"http://[fd12::1]/", false},   {"http://[::1]/", true},
        {"http://localhost/", true},  // a range holds addresses, not names
        {"http://128.0.0.1/", true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(factory.ProxyFor(QUrl(QString::fromLatin1(c.url))).type(),
                  c.proxied ? QNetworkProxy::HttpProxy : QNetworkProxy::NoProxy)
            << c.url;
    }
}

TEST(EnvironmentProxy, AProxyThatCannotBeUsedIsRefusedAndCarriesNothing) {
    const struct {
        const char* value;
        const char* why;
    } cases[] = {
        {"https://proxy.example:3129",
         "прокси https://proxy.example:3129 не используется: к "
         "прокси по https:// подключиться нельзя"},
        {"https://user:secret@proxy.example", "прокси https://proxy.example не используется"},
        {"ftp://proxy.example:21", "схема \"ftp\" не http и не socks5"},
        {"http://", "не используется: это не адрес прокси"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        EnvironmentProxyFactory factory(QString::fromUtf8(c.value), QString::fromUtf8(c.value),
                                        QStringLiteral("direct.example"));
        for (const char* scheme : {"http", "https"}) {
            const QString why = factory.Refusal(QString::fromLatin1(scheme));
            EXPECT_TRUE(why.contains(QString::fromUtf8(c.why))) << why.toStdString();
            EXPECT_FALSE(why.contains(QStringLiteral("secret"))) << why.toStdString();
            const QUrl url(QString::fromLatin1(scheme) + QStringLiteral("://site.example/"));
            const QList<QNetworkProxy> proxies = factory.queryProxy(QNetworkProxyQuery(url));
            ASSERT_EQ(proxies.size(), 1);
            EXPECT_EQ(proxies[0].type(), QNetworkProxy::FtpCachingProxy);
        }
        // What no_proxy names still goes direct.
        EXPECT_EQ(factory.ProxyFor(QUrl(QStringLiteral("http://direct.example/"))).type(),
                  QNetworkProxy::NoProxy);
    }
}

}  // namespace
