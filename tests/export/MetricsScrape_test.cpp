// The real `Kordaxi --headless --metrics` against the real stand-in site: scraped by a real
// Prometheus, and beset by bad clients while it polls.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "logs/DateText.h"
#include "tests/common/ChildProgram.h"
#include "tests/common/LoopbackPort.h"
#include "tests/common/RussianText.h"
#include "tests/common/TestFiles.h"

namespace {

// The text of a registry file with one value, timer set to 1, with which the poller fetches every
// second. The tests of timing and of log growth rest on that pace.
const std::string kSettings =
    "REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\Software\\Kordaxi]\r\n\"timer\"=dword:00000001\r\n\r\n";

// Tries the condition at least once and then about every 100 ms. The time is looked at only
// between tries, so a slow condition can overrun the limit. The steady clock keeps changes of the
// system time out of it.
bool WaitFor(const std::function<bool()>& condition, int seconds = 30) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > until)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return true;
}

// Gives a connected socket that the caller must close, or -1 when the connection fails.
int Connect(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<std::uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        ::close(fd);
        return -1;
    }
    // Without a bound a silent server would hang the test; with it recv fails after five seconds
    // and the reading ends.
    const timeval bound{5, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &bound, sizeof bound);
    return fd;
}

// Sends the request and reads until the server closes or the bound.
std::string Exchange(int port, const std::string& request) {
    const int fd = Connect(port);
    if (fd < 0)
        return "no connection";
    ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
    std::string got;
    char buf[4096];
    // Zero means the server closed and a negative result an error or the bound; either ends the
    // loop with what has come so far.
    for (ssize_t n; (n = ::recv(fd, buf, sizeof buf, 0)) > 0;)
        got.append(buf, static_cast<std::size_t>(n));
    ::close(fd);
    return got;
}

// Empty parts in the middle are kept but a separator at the very end adds none: "a,,b," split by a
// comma gives "a", "" and "b". So a log ending in a line break yields no extra line, and the
// columns keep their places. The separator must not be empty, or the search would never move on.
std::vector<std::string> Split(const std::string& text, const std::string& by) {
    std::vector<std::string> parts;
    std::size_t from = 0;
    for (std::size_t at; (at = text.find(by, from)) != std::string::npos; from = at + by.size())
        parts.push_back(text.substr(from, at - from));
    if (from < text.size())
        parts.push_back(text.substr(from));
    return parts;
}

// Gives the data lines as columns. In each line column 1 is the time and columns 2 to 6 are the
// percentages.
std::vector<std::vector<std::string>> MainLogLines(const std::string& work) {
    std::vector<std::vector<std::string>> lines;
    const std::vector<std::string> all =
        Split(ReadWholeFile(work + "/Kordaxi_Project.log"), "\r\n");
    // Starts at 1 to pass over the heading, which also makes an empty log simply give no lines.
    for (std::size_t i = 1; i < all.size(); ++i)
        lines.push_back(Split(all[i], "\t"));
    return lines;
}

// The log writes a decimal comma, while strtod in the default C locale wants a point: "40,7"
// becomes 40.7. Text that is no number gives 0.
double Number(std::string text) {
    for (char& c : text)
        if (c == ',')
            c = '.';
    return std::strtod(text.c_str(), nullptr);
}

// A running site and a running poller in a folder of their own. Members are destroyed from the
// last to the first, so the poller ends before the site, and both before the folder they write in.
struct Poller {
    TempDir dir;
    std::string work = dir.file("work");
    std::string config = dir.file("config");
    std::unique_ptr<ChildProgram> site;
    std::unique_ptr<ChildProgram> kordaxi;
    // The port is chosen before the start because it has to be given on the command line, and the
    // tests must know where to connect.
    int metricsPort = FreeLoopbackPort();

