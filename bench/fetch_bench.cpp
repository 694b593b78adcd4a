// The bare form's fetch (the old request over a plain socket) beside the URL form's over HTTP
// and over HTTPS (Qt's network access), from the stand-in site on loopback: the whole fetch as
// the poller runs it (connect, handshake, request, answer up to the cut-off), warm in one
// process and as fresh processes, with curl over TLS as the tool a user would reach for. The
// pages are checked to be the same bytes: the sites have the same seed and are asked in step.
//   build/bench/fetch_bench build/tools/contest_site/contest-site [WARM_FETCHES] [PROCESSES]
#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include <QCoreApplication>

#include "platform/TcpState.h"
#include "poller/FetchCycle.h"
#include "tests/common/SiteProcess.h"
#include "tests/common/TestCertificates.h"
#include "tests/common/TestFiles.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

double Seconds() {
    return std::chrono::duration<double>(Clock::now().time_since_epoch()).count();
}

// One fetch on the cycle, to its end; the text when it was parsed, empty otherwise.
std::string FetchOnce(FetchCycle& cycle) {
    std::string text;
    bool done = false;
    cycle.SetPosesGet([&](const std::string& t) {
        text = t;
        done = true;
    });
    QObject::connect(&cycle, &FetchCycle::FetchEnded, [&] { done = true; });
    cycle.GetPoses();
    const Clock::time_point limit = Clock::now() + std::chrono::seconds(20);
    while (!done && Clock::now() < limit)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 100);
    QObject::disconnect(&cycle, &FetchCycle::FetchEnded, nullptr, nullptr);
    return text;
}

struct Stats {
    double median, p10, p90;
};
Stats Of(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    auto at = [&](double q) { return v[static_cast<std::size_t>(q * (v.size() - 1) + 0.5)]; };
    return {at(0.5), at(0.1), at(0.9)};
}

struct Run {
    double wallMs = 0;
    long maxRssKiB = 0;
    bool ok = false;
};

// A whole process: from spawn to exit, and its peak resident size as /usr/bin/time tells it
// (the rusage of a child spawned from here would start from this process's own size).
Run RunProcess(std::vector<std::string> args, const std::string& out, const std::string& rss) {
    args.insert(args.begin(), {"/usr/bin/time", "-f", "%M", "-o", rss});
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    Run r;
    const Clock::time_point start = Clock::now();
    pid_t pid = -1;
    const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0)
        return r;
    int status = 0;
    ::waitpid(pid, &status, 0);
    r.wallMs = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    r.maxRssKiB = std::atol(ReadWholeFile(rss).c_str());
    r.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return r;
}

// The child: one fetch in a fresh process, the text to a file, the fetch's own time on stdout.
// Untrusted: without SSL_CERT_FILE, as for a site of a public CA, where the trust list costs
// nothing; the test CA is then unknown and the fetch must end in the certificate error.
int Child(const std::string& host, const std::string& out, bool untrusted, int argc, char** argv) {
    if (untrusted)
        ::unsetenv("SSL_CERT_FILE");
    QCoreApplication app(argc, argv);
    const double start = Seconds();
    FetchCycle cycle(host, Seconds, ',');
    const std::string text = FetchOnce(cycle);
    std::printf("%.3f\n", 1000 * (Seconds() - start));
    WriteFile(out, text);
    if (untrusted)
        return text.empty() && !cycle.Busy() ? 0 : 1;
    return text.size() > kCutOff ? 0 : 1;
}

