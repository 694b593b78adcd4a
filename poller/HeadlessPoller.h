#pragma once

#include <cstdio>
#include <functional>
#include <string>

#include <QObject>
#include <QString>

#include "alerts/AlertCenter.h"
#include "logs/LogAppender.h"
#include "logs/cGMT.h"
#include "platform/MonotonicClock.h"
#include "poller/FetchCycle.h"
#include "poller/Sampler.h"
#include "support/CommandLine.h"
#include "support/Registry.h"

// What the headless poller is given from outside.
struct HeadlessServices {
    const cGMT& gmt;
    const MonotonicClock& seconds;
    Registry& registry;
    char decimalSeparator = ',';
    std::string hostSetting;          // "host" or "host:port"
    std::string workingFolder = ".";  // where the logs are written
    // One line for the person who runs it, without its line end: a fetch that failed.
    std::function<void(const std::string&)> say;
    // Where the logs' appenders tell, once per change, that lines cannot be written and when
    // they can again; none when null.
    std::FILE* appendTrouble = nullptr;
    // Told what each fetch brought and how the logs' appends go; none when no rule is on.
    AlertCenter* alerts = nullptr;
};

// The poller without a window: the same fetch cycle, sampling and logs as the main window, on
// a core application. It keeps no chart history, only the previous sample, so its memory stays
// the same over days: a changed sample goes straight to the delta log's appender. A fetch that
// fails is told in one line; logs that cannot be written are told once, and polling goes on
// (the appenders keep a bounded number of lines for when they can).
class HeadlessPoller : public QObject {
    Q_OBJECT
  public:
    explicit HeadlessPoller(HeadlessServices services, QObject* parent = nullptr);
    ~HeadlessPoller() override;

    // The stored interval goes to the poll timer, which starts; the first fetch comes one
    // interval later, as in the window.
    void Start();
    // The program is ending: socket closed, timers stopped, what waits for the logs written
    // (a merge that holds the lock or a full disk is waited for a while, not for ever). Lines
    // that still cannot be written go whole to appendTrouble. True when none had to.
    bool Stop();

    void GetPoses() { cycle_.GetPoses(); }
    void PosesGet(const std::string& receivedText);

    FetchCycle& Cycle() { return cycle_; }
    Sampler& Sampling() { return sampler_; }
    LogAppender& DeltaAppender() { return deltaAppender_; }

  private:
    void OnFetchEnded(FetchCycle::Ending ending, double seconds, const FetchCause& cause);
    void Say(const std::string& line) const;

    HeadlessServices services_;
    std::string mainLog_;
    std::string deltaLog_;
    LogAppender deltaAppender_;
    Sampler sampler_;
    FetchCycle cycle_;
    bool stopped_ = false;
    bool allWritten_ = true;
};

// `Kordaxi --headless`: polls in the working folder until SIGTERM, SIGINT or SIGHUP, then
// ends with 0, or 1 when lines of the logs went only to standard error. Needs no display.
// PARSED is the command line as read against Kordaxi's options.
int RunHeadless(int argc, char** argv, const ParsedCommandLine& parsed);