    Poller() {
        std::filesystem::create_directories(work);
        std::filesystem::create_directories(config + "/Kordaxi");
        // The settings have to be on disk before the program starts, as it is given this folder as
        // its configuration home.
        WriteFile(config + "/Kordaxi/HKEY_CURRENT_USER.reg", kSettings);
        // The site picks its own port and prints it, so the address must be read from its output
        // before the poller can be started.
        site = std::make_unique<ChildProgram>(
            std::vector<std::string>{CONTEST_SITE_BINARY, "--port", "0", "--seed", "3", "--log",
                                     dir.file("site.log")},
            dir.path(), dir.path());
        std::string host;
        EXPECT_TRUE(WaitFor([&] {
            const std::string out = site->Out();
            const std::size_t at = out.find("listening ");
            // The line break is waited for as well, since the output may be read while the address
            // is only half written.
            const std::size_t end = out.find('\n', at);
            if (at == std::string::npos || end == std::string::npos)
                return false;
            // Ten is the length of "listening " with its space, so the host is what lies between
            // it and the line break.
            host = out.substr(at + 10, end - at - 10);
            return true;
        }));
        kordaxi = std::make_unique<ChildProgram>(
            std::vector<std::string>{KORDAXI_BINARY, "--headless", "--metrics",
                                     std::to_string(metricsPort)},
            work, dir.path(),
            std::vector<std::string>{"XDG_CONFIG_HOME=" + config, "KORDAXI_HOST=" + host,
                                     "HOME=" + dir.path()},
            kDisplayVariables);
    }
};

// Every second apart, give or take the clock's rounding of one fetch.
void ExpectOnTime(const std::vector<std::vector<std::string>>& lines, std::size_t from) {
    // Compares each line with the one before it, starting with the pair at from and from + 1; a
    // single line gives nothing to compare. The parsed times are parts of a day, hence the factor.
    // A gap of one or two seconds passes, while none or three fails.
    for (std::size_t i = from + 1; i < lines.size(); ++i) {
        const double a = *ParseTimeText(lines[i - 1][1]), b = *ParseTimeText(lines[i][1]);
        const double gap = (b - a) * kSecondsPerDay;
        EXPECT_GE(gap, 0.5) << lines[i][1];
        EXPECT_LE(gap, 2.5) << lines[i - 1][1] << " to " << lines[i][1];
    }
}

// Clients that each send a request a byte every half second and never end it, connecting
// again a moment after they are closed, for the given time. Gives the connections made.
int Trickle(int port, int clients, std::chrono::seconds length) {
    using Clock = std::chrono::steady_clock;
    // At two bytes a second this header would take almost fourteen hours, so no client ever
    // finishes its request within a test.
    const std::string request =
        "GET /metrics HTTP/1.1\r\nHost: trickle\r\nX-Trickle: " + std::string(100000, 'x');
    // A negative fd marks a client that is closed and waiting to come again. The time in next then
    // tells when to reconnect; while the client is open it tells when its next byte is due.
    struct Trickler {
        int fd = -1;
        std::size_t sent = 0;
        Clock::time_point next;
    };
    int connections = 0;
    const auto open = [&](Trickler& t, Clock::time_point at) {
        // Non-blocking, so connect returns at once and one thread can drive all the clients.
        t.fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<std::uint16_t>(port));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::connect(t.fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
        t.sent = 0;
        t.next = at;
        ++connections;
    };
    std::vector<Trickler> ts(static_cast<std::size_t>(clients));
    for (Trickler& t : ts)
        open(t, Clock::now());
    for (const auto end = Clock::now() + length; Clock::now() < end;) {
        // Built anew on each pass in the order of ts, so that the same index finds a client and
        // its poll result.
        std::vector<pollfd> fds;
        for (const Trickler& t : ts)
            fds.push_back({t.fd, POLLIN, 0});  // poll passes over a negative one
        ::poll(fds.data(), fds.size(), 20);
        const Clock::time_point now = Clock::now();
        for (std::size_t i = 0; i < ts.size(); ++i) {
            Trickler& t = ts[i];
            if (t.fd < 0) {
                if (now >= t.next)
                    open(t, now);
                continue;
            }
            char buf[4096];
            // Reading only when poll reported something keeps -1 without an event apart from a
            // real error.
            const ssize_t n = fds[i].revents ? ::recv(t.fd, buf, sizeof buf, 0) : -1;
            // Zero is an orderly close, and an error other than EAGAIN is a reset or a refused
            // connection; in each case the client counts as closed. Bytes that do arrive are
            // dropped.
            if (n == 0 || (n < 0 && fds[i].revents && errno != EAGAIN)) {
                ::close(t.fd);
                // A short pause keeps the loopback's ports for the other tests.
                t.fd = -1;
                t.next = now + std::chrono::milliseconds(200);
                continue;
            }
            if (now >= t.next && t.sent < request.size()) {
                // A byte that could not be sent, for instance while the connection is still being
                // made, is not counted and is tried again half a second later.
                if (::send(t.fd, &request[t.sent], 1, MSG_NOSIGNAL) == 1)
                    ++t.sent;
                t.next = now + std::chrono::milliseconds(500);
            }
        }
    }
    for (const Trickler& t : ts)
        if (t.fd >= 0)
            ::close(t.fd);
    // Counts the first connection of every client too, so only what exceeds the number of clients
    // is a return.
    return connections;
}

