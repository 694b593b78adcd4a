#include "alerts/TestAlert.h"

#include <cstdio>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QTimer>

#include "alerts/AlertCenter.h"
#include "alerts/DesktopChannel.h"
#include "alerts/HeadlessAlerts.h"
#include "platform/AnsiText.h"
#include "poller/PollerPlatform.h"

int RunTestAlert(int argc, char** argv, const ParsedCommandLine& parsed) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Kordaxi"));
    PollerPlatform system;
    AlertSettings settings = ReadAlertSettings(system.registry, system.separator);
    ApplyAlertOptions(WithAnsiValues(parsed), settings);
    for (const std::string& refusal : settings.refusals)
        PrintAlertLine(stderr, refusal);

    AlertCenter center(settings, system.gmt, system.separator);
    center.SetLineOut([](const std::string& line) { PrintAlertLine(stdout, line); });
    if (settings.desktop) {
        // A desktop with no session bus (a server, a timer job) has no notifications to test.
        const QDBusConnection bus = QDBusConnection::sessionBus();
        if (bus.isConnected())
            center.AddChannel(new DesktopChannel(bus));
    }
    int code = settings.refusals.empty() ? 0 : 1;
    if (center.Channels().empty()) {
        // Standard output alone proves nothing to whoever set up a channel elsewhere.
        std::fprintf(stderr,
                     "Kordaxi: нечего проверять: не заданы ни webhook, ни команда, ни "
                     "уведомления рабочего стола\n");
        code = 1;
    }
    QStringList delivered;
    center.SendTest([&code, &delivered](const QStringList& failures, const QStringList& took) {
        delivered = took;
        for (const QString& failure : failures)
            std::fprintf(stderr, "Kordaxi: %s\n", failure.toUtf8().constData());
        if (!failures.isEmpty())
            code = 1;
        QTimer::singleShot(0, qApp, &QCoreApplication::quit);
    });
    app.exec();
    // Only the channels that took it: a refused webhook is named on standard error alone.
    for (const QString& name : delivered)
        std::printf("Kordaxi: проверочное оповещение отправлено: %s\n", name.toUtf8().constData());
    return code;
}
