/*
 * Runs a merge into the working folder without a display and turns its result into output and an
 * exit status. The message and counts go to standard output only on success, while refusals and
 * passed-over lines go to standard error, so a script can read the two apart.
 */
#include "merger/MergeCommand.h"

#include <cstdio>

#include <QCoreApplication>

#include "merger/MergeLogs.h"
#include "merger/MergeTexts.h"
#include "platform/DecimalSeparator.h"

int RunMergeCommand(const CommandLineSpec& spec, const std::vector<std::string>& files, int argc,
                    char** argv) {
    if (files.empty()) {
        std::fprintf(stderr, "Confluo: --merge нужен хотя бы один лог\n%s",
                     UsageLine(spec).c_str());
        return 2;
    }
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Confluo"));

    const MergeResult result =
        MergeLogs(files, ".", SystemDecimalSeparator(), MergeOptions{.refuseUnreadable = true});
    const MergeMessage message = MergeResultMessage(result);
    // Kept in a variable of its own, since constData() points into these bytes and both prints
    // below read them.
    const QByteArray text = message.text.toUtf8();
    if (!message.merged) {
        std::fprintf(stderr, "%s\n", text.constData());
        return 1;
    }
    std::printf("%s\nфайлов: %zu, прочитано показаний: %zu, записано показаний: %zu\n",
                text.constData(), files.size(), result.samplesRead, result.samplesWritten);
    // Reached only after a successful merge; a failed one has returned with its message alone.
    TellPassedOver(result);
    return 0;
}

void TellPassedOver(const MergeResult& result) {
    for (const MergeResult::PassedOver& file : result.passedOver)
        std::fprintf(stderr, "Confluo: %s: пропущено строк не из семи полей: %zu\n",
                     file.file.c_str(), file.lines);
}