// A real Prometheus scraping the poller every second.
std::unique_ptr<ChildProgram> ScrapingPrometheus(const Poller& p, int webPort) {
    // The configuration and the database lie in the poller's folder, so the result must be
    // destroyed before the poller. It is returned as soon as it is started, and the caller has to
    // allow for the time until its first scrape.
    WriteFile(p.dir.file("prometheus.yml"),
              "global:\n  scrape_interval: 1s\n  scrape_timeout: 1s\n"
              "scrape_configs:\n  - job_name: kordaxi\n    static_configs:\n"
              "      - targets: ['127.0.0.1:" +
                  std::to_string(p.metricsPort) + "']\n");
    return std::make_unique<ChildProgram>(
        std::vector<std::string>{"/usr/bin/prometheus",
                                 "--config.file=" + p.dir.file("prometheus.yml"),
                                 "--storage.tsdb.path=" + p.dir.file("tsdb"),
                                 "--web.listen-address=127.0.0.1:" + std::to_string(webPort)},
        p.dir.path(), p.dir.path());
}

// The values of PromQL expressions, all at one moment; empty when Prometheus cannot tell.
std::vector<std::string> PromQuery(const Poller& p, int webPort,
                                   const std::vector<std::string>& expressions) {
    // The script takes the time once and puts it into every query, so that values compared with
    // one another belong to the same moment. An expression without a result prints "none", which
    // keeps the answers in step with the expressions.
    std::vector<std::string> args{
        "/usr/bin/python3", "-c",
        "import json,sys,time,urllib.parse,urllib.request\n"
        "at=time.time()\n"
        "for q in sys.argv[2:]:\n"
        "    u='http://127.0.0.1:%s/api/v1/query?time=%f&query=%s'%(sys.argv[1],at,"
        "urllib.parse.quote(q))\n"
        "    r=json.load(urllib.request.urlopen(u,timeout=5))['data']['result']\n"
        "    print(r[0]['value'][1] if r else 'none')\n",
        std::to_string(webPort)};
    args.insert(args.end(), expressions.begin(), expressions.end());
    const ProgramRun run = RunProgram(args, p.dir.path(), p.dir.path());
    // A failed request ends the script with an error, and the caller then sees an empty list
    // instead of half the answers.
    return run.exitCode == 0 ? Split(run.out, "\n") : std::vector<std::string>{};
}

}  // namespace

