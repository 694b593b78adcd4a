/*
 * Turns a parsed command line into one export. The checks of the call come first and return 2
 * before the merge starts; the merge then feeds the sink, and the finished text goes out in a
 * single step. Because nothing is put out until the merge reports Merged, a failed merge leaves no
 * half-written result behind.
 */
#include "export/ExportCommand.h"

#include <cstdio>
#include <string>

#include <QString>

#include "export/ContestantNamesUtf8.h"
#include "export/ExportSink.h"
#include "logs/FileFunc.h"
#include "logs/ReasonText.h"
#include "merger/MergeCommand.h"
#include "merger/MergeLogs.h"
#include "platform/AnsiText.h"

namespace {

int Usage(const CommandLineSpec& spec, const char* why) {
    std::fprintf(stderr, "Confluo: %s\n%s", why, UsageLine(spec).c_str());
    return 2;
}

// The line as the user can read it: the log's own bytes are Windows-1251.
std::string Shown(const std::string& line) {
    // Tabs are widened before the cut, so the limit counts what is shown: 157 characters and one
    // tab become 161 and are cut to 160 plus the ellipsis.
    QString text = FromAnsi(line);
    text.replace(QLatin1Char('\t'), QStringLiteral("    "));
    if (text.size() > 160)
        text = text.left(160) + QStringLiteral("…");
    return text.toStdString();
}

// Expects a status other than Merged: whatever has no case of its own falls to the default and is
// told as a failed output.
int Failed(const MergeResult& result) {
    switch (result.status) {
        case MergeResult::Status::Unreadable:
            std::fprintf(stderr, "Confluo: %s, строка %zu не читается: %s\n", result.file.c_str(),
                         result.lineNumber, Shown(result.lineText).c_str());
            break;
        case MergeResult::Status::FileUnreadable:
            std::fprintf(stderr, "Confluo: не удалось прочитать %s: %s\n", result.file.c_str(),
                         ReasonText(result.error).c_str());
            break;
        case MergeResult::Status::NotLogs:
            std::fprintf(stderr, "Confluo: ни заголовка, ни читаемой записи, это не логи:");
            for (const std::string& name : result.notLogFiles)
                std::fprintf(stderr, " %s", name.c_str());
            std::fprintf(stderr, "\n");
            break;
        default:
            std::fprintf(stderr, "Confluo: вывод не удался: %s\n",
                         ReasonText(result.error).c_str());
            break;
    }
    return 1;
}

}  // namespace

int RunExportCommand(const CommandLineSpec& spec, const ParsedCommandLine& parsed) {
    const std::string format = parsed.Value("--export").value_or("");
    if (format != "csv" && format != "openmetrics")
        return Usage(spec, "--export принимает csv или openmetrics");
    if (parsed.files.empty())
        return Usage(spec, "--export нужен хотя бы один лог");
    if (parsed.Has("--merge"))
        return Usage(spec, "--export и --merge не идут вместе");
    // No value means standard output, while an empty name is a wrong call, so the two must stay
    // distinguishable.
    const std::optional<std::string> output = parsed.Value("-o");
    if (output && output->empty())
        return Usage(spec, "-o нужно имя файла");
    // OUT is replaced whole, so an input named as OUT would lose its log to the export. Each input
    // is compared before the merge begins.
    for (const std::string& file : parsed.files)
        if (output && IsSameFile(*output, file))
            return Usage(spec, ("-o называет читаемый лог: " + file).c_str());

    ExportSink sink(format == "csv" ? ExportFormat::Csv : ExportFormat::OpenMetrics,
                    ContestantNamesUtf8());
    const MergeResult result =
        MergeLogsInto(parsed.files, ".", '.', sink, MergeOptions{.refuseUnreadable = true});
    if (result.status != MergeResult::Status::Merged)
        return Failed(result);
    TellPassedOver(result);
    // Finish empties the sink, so it is called once and the text is kept for either way out.
    const std::string text = sink.Finish();
    if (output) {
        std::string error;
        if (!ReplaceFileContent(*output, text, &error)) {
            // The reason names the file.
            std::fprintf(stderr, "Confluo: %s\n", ReasonText(error).c_str());
            return 1;
        }
        return 0;
    }
    // fwrite may only fill the stream's buffer, and a full disk can then show up first at the
    // flush; 0 is returned only when both succeed.
    if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size() ||
        std::fflush(stdout) != 0) {
        std::fprintf(stderr, "Confluo: не удалось записать в стандартный вывод\n");
        return 1;
    }
    return 0;
}
