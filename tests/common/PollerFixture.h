#pragma once

#include <cstdio>
#include <memory>
#include <string>

#include "chart/Form2.h"
#include "logs/LogLine.h"
#include "platform/Environment.h"
#include "platform/MessageBoxes.h"
#include "platform/MonotonicClock.h"
#include "platform/ShellOpen.h"
#include "poller/Form1.h"
#include "support/Registry.h"
#include "tests/common/TestFiles.h"
#include "tests/doubles/AnsweringMessageBoxes.h"
#include "tests/doubles/FakeTrayShell.h"
#include "tests/doubles/FixedEnvironment.h"
#include "tests/doubles/ManualMonotonicClock.h"
#include "tests/doubles/MemorySettingsStore.h"
#include "tests/doubles/RecordingShellOpener.h"
#include "tests/doubles/WholeHourGmt.h"

// The poller's windows on test doubles, in a folder of their own: a local clock at
// 28.09.2007 01:30:00 three hours east of Greenwich, a seconds clock the test moves, settings in
// memory, message boxes that answer, an opener that remembers, a notification area of the given
// version.
struct PollerFixture {
    TempDir dir;
    FixedClock clock{2007, 9, 28, 1, 30, 0};
    WholeHourGmt gmt{-3, clock};
    ManualMonotonicClock seconds{100};
    MemorySettingsStore store;
    FixedEnvironment environment;
    Registry registry{store, environment, ','};
    AnsweringMessageBoxes messages;
    RecordingShellOpener shell;
    FakeTrayShell tray;
    std::unique_ptr<Form2> chart;
    std::unique_ptr<Form1> form;
    std::FILE* unwritten = stderr;  // where the lines unwritten at the end go

    explicit PollerFixture(std::int32_t trayVersion = 6) : tray(trayVersion) {}

    // Creates the chart window, then the main window asking host.
    void Start(const std::string& host = "127.0.0.1:9") {
        chart = std::make_unique<Form2>(gmt, ',', dir.file(kDeltaLogName));
        KordaxiServices services{gmt,  seconds, registry, messages,  shell,
                                 tray, ',',     host,     dir.path()};
        services.unwritten = unwritten;
        form = std::make_unique<Form1>(services, *chart);
    }
};