TEST(MetricsScrape, PrometheusStoresTheLastLineOfTheMainLog) {
    Poller p;
    // A line in the main log shows that the poller has reached the site and has a reading to
    // serve.
    ASSERT_TRUE(WaitFor([&] { return MainLogLines(p.work).size() >= 1; })) << p.kordaxi->Err();

    const int webPort = FreeLoopbackPort();
    WriteFile(p.dir.file("prometheus.yml"),
              "global:\n  scrape_interval: 1s\n  scrape_timeout: 1s\n"
              "scrape_configs:\n  - job_name: kordaxi\n    static_configs:\n"
              "      - targets: ['127.0.0.1:" +
                  std::to_string(p.metricsPort) + "']\n");
    ChildProgram prometheus({"/usr/bin/prometheus", "--config.file=" + p.dir.file("prometheus.yml"),
                             "--storage.tsdb.path=" + p.dir.file("tsdb"),
                             "--web.listen-address=127.0.0.1:" + std::to_string(webPort)},
                            p.dir.path(), p.dir.path());
    // The five series as Prometheus has them now, and the version it scraped.
    const auto query = [&] {
        // The script ends quietly when Prometheus is not up yet. The map is then empty, and the
        // waits around this query just try again.
        const ProgramRun run = RunProgram(
            {"/usr/bin/python3", "-c",
             "import json,sys,urllib.request\n"
             "q='{__name__=~\"kordaxi_percent|kordaxi_build_info\"}'\n"
             "u='http://127.0.0.1:'+sys.argv[1]+'/api/v1/query?query='+urllib.parse.quote(q)\n"
             "try:\n"
             "    d=json.load(urllib.request.urlopen(u,timeout=2))\n"
             "except Exception:\n"
             "    sys.exit(3)\n"
             "for r in d['data']['result']:\n"
             "    m=r['metric']\n"
             "    print(m.get('contestant', 'version '+m.get('version','')), r['value'][1], "
             "sep='\\t')\n",
             std::to_string(webPort)},
            p.dir.path(), p.dir.path());
        std::map<std::string, double> series;
        for (const std::string& line : Split(run.out, "\n")) {
            const std::vector<std::string> f = Split(line, "\t");
            if (f.size() == 2)
                series[f[0]] = Number(f[1]);
        }
        return series;
    };
    // Six entries are the five contestants and the version.
    ASSERT_TRUE(WaitFor([&] { return query().size() == 6; })) << prometheus.Err().substr(0, 4000);

    // The site stops answering: the poller's last reading stands, and Prometheus goes on
    // scraping it.
    p.site->Signal(SIGSTOP);
    // A little longer than the interval between fetches, so that a reading already under way gets
    // into the log before its last line is taken as final.
    std::this_thread::sleep_for(std::chrono::milliseconds(1200));
    const std::vector<std::vector<std::string>> lines = MainLogLines(p.work);
    ASSERT_FALSE(lines.empty());
    const std::vector<std::string>& last = lines.back();
    ASSERT_EQ(last.size(), 7u);
    const char* const names[] = {"Kordaxi Volimir", "Tarvelko Tolmar", "Kelvadov Orsen",
                                 "Zelvarova Ingrit", "Porvakin Demsar"};
    // The build info series carries the version as a label and has the constant value 1.
    std::map<std::string, double> expected{{"version " KORDAXI_VERSION, 1}};
    // The names stand in the order of the log's columns, which begin at column 2 after the two
    // leading ones.
    for (int i = 0; i < 5; ++i)
        expected[names[i]] = Number(last[static_cast<std::size_t>(i + 2)]);
    std::map<std::string, double> stored;
    // Prometheus may still hold an earlier reading, so the query is repeated until a scrape has
    // brought the last one.
    EXPECT_TRUE(WaitFor(
        [&] {
            stored = query();
            return stored == expected;
        },
        15));
    // Repeats the comparison so that a failure prints both maps.
    EXPECT_EQ(stored, expected);
    // A stopped process handles no ordinary signal until it is continued, so the site is woken
    // before the test takes it down.
    p.site->Signal(SIGCONT);
}

