// The main window's alerts: the dialog from the client area's context menu, and alerts from
// the window's fetches through the desktop's notifications on a session bus of the test's own,
// the tray balloon where no notification server answers.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <QAction>
#include <QMenu>
#include <QTcpServer>
#include <QTcpSocket>

#include "alerts/AlertSettings.h"
#include "alerts/AlertTexts.h"
#include "tests/alerts/NotificationServer.h"
#include "tests/common/PollerFixture.h"
#include "tests/common/QtWait.h"
#include "tests/common/SessionBus.h"
#include "tools/contest_site/SitePages.h"

namespace {

// Callers store their values before Start, so the window already finds them in the registry when
// it sets up its alerts.
void Store(Registry& registry, const char* name, const RegVariant& value, std::int32_t type) {
    registry.SetValue(HKEY_CURRENT_USER, kAlertSettingsKey, name, type, RegVariant(), value);
}

// An empty menu gives null, so the caller's ASSERT_NE stops the test instead of front() being
// called on an empty list, which is undefined.
QAction* AlertsAction(Form1& form) {
    const QList<QAction*> actions = form.Alerts().ContextMenu()->actions();
    return actions.isEmpty() ? nullptr : actions.front();
}

}  // namespace

TEST(WindowAlerts, TheDialogFromTheContextMenuStoresWhatItAccepts) {
    PollerFixture p;
    p.Start();
    p.form->show();
    // The client area asks for its menu; the tray icon's presses are left as they were.
    EXPECT_EQ(p.form->contextMenuPolicy(), Qt::CustomContextMenu);
    // Emitting the signal by hand stands in for a right click, so no real mouse event has to reach
    // the window.
    Q_EMIT p.form->customContextMenuRequested(QPoint(10, 10));
    ASSERT_TRUE(WaitFor([&] { return p.form->Alerts().ContextMenu()->isVisible(); }));
    // The popup is closed again before its action is triggered directly, so an open menu does not
    // stay in front of the dialog.
    p.form->Alerts().ContextMenu()->hide();
    QAction* action = AlertsAction(*p.form);
    ASSERT_NE(action, nullptr);
    EXPECT_EQ(action->text(), QStringLiteral("Оповещения…"));
    action->trigger();
    AlertsDialog* dialog = p.form->findChild<AlertsDialog*>();
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Оповещения"));
    EXPECT_FALSE(dialog->Lead()->isChecked());
    EXPECT_EQ(dialog->Hold()->text(), "2");
    EXPECT_TRUE(dialog->Desktop()->isChecked());
    // No alert rule is switched on yet, so there is no center; accepting the dialog below brings
    // one into being without a restart.
    EXPECT_EQ(p.form->Alerts().Center(), nullptr);

    dialog->Lead()->setChecked(true);
    // Two bad fields at once: the refusal has to name both, one per line, and the dialog has to
    // stay open.
    dialog->Gap()->setText(QStringLiteral("-1"));
    dialog->Webhook()->setText(QStringLiteral("ftp://x/"));
    dialog->Ok()->click();
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_EQ(dialog->Refusal()->text(),
              QStringLiteral("Разрыв: разрыв не может быть отрицательным\nВеб-хук: неизвестная "
                             "схема «ftp», нужна http или https"));
    EXPECT_FALSE(ReadAlertSettings(p.registry, ',').rules.lead);  // nothing stored

    // The decimal separator is a comma here, matching the ',' handed to ReadAlertSettings, so
    // "1,5" has to come back as 1.5.
    dialog->Gap()->setText(QStringLiteral("1,5"));
    // No desktop: the session bus is the next test's.
    dialog->Desktop()->setChecked(false);
    dialog->Webhook()->setText(QStringLiteral("http://127.0.0.1:9/hook"));
    dialog->Ok()->click();
    ASSERT_TRUE(WaitFor([&] { return !dialog->isVisible(); }));
    const AlertSettings s = ReadAlertSettings(p.registry, ',');
    EXPECT_TRUE(s.rules.lead);
    EXPECT_EQ(s.rules.gap, 1.5);
    EXPECT_EQ(s.webhook, "http://127.0.0.1:9/hook");
    EXPECT_FALSE(s.desktop);
    ASSERT_NE(p.form->Alerts().Center(), nullptr);
    // The stored value alone is not enough: the running rules must carry the new gap too.
    EXPECT_EQ(p.form->Alerts().Center()->Rules().Settings().gap, 1.5);
}

