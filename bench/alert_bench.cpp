// What the alerts cost and how fast they go out, on loopback.
//   alert_bench latency N
//       N lead changes fed to the rules one after another; for each, the time from the reading
//       to the webhook's request arriving whole at a server in this process, and to the
//       Notify call arriving at a stand-in notification server on a session bus of its own
//       (dbus-daemon). Median and maximum.
//   alert_bench poll on|off CONTEST_SITE [FETCHES]
//       The headless poller driven through FETCHES fetches (1000) back to back from the
//       stand-in site, with every rule on (lead with hold 1, gap, broken watch, log trouble;
//       to a webhook in this process and the command `true`) or every rule off: the process's
//       CPU time and peak resident size. Run each in a fresh process.
#include <sys/resource.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include <QCoreApplication>
#include <QDBusConnection>

#include "alerts/AlertCenter.h"
#include "alerts/DesktopChannel.h"
#include "bench/BenchData.h"
#include "poller/HeadlessPoller.h"
#include "tests/alerts/NotificationServer.h"
#include "tests/common/HookServer.h"
#include "tests/common/SessionBus.h"
#include "tests/doubles/FixedEnvironment.h"
#include "tests/doubles/MemorySettingsStore.h"
#include "tests/doubles/WholeHourGmt.h"

namespace {

qint64 NowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void Report(const char* what, std::vector<double> ms) {
    std::sort(ms.begin(), ms.end());
    std::printf("%-34s median %.3f ms, max %.3f ms (%zu alerts)\n", what, ms[ms.size() / 2],
                ms.back(), ms.size());
}

void WaitUntil(const std::function<bool()>& done) {
    while (!done())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 100);
}

int Latency(int n) {
    BenchDir dir("kordaxi-alert-latency");
    SessionBus bus(dir.path());
    if (!bus.Running()) {
        std::fprintf(stderr, "no session bus: %s\n", bus.Error().c_str());
        return 1;
    }
    NotificationServer server(QString::fromStdString(bus.Address()));
    HookServer hook;
    const SystemLocalClock localClock;
    const WholeHourGmt gmt(0, localClock);
    AlertSettings settings;
    settings.rules.lead = true;
    settings.rules.hold = 1;
    settings.webhook = hook.Url();
    AlertCenter center(settings, gmt, ',');
    center.AddChannel(new DesktopChannel(
        QDBusConnection::connectToBus(QString::fromStdString(bus.Address()), "bench")));
    std::vector<double> toWebhook, toDesktop;
    minime reading;
    for (int i = 0; i <= n; ++i) {
        const bool first = i % 2 == 0;
        reading.P1 = first ? 40.7 : 27.8;
        reading.P2 = first ? 27.8 : 40.7;
        const std::size_t requests = hook.Requests().size(), calls = server.Calls().size();
        const qint64 start = NowNs();
        center.Reading(reading);
        if (i == 0)
            continue;  // the first leader is no alert
        WaitUntil(
            [&] { return hook.Requests().size() > requests && server.Calls().size() > calls; });
        toWebhook.push_back((hook.Requests().back().atNs - start) / 1e6);
        toDesktop.push_back((server.Calls().back().atNs - start) / 1e6);
    }
    Report("reading to webhook request:", toWebhook);
    Report("reading to notification call:", toDesktop);
    return 0;
}

int Poll(bool on, const char* siteBinary, int fetches) {
    BenchDir dir("kordaxi-alert-poll");
    pid_t site = 0;
    const std::string address = StartContestSite(siteBinary, dir.path(), site);
    if (address.empty())
        return 1;
    HookServer hook;
    const SystemLocalClock localClock;
    const WholeHourGmt gmt(0, localClock);
    const SystemMonotonicClock seconds;
    MemorySettingsStore store;
    FixedEnvironment environment;
    Registry registry(store, environment, ',');
    std::unique_ptr<AlertCenter> center;
    int alerts = 0;
    if (on) {
        AlertSettings settings;
        settings.rules.lead = true;
        settings.rules.hold = 1;
        settings.rules.gap = 12.5;
        settings.rules.broken = 1;
        settings.webhook = hook.Url();
        settings.command = "true";
        center = std::make_unique<AlertCenter>(settings, gmt, ',');
        QObject::connect(center.get(), &AlertCenter::Raised, [&alerts] { ++alerts; });
    }
    HeadlessPoller poller(
        {gmt, seconds, registry, ',', address, dir.path(), {}, nullptr, center.get()});
    for (int i = 0; i < fetches; ++i) {
        poller.GetPoses();
        WaitUntil([&] { return !poller.Cycle().Busy(); });
    }
    // What the channels still have to do is part of the cost.
    const std::size_t posted = static_cast<std::size_t>(alerts);
    while (hook.Requests().size() < posted)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 100);
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    rusage children{};
    getrusage(RUSAGE_CHILDREN, &children);
    const auto cpu = [](const rusage& u) {
        return u.ru_utime.tv_sec + u.ru_stime.tv_sec +
               (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
    };
    std::printf(
        "rules %s: %d fetches, %d alerts (%zu at the webhook), CPU %.3f s (%.3f ms a "
        "fetch) + %.3f s in commands, peak resident %ld KiB\n",
        on ? "on " : "off", fetches, alerts, hook.Requests().size(), cpu(usage),
        1000 * cpu(usage) / fetches, cpu(children), ProcessStatusKiB("VmHWM"));
    kill(site, SIGTERM);
    waitpid(site, nullptr, 0);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc >= 3 && std::strcmp(argv[1], "latency") == 0)
        return Latency(std::atoi(argv[2]));
    if (argc >= 4 && std::strcmp(argv[1], "poll") == 0)
        return Poll(std::strcmp(argv[2], "on") == 0, argv[3], argc > 4 ? std::atoi(argv[4]) : 1000);
    std::fprintf(stderr, "usage: %s latency N | poll on|off CONTEST_SITE [FETCHES]\n", argv[0]);
    return 2;
}
