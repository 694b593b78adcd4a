// Kordaxi: polls the contest's standings page, logs every reading and every change.
#include <csignal>

#include <QApplication>
#include <QDir>
#include <QIcon>

#include "chart/Form2.h"
#include "logs/cGMT.h"
#include "platform/Fonts.h"
#include "platform/MessageBoxes.h"
#include "platform/QtTranslations.h"
#include "platform/ShellOpen.h"
#include "platform/SignalQuit.h"
#include "platform/SystemTrayShell.h"
#include "poller/Form1.h"
#include "poller/HeadlessPoller.h"
#include "poller/PollerPlatform.h"
#include "poller/PollerSettings.h"
#include "support/CommandLine.h"
#include "support/Registry.h"

int main(int argc, char** argv) {
    const CommandLineSpec commandLine = KordaxiCommandLine();
    const ParsedCommandLine parsed = ParseCommandLine(commandLine, argc, argv);
    if (const int answered = AnswerCommandLine(commandLine, parsed); answered >= 0)
        return answered;
    if (parsed.Has("--headless"))
        return RunHeadless(argc, argv);

    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Kordaxi"));
    QApplication::setDesktopFileName(QStringLiteral("org.example.kordaxi"));
    QIcon icon;
    for (const int size : {16, 32, 48, 64, 128, 256})
        icon.addFile(QStringLiteral(":/icons/%1/kordaxi.png").arg(size), QSize(size, size));
    QApplication::setWindowIcon(icon);
    QApplication::setQuitOnLastWindowClosed(false);
    LoadQtTranslations(app);
    RegisterCompatibleFonts();
    if (const QFont forms = FormsFont(); forms != QFont())
        QApplication::setFont(forms);

    PollerPlatform system;
    const cGMT& gmt = system.gmt;
    const char separator = system.separator;
    Registry& registry = system.registry;
    QtMessageBoxes messages;
    XdgShellOpener shell;
    SystemTrayShell trayShell;

    Form2 chart(gmt, separator);
    KordaxiServices services{gmt,   system.seconds, registry,  messages,
                             shell, trayShell,      separator, StoredHost(registry, separator),
                             "."};
    Form1 main(services, chart);
    QObject::connect(&main, &Form1::Unloaded, &app, &QApplication::quit, Qt::QueuedConnection);
    // SIGTERM, SIGINT and the session's end close the program as the system would: no question.
    SignalQuit quit({SIGTERM, SIGINT, SIGHUP});
    QObject::connect(&quit, &SignalQuit::Requested, &main, [&main](int) { main.SystemClose(); });
    QObject::connect(&app, &QGuiApplication::commitDataRequest, &main, &Form1::SystemClose);
    main.show();
    const int loop = app.exec();
    return loop != 0 || main.AllWritten() ? loop : 1;
}