TEST(WindowAlerts, FetchesAlertOnTheDesktopAndInTheBalloonWithoutAServer) {
    // Declared before the bus, so the directory is destroyed after the bus that was given its
    // path.
    TempDir busDir;
    SessionBus bus(busDir.path());
    ASSERT_TRUE(bus.Running()) << bus.Error();
    // Before anything in this process asks for the session bus.
    setenv("DBUS_SESSION_BUS_ADDRESS", bus.Address().c_str(), 1);
    // Held by pointer so that the test can drop the server halfway while the bus itself keeps
    // running.
    auto server = std::make_unique<NotificationServer>(QString::fromStdString(bus.Address()));
    ASSERT_TRUE(server->Registered());

    PollerFixture p;
    // With hold and broken at 1, a single fetch is enough to raise each alert; the dialog's hold
    // would otherwise start at 2.
    Store(p.registry, kAlertLeadName, std::int32_t{1}, REG_DWORD);
    Store(p.registry, kAlertHoldName, std::int32_t{1}, REG_DWORD);
    Store(p.registry, kAlertBrokenName, std::int32_t{1}, REG_DWORD);
    p.Start();
    p.form->show();
    std::vector<QString> raised;
    QObject::connect(&p.form->Alerts(), &WindowAlerts::Raised,
                     [&](const QString& rule) { raised.push_back(rule); });

    // The first page sets the leader and the second swaps the first two counts, which gives one
    // alert. The counts add up to 1000, so the 407 now in second place is the 40,70 % expected in
    // the text.
    p.form->PosesGet(StandingsPage({407, 278, 96, 198, 21}));
    p.form->PosesGet(StandingsPage({278, 407, 96, 198, 21}));
    // Notifications travel over the bus, so each step waits for its calls to arrive before the
    // next fetch. That keeps the indexes into the calls below fixed.
    ASSERT_TRUE(WaitFor([&] { return server->Calls().size() == 1; }));
    p.form->PosesGet(NoMarkersPage());
    ASSERT_TRUE(WaitFor([&] { return server->Calls().size() == 2; }));
    // One good page raises two alerts: the readings are back, and 407 is again in first place,
    // which changes the leader once more. The count therefore goes from 2 to 4.
    p.form->PosesGet(StandingsPage({407, 278, 96, 198, 21}));
    ASSERT_TRUE(WaitFor([&] { return server->Calls().size() == 4; }));
    EXPECT_EQ(raised, (std::vector<QString>{"lead", "broken", "broken", "lead"}));

    const auto& calls = server->Calls();
    EXPECT_EQ(calls[0].summary, QStringLiteral("Смена лидера"));
    EXPECT_TRUE(calls[0].body.startsWith(QStringLiteral("Лидирует Tarvelko Tolmar (40,70 %)")))
        << calls[0].body.toStdString();
    EXPECT_EQ(calls[0].hints.value("desktop-entry").toString(), "org.example.kordaxi");
    EXPECT_EQ(calls[1].summary, QStringLiteral("Наблюдение прервано"));
    // In the desktop notification standard urgency 2 is critical and 1 is normal, so the break is
    // urgent and the recovery below is not.
    EXPECT_EQ(calls[1].hints.value("urgency").toInt(), 2);
    EXPECT_TRUE(calls[1].body.endsWith(QStringLiteral("на странице нет результатов")));
    // The readings back replace the broken watch's notification; the new leader the old one.
    EXPECT_EQ(calls[2].summary, QStringLiteral("Показания снова идут"));
    EXPECT_EQ(calls[2].replacesId, calls[1].returnedId);
    EXPECT_EQ(calls[2].hints.value("urgency").toInt(), 1);
    EXPECT_EQ(calls[3].replacesId, calls[0].returnedId);

    // Nobody takes the name any more: the tray balloon tells it.
    server.reset();
    // Balloons shown earlier must not satisfy the wait, so the search starts at the calls made
    // from here on.
    const std::size_t before = p.tray.calls.size();
    p.form->PosesGet(NoMarkersPage());
    ASSERT_TRUE(WaitFor([&] {
        for (std::size_t i = before; i < p.tray.calls.size(); ++i)
            if (std::string(p.tray.calls[i].data.szInfoTitle.data()) ==
                To1251("Наблюдение прервано"))
                return true;
        return false;
    }));
}

TEST(WindowAlerts, TheWindowsFailedFetchesGiveTheirCause) {
    QTcpServer server;
    // No port is given, so the system picks a free one. The server accepts connections but sends
    // no answer, which leaves a fetch hanging until it times out.
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost));
    std::vector<QTcpSocket*> clients;
    QObject::connect(&server, &QTcpServer::newConnection,
                     [&] { clients.push_back(server.nextPendingConnection()); });
    PollerFixture p;
    Store(p.registry, kAlertBrokenName, std::int32_t{1}, REG_DWORD);
    // Desktop notifications are off, so this test needs no session bus and listens to the center's
    // own signal.
    Store(p.registry, kAlertDesktopName, std::int32_t{0}, REG_DWORD);
    p.Start("127.0.0.1:" + std::to_string(server.serverPort()));
    // With the timer stopped, fetches start where the test calls for them and cannot add alerts of
    // their own.
    p.form->Cycle().Timer1().stop();
    ASSERT_NE(p.form->Alerts().Center(), nullptr);
    std::vector<Alert> told;
    QObject::connect(p.form->Alerts().Center(), &AlertCenter::Raised,
                     [&](const Alert& a) { told.push_back(a); });

    p.form->GetPoses();
    // The connection has to be there before the clock moves, so that the time-out hits a fetch
    // already under way.
    ASSERT_TRUE(WaitFor([&] { return !clients.empty(); }));
    // The test's clock jumps 45.1 seconds and the tick is called by hand, so the time-out comes
    // without a real wait.
    p.seconds.Advance(45.1);
    p.form->Cycle().Timer2Tick();
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told[0].text, BrokenText(1, 22.5 / 24, "Time out"));

    // A good page ends the break and is told as the second alert. Without it the next failure
    // would belong to the same break instead of starting a new one.
    p.form->PosesGet(StandingsPage({407, 278, 96, 198, 21}));
    ASSERT_EQ(told.size(), 2u);
    // Nothing listens on the port after this, so the next connection is refused: a different cause
    // from the time-out, and the text must show it.
    server.close();
    p.form->GetPoses();
    ASSERT_TRUE(WaitFor([&] { return told.size() == 3; }));
    EXPECT_EQ(told[2].text, BrokenText(1, 22.5 / 24, To1251("в соединении отказано")));
}
