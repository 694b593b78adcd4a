#include "poller/HeadlessPoller.h"

#include <chrono>
#include <csignal>
#include <cstdio>

#include <QCoreApplication>
#include <QDir>

#include "logs/LogLine.h"
#include "platform/AnsiText.h"
#include "platform/SignalQuit.h"
#include "poller/FetchTexts.h"
#include "poller/PollerPlatform.h"
#include "poller/PollerSettings.h"

namespace {

std::string InFolder(const std::string& folder, const char* name) {
    if (folder.empty() || folder == ".")
        return name;
    return folder.back() == '/' ? folder + name : folder + "/" + name;
}

}  // namespace

HeadlessPoller::HeadlessPoller(HeadlessServices services, QObject* parent)
    : QObject(parent),
      services_(std::move(services)),
      mainLog_(InFolder(services_.workingFolder, kMainLogName)),
      deltaLog_(InFolder(services_.workingFolder, kDeltaLogName)),
      deltaAppender_(deltaLog_),
      sampler_(
          services_.gmt,
          [this](SamplePtr s) {
              // The chart's delta-log line, without the chart.
              deltaAppender_.Append(DeltaLogLine(services_.gmt.GetCurGMTDateTimeString(), *s,
                                                 services_.decimalSeparator));
          },
          services_.decimalSeparator, mainLog_),
      cycle_(
          services_.hostSetting, [this] { return services_.seconds.Seconds(); },
          services_.decimalSeparator, this) {
    // Nothing is drawn between the fetching shade and the connect.
    cycle_.SetProcessPendingEvents({});
    cycle_.SetPosesGet([this](const std::string& text) { PosesGet(text); });
    connect(&cycle_, &FetchCycle::Label1Caption, this, &HeadlessPoller::OnCaption);
    connect(&cycle_, &FetchCycle::Label1Shade, this, &HeadlessPoller::OnShade);
    if (services_.appendTrouble) {
        sampler_.MainAppender().SetStateHandler(
            PrintAppendTrouble(services_.appendTrouble, kMainLogName));
        deltaAppender_.SetStateHandler(PrintAppendTrouble(services_.appendTrouble, kDeltaLogName));
    }
}

HeadlessPoller::~HeadlessPoller() {
    Stop();
}

void HeadlessPoller::Start() {
    cycle_.SetIntervalText(
        FromAnsi(StoredIntervalText(services_.registry, services_.decimalSeparator)));
}

bool HeadlessPoller::Stop() {
    if (stopped_)
        return allWritten_;
    stopped_ = true;
    cycle_.Stop();
    sampler_.MainAppender().SetStateHandler({});
    deltaAppender_.SetStateHandler({});
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    std::vector<std::string> mainLeft, deltaLeft;
    sampler_.MainAppender().Finish(deadline, &mainLeft);
    deltaAppender_.Finish(deadline, &deltaLeft);
    if (services_.appendTrouble) {
        PrintUnwritten(services_.appendTrouble, kMainLogName, mainLeft);
        PrintUnwritten(services_.appendTrouble, kDeltaLogName, deltaLeft);
    }
    allWritten_ = mainLeft.empty() && deltaLeft.empty();
    return allWritten_;
}

void HeadlessPoller::PosesGet(const std::string& receivedText) {
    sampler_.Take(receivedText);
}

void HeadlessPoller::OnCaption(const QString& caption) {
    lastCaption_ = caption;
    if (caption == QLatin1String(kTimeOutText.data(), static_cast<qsizetype>(kTimeOutText.size())))
        Say(caption.toStdString());
}

void HeadlessPoller::OnShade(FetchCycle::Shade shade) {
    if (shade == FetchCycle::Shade::Error)
        Say(lastCaption_.toStdString());
}

void HeadlessPoller::Say(const std::string& line) const {
    if (!services_.say)
        return;
    std::string stamp = services_.gmt.GetCurGMTDateTimeString();
    for (char& c : stamp)
        if (c == '\t')
            c = ' ';
    services_.say(stamp + " GMT: " + line);
}

CommandLineSpec KordaxiCommandLine() {
    CommandLineSpec spec;
    spec.program = "Kordaxi";
    spec.version = KORDAXI_VERSION;
    spec.synopsis = {"", "--headless"};
    spec.usage = "[--headless]";
    spec.description =
        "Polls the vote contest's standings page (the setting \"host\", or KORDAXI_HOST) every\n"
        "few seconds (the setting \"timer\") and logs every reading to Kordaxi_Project.log and\n"
        "every change to Kordaxi_Project_delta.log in the working folder. Without an option it\n"
        "shows its window and sits in the notification area.";
    spec.options = {{"--headless",
                     "poll and log without a window, a tray icon or a display, until SIGTERM or "
                     "SIGINT"}};
    return spec;
}

int RunHeadless(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Kordaxi"));

    PollerPlatform system;
    Registry& registry = system.registry;
    const char separator = system.separator;

    const std::string host = StoredHost(registry, separator);
    HeadlessPoller poller(
        {system.gmt, system.seconds, registry, separator, host, ".",
         [](const std::string& line) { std::fprintf(stderr, "Kordaxi: %s\n", line.c_str()); },
         stderr});
    SignalQuit quit({SIGTERM, SIGINT, SIGHUP});
    int exitCode = 0;
    QObject::connect(&quit, &SignalQuit::Requested, &app, [&poller, &exitCode](int) {
        exitCode = poller.Stop() ? 0 : 1;
        QCoreApplication::quit();
    });
    const int interval =
        FetchCycle::IntervalMilliseconds(FromAnsi(StoredIntervalText(registry, separator)));
    std::printf("Kordaxi: asking %s every %g s, logging in %s\n", host.c_str(), interval / 1000.0,
                QDir::currentPath().toLocal8Bit().constData());
    std::fflush(stdout);
    poller.Start();
    const int loop = app.exec();
    return loop != 0 ? loop : exitCode;
}