TEST(MetricsScrape, BadClientsDoNotDelayTheFetches) {
    Poller p;
    ASSERT_TRUE(WaitFor([&] { return MainLogLines(p.work).size() >= 1; })) << p.kordaxi->Err();
    EXPECT_TRUE(Exchange(p.metricsPort, "POST /metrics HTTP/1.1\r\nContent-Length: 1\r\n\r\nx")
                    .starts_with("HTTP/1.1 405 "));
    EXPECT_TRUE(Exchange(p.metricsPort, "GET /metrics HTTP/1.1\r\nX: " + std::string(9000, 'x'))
                    .starts_with("HTTP/1.1 431 "));

    // Counted before the clients come, so that only lines written during their visit can meet the
    // demand below.
    const std::size_t before = MainLogLines(p.work).size();
    // A hundred connections that send nothing hold every slot; one more sends a byte at a time.
    std::vector<int> idle;
    for (int i = 0; i < 100; ++i)
        idle.push_back(Connect(p.metricsPort));
    const int slow = Connect(p.metricsPort);
    const std::string request = "GET /metrics HTTP/1.1\r\n";
    // A round takes eight times 50 ms and then 600 ms, about one second, so the four rounds leave
    // time for some four fetches. At least three are asked for.
    for (int round = 0; round < 4; ++round) {
        for (const char c : request.substr(0, 8)) {
            ::send(slow, &c, 1, MSG_NOSIGNAL);
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        // Every tenth idle client sends a single byte, so some connections have begun a request
        // and others have sent nothing.
        for (int i = 0; i < 100; i += 10)
            ::send(idle[static_cast<std::size_t>(i)], "G", 1, MSG_NOSIGNAL);
        std::this_thread::sleep_for(std::chrono::milliseconds(600));
    }
    const std::vector<std::vector<std::string>> lines = MainLogLines(p.work);
    EXPECT_GE(lines.size(), before + 3) << "fetches stood still";
    // Starts one line early, so that the gap between the last fetch before the clients and the
    // first one after they came is checked too.
    ExpectOnTime(lines, before > 0 ? before - 1 : 0);
    for (const int fd : idle)
        ::close(fd);
    ::close(slow);

    // The slots free again, the endpoint answers.
    const std::string got = Exchange(p.metricsPort, "GET /metrics HTTP/1.0\r\n\r\n");
    EXPECT_TRUE(got.starts_with("HTTP/1.1 200 OK\r\n")) << got.substr(0, 200);
    EXPECT_NE(got.find("\nkordaxi_fetches_total{result=\"reading\"} "), std::string::npos);
}

// Slow clients that keep reconnecting hold no place that a scrape needs: each new connection
// takes the place of the oldest one that has sent no whole request.
TEST(MetricsScrape, EveryScrapeIsAnsweredWhileAHundredTricklersReconnect) {
    Poller p;
    ASSERT_TRUE(WaitFor([&] { return MainLogLines(p.work).size() >= 1; })) << p.kordaxi->Err();
    // The tricklers hold every place before Prometheus comes.
    int connections = 0;
    // The thread alone writes the count, and the test reads it only after the join, so it needs no
    // lock.
    std::thread tricklers(
        [&] { connections = Trickle(p.metricsPort, 100, std::chrono::seconds(25)); });
    std::this_thread::sleep_for(std::chrono::seconds(2));
    const int webPort = FreeLoopbackPort();
    const std::unique_ptr<ChildProgram> prometheus = ScrapingPrometheus(p, webPort);
    // The tricklers run for 25 s and Prometheus starts about two seconds after them, which leaves
    // some 23 s together. The query comes right after the join, so its window of 20 s lies almost
    // wholly within that time.
    tricklers.join();

    EXPECT_GT(connections, 200);  // the tricklers were closed and came again
    // Prometheus's scrapes of the last 20 s, all made while the tricklers came.
    const std::string window = "up{job=\"kordaxi\"}[20s]";
    // Each scrape stores 1 in up when it was answered and 0 when it was not. The count therefore
    // gives the scrapes made and the sum those that were answered.
    const std::vector<std::string> scrapes =
        PromQuery(p, webPort, {"count_over_time(" + window + ")", "sum_over_time(" + window + ")"});
    ASSERT_EQ(scrapes.size(), 2u) << prometheus->Err().substr(0, 4000);
    // About twenty are due in the window. The low bound allows for a slow start and still keeps
    // the equality below from passing on next to nothing; a result of "none" reads as 0 and fails
    // here.
    EXPECT_GE(std::atoi(scrapes[0].c_str()), 8) << "Prometheus scraped too seldom";
    EXPECT_EQ(scrapes[1], scrapes[0]) << "scrapes answered of those made";
}

// Prometheus keeps its connection open between scrapes, so a poller is stopped with one open.
TEST(MetricsScrape, EachEndingSignalWithAScrapersConnectionOpenEndsInOrder) {
    // Each signal ends the program, so each needs a poller of its own.
    for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
        Poller p;
        ASSERT_TRUE(WaitFor([&] { return MainLogLines(p.work).size() >= 1; })) << p.kordaxi->Err();
        const int fd = Connect(p.metricsPort);
        ASSERT_GE(fd, 0);
        const std::string request = "GET /metrics HTTP/1.1\r\nHost: prometheus\r\n\r\n";
        ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
        char buf[16];
        // MSG_WAITALL holds the call until all 16 bytes are there, exactly the status line with
        // its carriage return. The answer shows that the server has taken the connection before
        // the signal is sent.
        ASSERT_EQ(::recv(fd, buf, sizeof buf, MSG_WAITALL), static_cast<ssize_t>(sizeof buf));
        ASSERT_EQ(std::string(buf, sizeof buf), "HTTP/1.1 200 OK\r");
        p.kordaxi->Signal(signal);
        // The client's socket is closed only after this wait, so the program must end by itself
        // with the connection open, with exit code 0 and nothing on its error output.
        EXPECT_EQ(p.kordaxi->Wait(), 0) << strsignal(signal) << "\n" << p.kordaxi->Err();
        EXPECT_EQ(p.kordaxi->Err(), "") << strsignal(signal);
        ::close(fd);
    }
}

