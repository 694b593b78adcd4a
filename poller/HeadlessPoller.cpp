/*
 * Runs the poller on a core application and joins its parts: a fetch cycle, a sampler, two log
 * appenders, and alerts and metrics when they are asked for. Page text goes from the cycle to
 * PosesGet and through the sampler to the logs and alerts; a fetch that ends without a parsed page
 * comes to OnFetchEnded, which says so in one line and tells the alerts. RunHeadless makes the
 * application, and PollUntilSignal keeps everything else on its stack until a signal. Stop has to
 * run before the poller goes, because it writes out what the appenders still hold.
 */
#include "poller/HeadlessPoller.h"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <memory>
#include <optional>

#include <QCoreApplication>
#include <QDir>

#include "alerts/AlertTexts.h"
#include "alerts/HeadlessAlerts.h"
#include "export/MetricsEndpoint.h"
#include "logs/LogLine.h"
#include "platform/AnsiText.h"
#include "platform/EnvironmentProxy.h"
#include "platform/NetworkThreads.h"
#include "platform/QtTranslations.h"
#include "platform/SignalQuit.h"
#include "poller/FetchOutcome.h"
#include "poller/PollerPlatform.h"
#include "poller/PollerSettings.h"

namespace {

// An empty folder or "." gives the bare name, relative to the working folder. "/tmp/k" and
// "/tmp/k/" both give "/tmp/k/" plus the name, with no doubled slash.
std::string InFolder(const std::string& folder, const char* name) {
    if (folder.empty() || folder == ".")
        return name;
    return folder.back() == '/' ? folder + name : folder + "/" + name;
}

}  // namespace

// The members are built in the order the header declares them: the paths need services_, and the
// sampler's callback appends to deltaAppender_, which is therefore built before the sampler and
// destroyed after it.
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
    connect(&cycle_, &FetchCycle::FetchEnded, this, &HeadlessPoller::OnFetchEnded);
    connect(&cycle_, &FetchCycle::FinalUrlChanged, this,
            [this](const QString& url) { Say("страница теперь берётся с " + url.toStdString()); });
    // An appender is given one handler here, so printing and alerting are joined in a single
    // function; with neither wanted, none is set.
    for (LogAppender* appender : {&sampler_.MainAppender(), &deltaAppender_}) {
        const std::string name = appender == &deltaAppender_ ? kDeltaLogName : kMainLogName;
        LogAppender::StateHandler print, alert;
        if (services_.appendTrouble)
            print = PrintAppendTrouble(services_.appendTrouble, name);
        if (services_.alerts)
            alert = services_.alerts->LogHandler(name);
        // Captured by value, since print and alert are locals of one pass of the loop and the
        // handler outlives them.
        if (print || alert)
            appender->SetStateHandler([print, alert](const LogAppender::State& state) {
                if (print)
                    print(state);
                if (alert)
                    alert(state);
            });
    }
}

// After a signal has already stopped the poller this does nothing more; on an early return from
// PollUntilSignal it is what closes the logs.
HeadlessPoller::~HeadlessPoller() {
    Stop();
}

void HeadlessPoller::Start() {
    cycle_.SetIntervalText(
        FromAnsi(StoredIntervalText(services_.registry, services_.decimalSeparator)));
}

// Safe to repeat: a second call only returns the result of the first.
bool HeadlessPoller::Stop() {
    if (stopped_)
        return allWritten_;
    stopped_ = true;
    // Fetching ends first, so that no new sample adds lines while the appenders are finishing.
    cycle_.Stop();
    sampler_.MainAppender().SetStateHandler({});
    deltaAppender_.SetStateHandler({});
    // One deadline for both logs, not five seconds each: if the main log takes four, the delta log
    // has one left.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    std::vector<std::string> mainLeft, deltaLeft;
    sampler_.MainAppender().Finish(deadline, &mainLeft);
    deltaAppender_.Finish(deadline, &deltaLeft);
    if (services_.appendTrouble) {
        PrintUnwritten(services_.appendTrouble, kMainLogName, mainLeft);
        PrintUnwritten(services_.appendTrouble, kDeltaLogName, deltaLeft);
    }
    // Lines left over count as unwritten even when appendTrouble is null and nothing was printed.
    allWritten_ = mainLeft.empty() && deltaLeft.empty();
    return allWritten_;
}

// Take does the logging itself, through the main appender and the delta callback, so only the
// alerts remain to be told here. The sample is set only for a valid outcome, hence the dereference
// inside that branch; a page without usable standings counts as a failed fetch for the alerts,
// though it was received.
void HeadlessPoller::PosesGet(const std::string& receivedText) {
    const Sampler::Outcome outcome = sampler_.Take(receivedText);
    if (!services_.alerts)
        return;
    if (outcome.valid)
        services_.alerts->Reading(*outcome.sample);
    else
        services_.alerts->FetchFailed(NoStandingsCause());
}

// A parsed ending is left to PosesGet, which tells the alerts itself; reporting it here too would
// count one fetch twice.
void HeadlessPoller::OnFetchEnded(FetchCycle::Ending ending, double seconds,
                                  const FetchCause& cause) {
    if (ending == FetchCycle::Ending::Parsed)
        return;
    // The line says what the window's status label would.
    Say(FromAnsi(EndingCaption(ending, cause, seconds, cycle_.ReceivedText().size(),
                               services_.decimalSeparator))
            .toStdString());
    if (services_.alerts)
        services_.alerts->FetchFailed(cause.text);
}

