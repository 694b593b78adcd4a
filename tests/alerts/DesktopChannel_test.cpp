/*
 * Checks how an alert travels over D-Bus to a desktop notification server, and that the fallback
 * gets it when no server or no bus can take it. The fixture starts a session bus in a temporary
 * directory and opens a named client connection to it, which its tests hand to the channel. A
 * NotificationServer on the same bus records the calls it receives. Results come back through an
 * Outcome, so a test on the bus waits for it to be done before looking at it.
 */
#include "alerts/DesktopChannel.h"

#include <gtest/gtest.h>

#include <vector>

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QStringList>
#include <QVariantMap>

#include "alerts/AlertTexts.h"
#include "tests/alerts/ChannelOutcome.h"
#include "tests/alerts/NotificationServer.h"
#include "tests/common/QtWait.h"
#include "tests/common/SessionBus.h"
#include "tests/common/TestFiles.h"

namespace {

// The title and text are those of a lead change whatever rule is named, so only the rule and the
// critical flag tell one alert from another here.
Alert Make(const char* rule, bool critical = false) {
    Alert a;
    a.rule = rule;
    a.critical = critical;
    a.title = LeadTitle();
    a.text = LeadText(MakeSample(30.7, 31.2, 9.6, 19.8, 8.7), ',');
    return a;
}

class DesktopChannelTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(bus.Running()) << bus.Error();
        client = QDBusConnection::connectToBus(QString::fromStdString(bus.Address()),
                                               QStringLiteral("client"));
        ASSERT_TRUE(client.isConnected());
    }
    // Qt keeps connections by name and connectToBus hands back an existing one of the same name.
    // Without this the next test would get a connection to the previous test's bus.
    void TearDown() override { QDBusConnection::disconnectFromBus(QStringLiteral("client")); }

    TempDir dir;
    // Declared after dir because it is built from dir.path(); on the way out the bus is destroyed
    // before its directory.
    SessionBus bus{dir.path()};
    QDBusConnection client{QString()};
};

}  // namespace

TEST_F(DesktopChannelTest, NotifiesWithTheProgramsNameIconHintsAndReplacesTheSameRule) {
    NotificationServer server(QString::fromStdString(bus.Address()));
    ASSERT_TRUE(server.Registered());
    DesktopChannel channel(client);
    int fallbacks = 0;
    channel.SetFallback([&](const Alert&) { ++fallbacks; });

    Outcome first, second, broken, gap;
    channel.Send(Make(kLeadRule), Into(first));
    ASSERT_TRUE(WaitFor([&] { return first.done; }));
    // Sent only once the first is done, so the id returned for the first is known and can be
    // passed as the one to replace.
    channel.Send(Make(kLeadRule), Into(second));
    ASSERT_TRUE(WaitFor([&] { return second.done; }));
    channel.Send(Make(kBrokenRule, true), Into(broken));
    channel.Send(Make(kGapRule), Into(gap));
    ASSERT_TRUE(WaitFor([&] { return broken.done && gap.done; }));
    EXPECT_TRUE(first.ok && second.ok && broken.ok && gap.ok) << first.why.toStdString();
    EXPECT_EQ(fallbacks, 0);

    const std::vector<NotificationServer::Call>& calls = server.Calls();
    ASSERT_EQ(calls.size(), 4u);
    const NotificationServer::Call& c = calls[0];
    EXPECT_EQ(c.appName, "Kordaxi");
    EXPECT_EQ(c.replacesId, 0u);
    EXPECT_EQ(c.icon, "kordaxi");
    EXPECT_EQ(c.summary, QString::fromUtf8("Смена лидера"));
    EXPECT_EQ(c.body, QString::fromUtf8("Лидирует Tarvelko Tolmar (31,20 %), на 0,50 п. впереди "
                                        "Kordaxi Volimir (30,70 %)"));
    EXPECT_TRUE(c.actions.isEmpty());
    EXPECT_EQ(c.hints.value("desktop-entry").toString(), "org.example.kordaxi");
    EXPECT_EQ(c.hints.value("urgency").toInt(), 1);
    // toInt() would accept any integer type, so the type is checked separately: the notification
    // specification wants urgency as a byte.
    EXPECT_EQ(c.hints.value("urgency").metaType(), QMetaType::fromType<uchar>());
    EXPECT_EQ(c.timeout, -1);
    // The second of the same rule replaces the first; other rules stand on their own.
    EXPECT_EQ(calls[1].replacesId, c.returnedId);
    EXPECT_EQ(calls[2].replacesId, 0u);
    EXPECT_EQ(calls[2].hints.value("urgency").toInt(), 2);
    EXPECT_EQ(calls[3].replacesId, 0u);
    EXPECT_EQ(calls[3].hints.value("urgency").toInt(), 1);
}

TEST_F(DesktopChannelTest, WithNoNotificationServerTheFallbackShowsIt) {
    DesktopChannel channel(client);
    std::vector<std::string> shown;
    channel.SetFallback([&](const Alert& a) { shown.push_back(a.rule); });
    Outcome o;
    channel.Send(Make(kGapRule), Into(o));
    ASSERT_TRUE(WaitFor([&] { return o.done; }));
    EXPECT_FALSE(o.ok);
    EXPECT_TRUE(o.why.startsWith(QStringLiteral("рабочий стол: "))) << o.why.toStdString();
    EXPECT_EQ(shown, std::vector<std::string>{"gap"});
}

TEST(DesktopChannel, WithNoBusAtAllTheFallbackShowsIt) {
    DesktopChannel channel(QDBusConnection(QStringLiteral("never-connected")));
    int shown = 0;
    channel.SetFallback([&](const Alert&) { ++shown; });
    Outcome o;
    // There is no wait here, so with no connection the channel must call both the fallback and the
    // outcome before Send returns.
    channel.Send(Make(kLeadRule), Into(o));
    EXPECT_TRUE(o.done);
    EXPECT_FALSE(o.ok);
    EXPECT_EQ(shown, 1);
}
