#include "export/ExportCommand.h"

#include <cstdio>
#include <string>

#include <QString>

#include "export/ContestantNamesUtf8.h"
#include "export/ExportSink.h"
#include "logs/FileFunc.h"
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
    QString text = FromAnsi(line);
    text.replace(QLatin1Char('\t'), QStringLiteral("    "));
    if (text.size() > 160)
        text = text.left(160) + QStringLiteral("…");
    return text.toStdString();
}

int Failed(const MergeResult& result) {
    switch (result.status) {
        case MergeResult::Status::Unreadable:
            std::fprintf(stderr, "Confluo: %s, line %zu does not read: %s\n", result.file.c_str(),
                         result.lineNumber, Shown(result.lineText).c_str());
            break;
        case MergeResult::Status::FileUnreadable:
            std::fprintf(stderr, "Confluo: cannot read %s: %s\n", result.file.c_str(),
                         result.error.c_str());
            break;
        case MergeResult::Status::NotLogs:
            std::fprintf(stderr, "Confluo: no header and no readable sample, not a log:");
            for (const std::string& name : result.notLogFiles)
                std::fprintf(stderr, " %s", name.c_str());
            std::fprintf(stderr, "\n");
            break;
        default:
            std::fprintf(stderr, "Confluo: the export failed: %s\n", result.error.c_str());
            break;
    }
    return 1;
}

}  // namespace

int RunExportCommand(const CommandLineSpec& spec, const ParsedCommandLine& parsed) {
    const std::string format = parsed.Value("--export").value_or("");
    if (format != "csv" && format != "openmetrics")
        return Usage(spec, "--export takes csv or openmetrics");
    if (parsed.files.empty())
        return Usage(spec, "--export needs at least one log");
    if (parsed.Has("--merge"))
        return Usage(spec, "--export and --merge go apart");
    const std::optional<std::string> output = parsed.Value("-o");
    if (output && output->empty())
        return Usage(spec, "-o needs a file name");
    for (const std::string& file : parsed.files)
        if (output && IsSameFile(*output, file))
            return Usage(spec, ("-o names a log that is read: " + file).c_str());

    ExportSink sink(format == "csv" ? ExportFormat::Csv : ExportFormat::OpenMetrics,
                    ContestantNamesUtf8());
    const MergeResult result =
        MergeLogsInto(parsed.files, ".", '.', sink, MergeOptions{.refuseUnreadable = true});
    if (result.status != MergeResult::Status::Merged)
        return Failed(result);
    TellPassedOver(result);
    const std::string text = sink.Finish();
    if (output) {
        std::string error;
        if (!ReplaceFileContent(*output, text, &error)) {
            std::fprintf(stderr, "Confluo: cannot write %s: %s\n", output->c_str(), error.c_str());
            return 1;
        }
        return 0;
    }
    if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size() ||
        std::fflush(stdout) != 0) {
        std::fprintf(stderr, "Confluo: cannot write to standard output\n");
        return 1;
    }
    return 0;
}