TEST(MetricsScrape, AnAddressThatIsTakenEndsTheHeadlessRunWithOne) {
    TempDir dir;
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    // The port is left at zero, so the system picks one and getsockname tells which. The listening
    // socket stays open through all the cases to keep the port taken.
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    ASSERT_EQ(::listen(fd, 1), 0);
    socklen_t size = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &size);
    const std::string port = std::to_string(ntohs(a.sin_port));
    struct Case {
        std::vector<std::string> args;
        int exitCode;
        std::string told;
    };
    // Exit code 1 is for an address that cannot be had, and 2 for arguments that make no sense.
    // The address in the second case is from a range reserved for documentation, so the machine
    // should not own it and binding to it fails.
    const Case cases[] = {
        {{"--headless", "--metrics", port},
         1,
         "метрики на " + port + " не отдать: адрес уже используется"},
        {{"--headless", "--metrics", "192.0.2.1:" + port}, 1, "не отдать: адрес недоступен"},
        {{"--headless", "--metrics", "nine"}, 2, "--metrics принимает [ADDR:]PORT"},
        {{"--metrics", port}, 2, "только вместе с --headless"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args{KORDAXI_BINARY};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const ProgramRun run = RunProgram(
            args, dir.path(), dir.path(),
            {"XDG_CONFIG_HOME=" + dir.path(), "HOME=" + dir.path(), "KORDAXI_HOST=127.0.0.1:9"});
        EXPECT_EQ(run.exitCode, c.exitCode) << c.args.back() << run.err;
        EXPECT_NE(run.err.find(c.told), std::string::npos) << run.err;
        EXPECT_TRUE(IsRussianLines(run.err));
    }
    ::close(fd);
    // The folder is the working directory of every run, so a missing log shows that each was
    // refused before it began to record.
    EXPECT_FALSE(std::filesystem::exists(dir.file("Kordaxi_Project.log")));
}
