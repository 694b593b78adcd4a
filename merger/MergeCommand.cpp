#include "merger/MergeCommand.h"

#include <cstdio>

#include <QCoreApplication>

#include "merger/MergeLogs.h"
#include "merger/MergeTexts.h"
#include "platform/DecimalSeparator.h"

int RunMergeCommand(const CommandLineSpec& spec, const std::vector<std::string>& files, int argc,
                    char** argv) {
    if (files.empty()) {
        std::fprintf(stderr, "Confluo: --merge needs at least one log\n%s",
                     UsageLine(spec).c_str());
        return 2;
    }
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Confluo"));

    const MergeResult result =
        MergeLogs(files, ".", SystemDecimalSeparator(), MergeOptions{.refuseUnreadable = true});
    const MergeMessage message = MergeResultMessage(result);
    const QByteArray text = message.text.toUtf8();
    if (!message.merged) {
        std::fprintf(stderr, "%s\n", text.constData());
        return 1;
    }
    std::printf("%s\nfiles %zu, samples read %zu, samples written %zu\n", text.constData(),
                files.size(), result.samplesRead, result.samplesWritten);
    TellPassedOver(result);
    return 0;
}

void TellPassedOver(const MergeResult& result) {
    for (const MergeResult::PassedOver& file : result.passedOver)
        std::fprintf(stderr, "Confluo: %s: %zu %s passed over, not of seven fields\n",
                     file.file.c_str(), file.lines, file.lines == 1 ? "line" : "lines");
}
