// Confluo: merges logs into a new delta log and opens any log in the chart.
#include <cstdio>
#include <string>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFont>
#include <QIcon>

#include "export/ChartCommand.h"
#include "export/ExportCommand.h"
#include "logs/cGMT.h"
#include "merger/ConfluoCommandLine.h"
#include "merger/MergeCommand.h"
#include "merger/MergeMessages.h"
#include "merger/calcFrm.h"
#include "platform/AfterFirstFrame.h"
#include "platform/DecimalSeparator.h"
#include "platform/Display.h"
#include "platform/Fonts.h"
#include "platform/MallocArenas.h"
#include "platform/QtTranslations.h"
#include "platform/SignalQuit.h"
#include "platform/SystemTimeZone.h"
#include "platform/UtcClock.h"
#include "support/CommandLine.h"

namespace {

// Collects one picture per size from the program's resources, so Qt can pick the nearest for a
// title bar or a task list instead of scaling a single one.
QIcon ProgramIcon() {
    QIcon icon;
    for (const int size : {16, 32, 48, 64, 128, 256})
        icon.addFile(QStringLiteral(":/icons/%1/confluo.png").arg(size), QSize(size, size));
    return icon;
}

}  // namespace

// Picks one way to run, the first that fits: an answer to the command line itself, the chart
// command, the export, the merge, and last the window.
int main(int argc, char** argv) {
    ShareMallocArenas();
    const CommandLineSpec commandLine = ConfluoCommandLine();
    const ParsedCommandLine parsed = ParseCommandLine(commandLine, argc, argv);
    // A result of 0 or more is an exit code and ends the program here; a negative one means there
    // is still work to do.
    if (const int answered = AnswerCommandLine(commandLine, parsed); answered >= 0)
        return answered;
    // Chart options are tested first, so they win when given together with --export or --merge.
    if (parsed.Has("--chart") || parsed.Has("--png") || parsed.Has("--time") ||
        parsed.Has("--hour-width") || parsed.Has("--size") || parsed.Has("--at"))
        return RunChartCommand(commandLine, parsed, argc, argv);
    if (parsed.Has("--export") || parsed.Has("-o"))
        return RunExportCommand(commandLine, parsed);
    if (parsed.Has("--merge"))
        return RunMergeCommand(commandLine, parsed.files, argc, argv);
    // Tested after the commands above have returned, so a missing display stops the window alone.
    if (!DisplayConfigured()) {
        std::fputs(
            "Confluo: окно негде показать: нет дисплея (DISPLAY, WAYLAND_DISPLAY и "
            "QT_QPA_PLATFORM не заданы); без него опрашивает Kordaxi --headless, а сводит "
            "Confluo --merge FILE...\n",
            stderr);
        return 1;
    }

    LeaveNoSessionBusBehind();
    QApplication app(argc, argv);
    SignalQuit signalQuit({SIGTERM, SIGINT}, SignalQuit::Afterwards::KeepUntilExit);
    QApplication::setApplicationName(QStringLiteral("Confluo"));
    QApplication::setDesktopFileName(QStringLiteral("org.example.confluo"));
    LoadQtTranslations(app);
    UseFormsFont();

    const SystemUtcClock clock;
    const SystemTimeZone zone;
    const cGMT gmt(zone, clock);
    BoxMergeMessages messages;
    // The form keeps references to gmt and messages, so both are declared before it and are
    // destroyed after it.
    calcFrm form(QDir::currentPath(), gmt, SystemDecimalSeparator(), messages);
    // A termination signal closes the window as the user would, which ends the program.
    QObject::connect(&signalQuit, &SignalQuit::Requested, &form, &QWidget::close);
    form.show();
    // Names come as bytes in the file system's encoding and are decoded with it; a relative one is
    // looked up in the current folder, which the form was given.
    for (const std::string& file : parsed.files)
        form.OpenLog(QFile::decodeName(QByteArray::fromStdString(file)));
    // The icon's six pictures are read and handed to the windows once they are drawn, which
    // they do not wait for.
    AfterFirstFrame([] { QApplication::setWindowIcon(ProgramIcon()); });
    return app.exec();
}