// The page's first bytes as every form has them: the bare form's text is the raw answer, the
// URL form's the body alone.
std::string Prefix(const std::string& text) {
    const std::size_t head =
        text.rfind("HTTP/1.1 ", 0) == 0 ? text.find("\r\n\r\n") : std::string::npos;
    return text.substr(head == std::string::npos ? 0 : head + 4, 10000);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::string(argv[1]) == "--child")
        return Child(argv[2], argv[3], false, argc, argv);
    if (argc == 4 && std::string(argv[1]) == "--child-untrusted")
        return Child(argv[2], argv[3], true, argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s CONTEST_SITE [WARM_FETCHES] [PROCESSES]\n", argv[0]);
        return 2;
    }
    const int warm = argc > 2 ? std::atoi(argv[2]) : 400;
    const int fresh = argc > 3 ? std::atoi(argv[3]) : 20;
    QCoreApplication app(argc, argv);

    TempDir dir;
    const TestCertificates certificates = MakeTestCertificates(dir.path(), "bench");
    if (!certificates.ok) {
        std::fprintf(stderr, "%s\n", certificates.error.c_str());
        return 1;
    }
    ::setenv("SSL_CERT_FILE", certificates.caFile.c_str(), 1);
    SiteProcess plainSite(argv[1], dir.file("plain.log"), {"--seed", "7"});
    SiteProcess urlSite(argv[1], dir.file("url.log"), {"--seed", "7"});
    SiteProcess tlsSite(
        argv[1], dir.file("tls.log"),
        {"--seed", "7", "--tls", certificates.certificateFile, certificates.keyFile});
    if (plainSite.port() == 0 || urlSite.port() == 0 || tlsSite.port() == 0)
        return 1;
    const std::string plainHost = plainSite.host(), urlHost = "http://" + urlSite.host(),
                      tlsHost = "https://" + tlsSite.host();
    int mismatches = 0;

    // Warm: one cycle of each kind, fetching in turns.
    FetchCycle plain(plainHost, Seconds, ',');
    FetchCycle overUrl(urlHost, Seconds, ',');
    FetchCycle overTls(tlsHost, Seconds, ',');
    std::vector<double> plainMs, urlMs, tlsMs;
    for (int i = 0; i < warm; ++i) {
        double t0 = Seconds();
        const std::string a = FetchOnce(plain);
        plainMs.push_back(1000 * (Seconds() - t0));
        t0 = Seconds();
        const std::string u = FetchOnce(overUrl);
        urlMs.push_back(1000 * (Seconds() - t0));
        t0 = Seconds();
        const std::string b = FetchOnce(overTls);
        tlsMs.push_back(1000 * (Seconds() - t0));
        if (a.size() <= kCutOff || Prefix(a) != Prefix(b) || Prefix(a) != Prefix(u))
            ++mismatches;
    }
    const Stats wp = Of(plainMs), wu = Of(urlMs), wt = Of(tlsMs);
    std::printf("warm, %d fetches each, whole fetch in ms (median, p10, p90):\n", warm);
    std::printf("  bare       %7.3f %7.3f %7.3f\n", wp.median, wp.p10, wp.p90);
    std::printf("  URL http   %7.3f %7.3f %7.3f   (%.2fx)\n", wu.median, wu.p10, wu.p90,
                wu.median / wp.median);
    std::printf("  URL https  %7.3f %7.3f %7.3f   (%.2fx)\n", wt.median, wt.p10, wt.p90,
                wt.median / wp.median);

    // What the first TLS fetch of a process pays for its trust list, with and without a CA file.
    std::vector<double> withFile, without;
    for (int i = 0; i < 5; ++i) {
        double t0 = Seconds();
        VerifyingTlsConfiguration();
        withFile.push_back(1000 * (Seconds() - t0));
        ::unsetenv("SSL_CERT_FILE");
        t0 = Seconds();
        VerifyingTlsConfiguration();
        without.push_back(1000 * (Seconds() - t0));
        ::setenv("SSL_CERT_FILE", certificates.caFile.c_str(), 1);
    }
    std::printf("trust list, ms (median of 5): with SSL_CERT_FILE %.1f, without %.1f\n",
                Of(withFile).median, Of(without).median);

    // Fresh processes: start, one fetch, exit.
    std::vector<double> pWall, tWall, pFetch, tFetch, uWall, uFetch, curlWall, hWall, hFetch;
    long pRss = 0, tRss = 0, uRss = 0, curlRss = 0, hRss = 0;
    auto fetchMs = [](const std::string& file) { return std::atof(ReadWholeFile(file).c_str()); };
    for (int i = 0; i < fresh; ++i) {
        const Run p = RunProcess({argv[0], "--child", plainHost, dir.file("p.txt")},
                                 dir.file("p.ms"), dir.file("rss"));
        const Run t = RunProcess({argv[0], "--child", tlsHost, dir.file("t.txt")}, dir.file("t.ms"),
                                 dir.file("rss"));
        if (!p.ok || !t.ok ||
            Prefix(ReadWholeFile(dir.file("p.txt"))) != Prefix(ReadWholeFile(dir.file("t.txt"))))
            ++mismatches;
        pWall.push_back(p.wallMs);
        tWall.push_back(t.wallMs);
        pFetch.push_back(fetchMs(dir.file("p.ms")));
        tFetch.push_back(fetchMs(dir.file("t.ms")));
        pRss = std::max(pRss, p.maxRssKiB);
        tRss = std::max(tRss, t.maxRssKiB);
        const Run h = RunProcess({argv[0], "--child", urlHost, dir.file("h.txt")}, dir.file("h.ms"),
                                 dir.file("rss"));
        if (!h.ok ||
            Prefix(ReadWholeFile(dir.file("p.txt"))) != Prefix(ReadWholeFile(dir.file("h.txt"))))
            ++mismatches;
        hWall.push_back(h.wallMs);
        hFetch.push_back(fetchMs(dir.file("h.ms")));
        hRss = std::max(hRss, h.maxRssKiB);
        const Run u = RunProcess({argv[0], "--child-untrusted", tlsHost, dir.file("u.txt")},
                                 dir.file("u.ms"), dir.file("rss"));
        if (!u.ok)
            ++mismatches;
        uWall.push_back(u.wallMs);
        uFetch.push_back(fetchMs(dir.file("u.ms")));
        uRss = std::max(uRss, u.maxRssKiB);
    }
    // curl over TLS, the plain cycle kept in step so the pages can be compared.
    int curlRuns = 0;
    for (int i = 0; i < fresh; ++i) {
        const Run c = RunProcess({"curl", "-s", "-i", "--cacert", certificates.caFile,
                                  "https://" + tlsSite.host() + "/final"},
                                 dir.file("c.txt"), dir.file("rss"));
        if (!c.ok)
            break;
        ++curlRuns;
        const std::string a = FetchOnce(plain);
        if (Prefix(a) != Prefix(ReadWholeFile(dir.file("c.txt"))))
            ++mismatches;
        curlWall.push_back(c.wallMs);
        curlRss = std::max(curlRss, c.maxRssKiB);
    }
    const Stats fp = Of(pWall), ft = Of(tWall), gp = Of(pFetch), gt = Of(tFetch);
    std::printf("fresh process, %d each, ms (median, p10, p90); peak resident KiB:\n", fresh);
    std::printf(
        "  (process: spawn to exit, through /usr/bin/time; its fetch: construction to parse)\n");
    std::printf("  bare   process %7.1f %7.1f %7.1f  its fetch %7.2f %7.2f %7.2f  %ld KiB\n",
                fp.median, fp.p10, fp.p90, gp.median, gp.p10, gp.p90, pRss);
    const Stats fh = Of(hWall), gh = Of(hFetch);
    std::printf("  URL http process %5.1f %7.1f %7.1f  its fetch %7.2f %7.2f %7.2f  %ld KiB\n",
                fh.median, fh.p10, fh.p90, gh.median, gh.p10, gh.p90, hRss);
    std::printf("  URL https process %7.1f %7.1f %7.1f  its fetch %7.2f %7.2f %7.2f  %ld KiB\n",
                ft.median, ft.p10, ft.p90, gt.median, gt.p10, gt.p90, tRss);
    const Stats fu = Of(uWall), gu = Of(uFetch);
    std::printf(
        "  TLS without SSL_CERT_FILE, to the certificate error:\n"
        "         process %7.1f %7.1f %7.1f  its fetch %7.2f %7.2f %7.2f  %ld KiB\n",
        fu.median, fu.p10, fu.p90, gu.median, gu.p10, gu.p90, uRss);
    if (curlRuns > 0) {
        const Stats fc = Of(curlWall);
        std::printf("  curl https (whole page) process %7.1f %7.1f %7.1f  %ld KiB\n", fc.median,
                    fc.p10, fc.p90, curlRss);
    } else {
        std::printf("  curl: not run\n");
    }
    std::printf("texts compared, and runs that did not end as they should: %d\n", mismatches);
    return mismatches == 0 ? 0 : 1;
}