// Tabs inside the time stamp become spaces, so the parts A and B of a stamp come out as "A B GMT:
// " before the line.
void HeadlessPoller::Say(const std::string& line) const {
    if (!services_.say)
        return;
    std::string stamp = services_.gmt.GetCurGMTDateTimeString();
    for (char& c : stamp)
        if (c == '\t')
            c = ' ';
    services_.say(stamp + " GMT: " + line);
}

namespace {

// The order of the locals matters: the poller keeps references into system and a pointer from
// alerts, and metrics is built from the poller's parts, so each is declared after what it uses and
// destroyed before it. Returns 1 when the host setting is refused or the metrics port cannot be
// served.
int PollUntilSignal(const ParsedCommandLine& parsed,
                    const std::optional<MetricsAddress>& metricsAddress) {
    PollerPlatform system;
    Registry& registry = system.registry;
    const char separator = system.separator;

    const std::string host = StoredHost(registry, separator);
    const HeadlessAlerts alerts(parsed, registry, system.gmt, separator);
    HeadlessPoller poller(
        {system.gmt, system.seconds, registry, separator, host, ".",
         [](const std::string& line) { std::fprintf(stderr, "Kordaxi: %s\n", line.c_str()); },
         stderr, alerts.Center()});
    if (!poller.Cycle().Refusal().isEmpty()) {
        std::fprintf(stderr, "Kordaxi: %s\n", poller.Cycle().Refusal().toLocal8Bit().constData());
        return 1;
    }
    const auto say = [](const std::string& line) {
        std::fprintf(stderr, "Kordaxi: %s\n", line.c_str());
    };
    // A proxy named and refused fails every fetch it would carry: told once before the first.
    for (const QString& refusal : EnvironmentProxyFactory::RefusalsInEnvironment())
        say(refusal.toStdString());
    std::unique_ptr<MetricsEndpoint> metrics;
    // Either option makes the endpoint, but a port is opened only for an address; with
    // --metrics-file alone just the file is written.
    if (metricsAddress || parsed.Has("--metrics-file")) {
        metrics = std::make_unique<MetricsEndpoint>(
            MetricsEndpoint::Parts{poller.Cycle(), poller.Sampling(),
                                   poller.Sampling().MainAppender(), poller.DeltaAppender()});
        QString error;
        if (metricsAddress && !metrics->Serve(*metricsAddress, error)) {
            say("метрики на " + *parsed.Value("--metrics") + " не отдать: " + error.toStdString());
            return 1;
        }
        if (const std::optional<std::string> file = parsed.Value("--metrics-file"))
            metrics->WriteFileAfterEachFetch(*file, say);
        if (alerts.Center())
            metrics->CountAlerts(*alerts.Center(), alerts.Settings().rules);
    }
    SignalQuit quit({SIGTERM, SIGINT, SIGHUP}, SignalQuit::Afterwards::KeepUntilExit);
    int exitCode = 0;
    QObject::connect(&quit, &SignalQuit::Requested, QCoreApplication::instance(),
                     [&poller, &exitCode](int) {
                         // The logs are finished while the event loop still runs, and the exit
                         // code is set before the loop is told to quit.
                         exitCode = poller.Stop() ? 0 : 1;
                         QCoreApplication::quit();
                     });
    const int interval =
        FetchCycle::IntervalMilliseconds(FromAnsi(StoredIntervalText(registry, separator)));
    // A URL as it is asked, its path filled in; a redirect is told when it is met.
    const std::string asked =
        poller.Cycle().UrlForm() ? poller.Cycle().FinalUrl().toStdString() : ShownSetting(host);
    // The interval is in milliseconds and shown in seconds: 10000 prints as 10 and 2500 as 2.5.
    std::printf("Kordaxi: опрос %s каждые %g с, логи в %s%s\n", asked.c_str(), interval / 1000.0,
                QDir::currentPath().toLocal8Bit().constData(), alerts.StartText().c_str());
    // Output to a pipe or file is buffered in blocks, so without the flush this line could stay
    // unseen until the exit.
    std::fflush(stdout);
    poller.Start();
    const int loop = QCoreApplication::exec();
    // quit() ends the loop with 0, and then the result of Stop decides; a loop that ended with
    // another code keeps it.
    return loop != 0 ? loop : exitCode;
}

}  // namespace

// A malformed --metrics address ends with 2 before any Qt object exists; otherwise the code comes
// from PollUntilSignal.
int RunHeadless(int argc, char** argv, const ParsedCommandLine& parsed) {
    std::optional<MetricsAddress> metricsAddress;
    if (const std::optional<std::string> text = parsed.Value("--metrics")) {
        metricsAddress = ParseMetricsAddress(*text);
        if (!metricsAddress) {
            std::fprintf(stderr, "Kordaxi: --metrics принимает [ADDR:]PORT, а не %s\n",
                         text->c_str());
            return 2;
        }
    }
    // Made before the poller's timers and sockets, and outlives them, since they are locals of
    // PollUntilSignal.
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Kordaxi"));
    // The reasons inside the Russian lines (a refused socket, a certificate) come from Qt.
    LoadQtTranslations(app);
    const int exitCode = PollUntilSignal(parsed, metricsAddress);
    // Every access manager is gone with the poller, its alerts and its metrics; their threads
    // end on their own, and are waited for so that nothing they held is lost at the exit.
    AwaitNetworkThreadsEnd(std::chrono::seconds(5));
    return exitCode;
}
