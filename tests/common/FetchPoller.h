#pragma once

#include <sstream>
#include <string>
#include <vector>

#include <QColor>
#include <QString>

#include "logs/FileFunc.h"
#include "logs/LogLine.h"
#include "platform/AnsiText.h"
#include "poller/FetchTexts.h"
#include "poller/PageParser.h"
#include "tests/common/PollerFixture.h"
#include "tests/common/QtWait.h"

// How long a test waits for a socket event before it gives up.
constexpr int kEventLimitMs = 10000;

// The lines of text that hold part.
inline std::vector<std::string> Lines(const std::string& text, const std::string& part = {}) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        if (line.find(part) != std::string::npos)
            lines.push_back(line);
    return lines;
}

// The main window asking host, its fetches started by the test alone.
struct FetchPoller : PollerFixture {
    explicit FetchPoller(const std::string& host) {
        Start(host);
        form->Cycle().Timer1().stop();
        QObject::connect(&cycle(), &FetchCycle::FetchEnded,
                         [this](FetchCycle::Ending ending, double seconds, const FetchCause&) {
                             if (ending == FetchCycle::Ending::Parsed)
                                 parsedSeconds = seconds;
                         });
    }
    // How long the last parsed fetch took, as it told when it ended.
    double parsedSeconds = 0;
    FetchCycle& cycle() { return form->Cycle(); }
    QString Caption() const { return form->Label1()->text(); }
    QColor Shade() const { return form->Label1()->palette().color(QPalette::Window); }
    std::string MainLog() const { return ReadWholeFile(dir.file(kMainLogName)); }
    std::string DeltaLog() const { return ReadWholeFile(dir.file(kDeltaLogName)); }
    std::size_t Readings() const {
        const std::size_t lines = Lines(MainLog()).size();
        return lines == 0 ? 0 : lines - 1;  // the header
    }
    QString DurationCaption() {
        return FromAnsi(DurationText(parsedSeconds, cycle().ReceivedText().size(), ','));
    }
    // One fetch to its end by an event: parsed or failed.
    bool Fetch() {
        form->GetPoses();
        return cycle().Busy() && WaitFor([&] { return !cycle().Busy(); }, kEventLimitMs);
    }
    void TimeOut() {
        seconds.Advance(kFetchTimeOutSeconds + 0.1);
        cycle().Timer2Tick();
    }
};
