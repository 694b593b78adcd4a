// Kordaxi: polls the contest's standings page, logs every reading and every change.
#include <csignal>
#include <cstdio>

#include <QApplication>
#include <QDir>
#include <QIcon>
#include <QTimer>

#include "alerts/TestAlert.h"
#include "chart/Form2.h"
#include "export/StoredMetrics.h"
#include "logs/cGMT.h"
#include "platform/Display.h"
#include "platform/Fonts.h"
#include "platform/MessageBoxes.h"
#include "platform/Priority.h"
#include "platform/QtTranslations.h"
#include "platform/ShellOpen.h"
#include "platform/SignalQuit.h"
#include "platform/SystemTrayShell.h"
#include "poller/Form1.h"
#include "poller/HeadlessPoller.h"
#include "poller/KordaxiCommandLine.h"
#include "poller/PollerPlatform.h"
#include "poller/PollerSettings.h"
#include "support/CommandLine.h"
#include "support/Registry.h"

// Modes are settled in a fixed order, and each that applies returns before a QApplication exists:
// command line answers, the test alert, headless polling, then the refusals. Only what is left
// opens the window.
int main(int argc, char** argv) {
    const CommandLineSpec commandLine = KordaxiCommandLine();
    const ParsedCommandLine parsed = ParseCommandLine(commandLine, argc, argv);
    // Zero is a finished answer with exit code 0, so a negative value alone means the program
    // should go on.
    if (const int answered = AnswerCommandLine(commandLine, parsed); answered >= 0)
        return answered;
    if (parsed.Has("--test-alert"))
        return RunTestAlert(argc, argv, parsed);
    // The poller runs beside the user's own work, windowed or headless.
    SystemPriority priority;
    // Set ahead of the headless branch so that both ways of polling get it; a test alert has
    // already returned and runs at normal priority.
    priority.SetThreadPriority(PriorityLevel::BelowNormal);
    priority.SetProcessPriority(PriorityLevel::BelowNormal);
    if (parsed.Has("--headless"))
        return RunHeadless(argc, argv, parsed);
    // Headless runs have returned by now, so either option here belongs to a windowed start, which
    // ends with exit code 2 and the usage line.
    if (parsed.Has("--metrics") || parsed.Has("--metrics-file")) {
        std::fputs(
            "Kordaxi: --metrics и --metrics-file только вместе с --headless; окну метрики "
            "задаёт настройка \"Metrics\"\n",
            stderr);
        std::fputs(UsageLine(commandLine).c_str(), stderr);
        return 2;
    }
    // Asked before QApplication is built, because its constructor aborts the process when no
    // display platform can be opened, and this message would never be printed.
    if (!DisplayConfigured()) {
        std::fputs(
            "Kordaxi: окно негде показать: нет дисплея (DISPLAY, WAYLAND_DISPLAY и "
            "QT_QPA_PLATFORM не заданы); без него опрашивает Kordaxi --headless, а сводит "
            "Confluo --merge FILE...\n",
            stderr);
        return 1;
    }

    LeaveNoSessionBusBehind();
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Kordaxi"));
    QApplication::setDesktopFileName(QStringLiteral("org.example.kordaxi"));
    QIcon icon;
    for (const int size : {16, 32, 48, 64, 128, 256})
        icon.addFile(QStringLiteral(":/icons/%1/kordaxi.png").arg(size), QSize(size, size));
    QApplication::setWindowIcon(icon);
    // Qt would otherwise end the loop when the last visible window closes; here Unloaded,
    // connected below, ends it.
    QApplication::setQuitOnLastWindowClosed(false);
    LoadQtTranslations(app);
    UseFormsFont();

    // gmt and registry are references into system. Locals are destroyed in reverse order, so
    // system, declared first, outlives the windows built on them.
    PollerPlatform system;
    const cGMT& gmt = system.gmt;
    const char separator = system.separator;
    Registry& registry = system.registry;
    QtMessageBoxes messages;
    XdgShellOpener shell;
    SystemTrayShell trayShell;

    // The window shows before the delta log is read; the reading yields to the window's start.
    Form2 chart(gmt, separator, kDeltaLogName, Form2::LoadInBackground{[&priority] {
                    // The callback holds priority by reference, so priority has to stay declared
                    // before chart.
                    priority.SetThreadPriority(PriorityLevel::Idle);
                }});
    KordaxiServices services{gmt,   system.seconds, registry,  messages,
                             shell, trayShell,      separator, StoredHost(registry, separator),
                             "."};
    Form1 main(services, chart);
    // Queued, so quit runs from the event loop after the code that raised Unloaded has returned. A
    // direct quit before exec() would be lost; a queued one waits for the loop.
    QObject::connect(&main, &Form1::Unloaded, &app, &QApplication::quit, Qt::QueuedConnection);
    // SIGTERM, SIGINT and the session's end close the program as the system would: no question.
    SignalQuit quit({SIGTERM, SIGINT, SIGHUP}, SignalQuit::Afterwards::KeepUntilExit);
    QObject::connect(&quit, &SignalQuit::Requested, &main, [&main](int) { main.SystemClose(); });
    QObject::connect(&app, &QGuiApplication::commitDataRequest, &main, &Form1::SystemClose);
    main.show();
    // The setting "Metrics" serves /metrics beside the window; trouble with it is told once
    // the window is up, and polling goes on.
    const std::unique_ptr<MetricsEndpoint> metrics = ServeStoredMetrics(
        registry, separator,
        {main.Cycle(), main.Sampling(), main.Sampling().MainAppender(), chart.DeltaAppender()},
        [&main, &messages](const QString& text) {
            // The zero timer fires once the loop runs. The text is captured by value because the
            // caller's string may be gone by then, and main as context cancels the call if the
            // window is destroyed first.
            QTimer::singleShot(0, &main, [&main, &messages, text] {
                messages.ShowWarning(&main, text, QStringLiteral("Kordaxi"));
            });
        });
    if (metrics) {
        // The window's alerts are counted too, whatever the dialog turns on later.
        metrics->AlertRulesInForce(main.Alerts().Rules());
        // The call above passes on the rules as they stand now; this connection carries later
        // changes.
        QObject::connect(
            &main.Alerts(), &WindowAlerts::RulesInForce, &main,
            [&metrics](const AlertRuleSettings& rules) { metrics->AlertRulesInForce(rules); });
        QObject::connect(&main.Alerts(), &WindowAlerts::Raised, &main,
                         [&metrics](const QString& rule) { metrics->AlertFired(rule); });
    }
    const int loop = app.exec();
    // The condition groups as (loop != 0 || AllWritten()). A loop code of 3 is returned as 3; 0
    // stays 0 when everything was written and becomes 1 when not.
    return loop != 0 || main.AllWritten() ? loop : 1;
}
