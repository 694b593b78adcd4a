#include "poller/HeadlessPoller.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>

#include <QCoreApplication>
#include <QDir>

#include "logs/LogLine.h"
#include "platform/AnsiText.h"
#include "platform/DecimalSeparator.h"
#include "platform/Priority.h"
#include "platform/ProcessEnvironment.h"
#include "platform/SettingsFileStore.h"
#include "platform/SignalQuit.h"
#include "poller/FetchTexts.h"
#include "poller/PollerSettings.h"

namespace {

std::string InFolder(const std::string& folder, const char* name) {
    if (folder.empty() || folder == ".")
        return name;
    return folder.back() == '/' ? folder + name : folder + "/" + name;
}

// -1 for a file that is not there.
long long SizeOf(const std::string& name) {
    struct stat st {};
    return ::stat(name.c_str(), &st) == 0 ? static_cast<long long>(st.st_size) : -1;
}

// Why files cannot be made in the folder, or an empty text when they can.
std::string FolderRefusal(const std::string& folder) {
    const std::string name = folder.empty() ? "." : folder;
    if (::access(name.c_str(), W_OK | X_OK) == 0)
        return {};
    return std::strerror(errno);
}

}  // namespace

HeadlessPoller::HeadlessPoller(HeadlessServices services, QObject* parent)
    : QObject(parent),
      services_(std::move(services)),
      mainLog_(InFolder(services_.workingFolder, kMainLogName)),
      deltaLog_(InFolder(services_.workingFolder, kDeltaLogName)),
      sampler_(
          services_.gmt,
          [this](SamplePtr s) {
              // The chart's delta-log line, without the chart.
              AppendLogLine(deltaLog_, DeltaLogLine(services_.gmt.GetCurGMTDateTimeString(), *s,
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
}

void HeadlessPoller::Start() {
    if (const std::string refusal = FolderRefusal(services_.workingFolder); !refusal.empty()) {
        logsFailing_ = true;
        Say("cannot write in the working folder (" + refusal +
            "); polling goes on, readings are not logged until it can");
    }
    cycle_.SetIntervalText(
        FromAnsi(StoredIntervalText(services_.registry, services_.decimalSeparator)));
}

void HeadlessPoller::Stop() {
    cycle_.Stop();
}

void HeadlessPoller::PosesGet(const std::string& receivedText) {
    const long long before = SizeOf(mainLog_);
    const Sampler::Outcome outcome = sampler_.Take(receivedText);
    if (outcome.valid)
        LogsWritten(SizeOf(mainLog_) > before);
}

void HeadlessPoller::LogsWritten(bool written) {
    if (written == !logsFailing_)
        return;
    logsFailing_ = !written;
    if (logsFailing_) {
        const std::string refusal = FolderRefusal(services_.workingFolder);
        Say(std::string("cannot write ") + kMainLogName +
            (refusal.empty() ? std::string() : " (" + refusal + ")") +
            "; polling goes on, readings are not logged until it can");
    } else {
        Say(std::string("writing ") + kMainLogName + " again");
    }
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

    const SystemLocalClock localClock;
    const cGMT gmt(ReadTimeZoneBias(), localClock);
    SystemPriority priority;
    priority.SetThreadPriority(PriorityLevel::BelowNormal);
    priority.SetProcessPriority(PriorityLevel::BelowNormal);
    const char separator = SystemDecimalSeparator();
    SettingsFileStore store(SettingsFileStore::DefaultFolder());
    const ProcessEnvironment environment;
    Registry registry(store, environment, separator);
    const SystemMonotonicClock seconds;

    const std::string host = StoredHost(registry, separator);
    HeadlessPoller poller(
        {gmt, seconds, registry, separator, host, ".",
         [](const std::string& line) { std::fprintf(stderr, "Kordaxi: %s\n", line.c_str()); }});
    SignalQuit quit({SIGTERM, SIGINT, SIGHUP});
    QObject::connect(&quit, &SignalQuit::Requested, &app, [&poller](int) {
        poller.Stop();
        QCoreApplication::quit();
    });
    const int interval =
        FetchCycle::IntervalMilliseconds(FromAnsi(StoredIntervalText(registry, separator)));
    std::printf("Kordaxi: asking %s every %g s, logging in %s\n", host.c_str(), interval / 1000.0,
                QDir::currentPath().toLocal8Bit().constData());
    std::fflush(stdout);
    poller.Start();
    return app.exec();
}
