/*
 * Runs the chart command from argument checks to written PNG. Every wrong argument returns 2
 * before the log is probed or the toolkit started. After that the log is opened once as a test,
 * the application object is created, the history is loaded on this thread, and the picture is
 * drawn and written; a failure in reading or writing returns 1.
 */
#include "export/ChartCommand.h"

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <string>

#include <QFile>
#include <QFont>
#include <QGuiApplication>

#include "chart/PictureFile.h"
#include "chart/SampleHistory.h"
#include "export/ChartPicture.h"
#include "logs/FileFunc.h"
#include "logs/ReasonText.h"
#include "logs/cGMT.h"
#include "platform/DecimalSeparator.h"
#include "platform/Fonts.h"
#include "platform/SystemTimeZone.h"
#include "platform/UtcClock.h"

namespace {

int Usage(const CommandLineSpec& spec, const std::string& why) {
    std::fprintf(stderr, "Confluo: %s\n%s", why.c_str(), UsageLine(spec).c_str());
    return 2;
}

// The whole text must be the number: "12x" stops at the x, so end falls short and it fails, as do
// an empty text, a leading space or plus, and a value too large for int. value may already be
// changed on failure, so callers must not use it then.
bool ReadInt(std::string_view text, int& value) {
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    return !text.empty() && ec == std::errc() && end == text.data() + text.size();
}

}  // namespace

int RunChartCommand(const CommandLineSpec& spec, const ParsedCommandLine& parsed, int argc,
                    char** argv) {
    const std::string log = parsed.Value("--chart").value_or("");
    const std::string png = parsed.Value("--png").value_or("");
    if (log.empty() || png.empty())
        return Usage(spec, "--chart FILE.log нужен --png OUT.png");
    if (!parsed.files.empty())
        return Usage(spec, "--chart рисует один лог, лишний: " + parsed.files.front());
    // Writing the PNG replaces the file at its path whole, which would destroy the log.
    if (IsSameFile(png, log))
        return Usage(spec, "--png называет сам рисуемый лог: " + log);
    ChartPictureOptions options;
    options.withTime = parsed.Has("--time");
    // The range is checked even without --time, although the width is then not used for drawing.
    if (const std::optional<std::string> width = parsed.Value("--hour-width")) {
        if (!ReadInt(*width, options.hourWidth) || options.hourWidth < 5 || options.hourWidth > 150)
            return Usage(spec, "--hour-width принимает целое число от 5 до 150");
    }
    if (const std::optional<std::string> size = parsed.Value("--size")) {
        const std::size_t x = size->find('x');
        int w = 0, h = 0;
        // "800x600" splits at index 3 into 800 and 600; "800x600x2" fails because "600x2" is not
        // wholly a number.
        if (x == std::string::npos || !ReadInt(std::string_view(*size).substr(0, x), w) ||
            !ReadInt(std::string_view(*size).substr(x + 1), h) || w < 1 || h < 1 || w > 16384 ||
            h > 16384)
            return Usage(spec, "--size принимает WxH, каждое от 1 до 16384");
        options.area = QSize(w, h);
    }
    if (const std::optional<std::string> at = parsed.Value("--at")) {
        if (*at != "oldest" && *at != "newest")
            return Usage(spec, "--at принимает oldest или newest");
        options.newest = *at == "newest";
    }
    // A log that is not there draws an empty chart in the window; here it is a mistake.
    {
        std::size_t size = 0;
        std::string refusal;
        const OpenFile file(OpenForReading(log, size, &refusal));
        // An empty refusal is told as a missing file; otherwise the refusal gives the reason.
        if (file.fd < 0) {
            std::fprintf(
                stderr, "Confluo: не удалось прочитать %s: %s\n", log.c_str(),
                refusal.empty() ? SystemErrorText(ENOENT).c_str() : ReasonText(refusal).c_str());
            return 1;
        }
    }

    // The same drawing wherever it runs, and no display needed: a timer job has none. The
    // toolkit's notes about that platform would only fill a timer job's mail.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& text) {
        if (type == QtCriticalMsg || type == QtFatalMsg)
            std::fprintf(stderr, "Confluo: %s\n", text.toLocal8Bit().constData());
    });
    // Created only after the platform variable and the message handler are set: the constructor
    // reads the first and may already send messages to the second.
    QGuiApplication app(argc, argv);
    QGuiApplication::setApplicationName(QStringLiteral("Confluo"));
    UseFormsFont();

    const SystemUtcClock clock;
    const SystemTimeZone zone;
    // gmt is declared before history, which keeps a reference to it and so must be destroyed
    // first.
    const cGMT gmt(zone, clock);
    // No delta log of its own: the chart shows the named log alone.
    SampleHistory history(gmt, SystemDecimalSeparator(), std::string());
    // This can rewrite the log: if its newest sample is 2 hours ahead of the GMT clock in a zone 3
    // hours east, the file is converted to GMT and read again.
    const LoadReport report = history.RELOADLOG(log);
    if (!report.refused.empty()) {
        std::fprintf(stderr, "Confluo: не удалось прочитать %s: %s\n", log.c_str(),
                     ReasonText(report.refused).c_str());
        return 1;
    }
    // Not a failure: the samples before the bad line are drawn and the command goes on.
    if (!report.complete)
        std::fprintf(stderr,
                     "Confluo: %s, строка %zu не читается: нарисовано до неё, показаний: %zu\n",
                     log.c_str(), report.badLine, report.samples);
    const QImage picture = ChartPicture(history, zone, options, QGuiApplication::font());
    QString error;
    if (!WritePng(picture, QFile::decodeName(QByteArray::fromStdString(png)), error)) {
        std::fprintf(stderr, "Confluo: %s\n", error.toUtf8().constData());
        return 1;
    }
    return 0;
}
