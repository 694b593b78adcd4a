// The real contest-site program, started on a free port and spoken to over loopback sockets.

#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <numeric>
#include <string>
#include <vector>

#include "platform/TextSearch.h"
#include "poller/FetchTexts.h"
#include "poller/PageParser.h"
#include "sample/ContestantName.h"
#include "tests/common/SiteProcess.h"
#include "tests/common/TestCertificates.h"
#include "tests/common/TestFiles.h"
#include "tools/contest_site/Standings.h"

// RunSite passes this to posix_spawn so that the child inherits the test's own environment; POSIX
// leaves the declaration to the program.
extern char** environ;

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Bound on every wait for something that must happen; reached only when a test fails.
constexpr auto kEventLimit = 10s;
// How long "nothing arrives" is watched for.
constexpr auto kQuietWatch = 300ms;

// Rounds up for poll: with 0.4 ms left a truncated 0 would make poll return at once, before the
// deadline, while 1 waits it out.
int MillisecondsLeft(Clock::time_point deadline) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
    // A negative timeout means "wait for ever" to poll, so a deadline already past must become 0.
    return static_cast<int>(std::max<long long>(left.count(), 0));
}

// The site in the test's folder.
struct Site : SiteProcess {
    Site(const TempDir& dir, const std::vector<std::string>& extra)
        : SiteProcess(CONTEST_SITE_BINARY, dir.file("site.log"), extra) {}
};

int Connect(std::uint16_t port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Loops because send may take only part of the bytes. MSG_NOSIGNAL turns a vanished peer into a
// false result instead of a SIGPIPE that would kill the test program. The callers here ignore the
// result and judge by what they read back.
bool SendAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

// How one read of a connection ended: of closed, error and quiet exactly one is set, while bytes
// keeps what came before that end, even before a reset.
struct Received {
    std::string bytes;
    bool closed = false;  // orderly end of the stream
    int error = 0;        // errno of a failed read
    bool quiet = false;   // the watch ended with the connection still open
    // Both times stay zero when no byte arrives.
    Clock::duration firstByteAfter{};
    Clock::duration lastByteAfter{};
};

// Reads until the peer closes, a read fails, or the watch ends; times count from start.
Received ReadUntilEnd(int fd, Clock::duration watch, Clock::time_point start = Clock::now()) {
    Received r;
    // The deadline runs from start, not from this call, so time the caller spent sending counts as
    // part of the watch.
    const Clock::time_point deadline = start + watch;
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        // With a watch of 0 ms this asks once without waiting, yet still collects bytes that are
        // already there; that is how a connection is checked for silence.
        if (::poll(&p, 1, MillisecondsLeft(deadline)) == 0) {
            r.quiet = true;
            return r;
        }
        char buffer[65536];
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n == 0) {
            r.closed = true;
            return r;
        }
        if (n < 0) {
            r.error = errno;
            return r;
        }
        // Must be tested before the append below, since an empty string is what marks the first
        // piece.
        if (r.bytes.empty())
            r.firstByteAfter = Clock::now() - start;
        r.lastByteAfter = Clock::now() - start;
        r.bytes.append(buffer, static_cast<std::size_t>(n));
    }
}

// One request on one connection. The end of the answer is taken from the peer's close, so no
// length header is read, and a cut or headless answer comes back just as it was sent.
Received Fetch(std::uint16_t port, const std::string& request,
               Clock::duration watch = kEventLimit) {
    const int fd = Connect(port);
    // A refused connection is reported like a failed read, so a test sees it in error with no
    // bytes.
    if (fd < 0) {
        Received r;
        r.error = errno;
        return r;
    }
    // Taken before the request goes out: the site cannot have started its delay earlier, so a
    // measured time is never shorter than the real delay.
    const Clock::time_point start = Clock::now();
    SendAll(fd, request);
    Received r = ReadUntilEnd(fd, watch, start);
    ::close(fd);
    return r;
}

Received Get(const SiteProcess& site, const std::string& target) {
    return Fetch(site.port(), "GET " + target + " HTTP/1.1\r\nHost: " + site.host() + "\r\n\r\n");
}

// The part after the first empty line; an answer without one, such as a cut head, gives an empty
// body.
std::string BodyOf(const std::string& answer) {
    const std::size_t end = answer.find("\r\n\r\n");
    return end == std::string::npos ? std::string{} : answer.substr(end + 4);
}

// The five percentages in tenths as the poller reads them from the first 11265 characters, or
// an empty array when one is missing or not a whole number of tenths.
std::vector<std::int32_t> ReadStandings(const std::string& answer) {
    // Cut from the whole answer, so the status line and headers use up part of the window and push
    // the page's figures towards its end.
    const std::string text = answer.substr(0, kCutOff + 1);
    std::vector<std::int32_t> tenths;
    for (int i = 1; i <= kContestantCount; ++i) {
        const double p = GetPercent(text, ContestantName(i));
        // The cast drops the fraction, so half is added first: a product that comes out as
        // 406.9999 still gives 407.
        const auto t = static_cast<std::int32_t>(p * 10 + (p < 0 ? -0.5 : 0.5));
        // A value finer than a tenth does not survive the way back: 40.75 gives 408, and 40.8 is
        // not 40.75, so the whole reading is thrown out. A negative value is a percentage that was
        // not found.
        if (p < 0 || p != t / 10.0)
            return {};
        tenths.push_back(t);
    }
    return tenths;
}

// One marker of the three is enough, so a false result means that none of them is in the text.
bool HasMarker(const std::string& text) {
    for (std::string_view marker : {kBlockMarker, kPercentMarker, kBarMarker}) {
        if (FindNoCase(text, marker) != std::string::npos)
            return true;
    }
    return false;
}

// Whole log lines that contain part. A line counts once however often part occurs in it, which
// lets the tests use the size as a count of events.
std::vector<std::string> LinesWith(const std::string& log, const std::string& part) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < log.size()) {
        std::size_t end = log.find('\n', start);
        // A last line without its newline still counts; start then moves past the end of the log
        // and the loop stops.
        if (end == std::string::npos)
            end = log.size();
        const std::string line = log.substr(start, end - start);
        if (line.find(part) != std::string::npos)
            lines.push_back(line);
        start = end + 1;
    }
    return lines;
}

TEST(ContestSite, ServesDriftingStandingsThePollerCanReadAndLogsEachRequest) {
    TempDir dir;
    // A given seed takes the place of the random one, so a failing run can be repeated with the
    // same walk.
    Site site(dir, {"--seed", "11"});
    ASSERT_NE(site.port(), 0);
    const std::string request = RequestText(site.host());

    std::vector<std::vector<std::int32_t>> polls;
    int changes = 0, repeats = 0;
    // The site may step to equal standings, so the number of polls is open: at least 8, then on
    // until both a change and a repeat were seen, with 100 as the bound.
    while (polls.size() < 8 || changes == 0 || repeats == 0) {
        ASSERT_LT(polls.size(), 100u) << "no change or no repeat in 100 polls";
        const Received r = Fetch(site.port(), request);
        ASSERT_TRUE(r.closed) << "error " << r.error;
        // rfind with position 0 can only match at the start, so comparing it with 0 is a prefix
        // test; the tests below use it the same way.
        ASSERT_EQ(r.bytes.rfind("HTTP/1.1 200 OK\r\n", 0), 0u);
        ASSERT_GT(BodyOf(r.bytes).size(), kCutOff);
        const std::vector<std::int32_t> tenths = ReadStandings(r.bytes);
        ASSERT_EQ(tenths.size(), 5u) << "not five percentages in tenths";
        // For example 40,7 27,8 9,6 19,8 2,1 gives 407 + 278 + 96 + 198 + 21 = 1000 tenths.
        EXPECT_EQ(std::accumulate(tenths.begin(), tenths.end(), 0), kTotalTenths);
        for (int i = 1; i <= kContestantCount; ++i) {
            const std::int32_t h = GetBarHeight(r.bytes, ContestantName(i));
            EXPECT_GT(h, 0);
            EXPECT_LE(h, kLeaderBarPx);
        }
        // The first poll has nothing to be compared with and counts as neither.
        if (!polls.empty())
            (tenths == polls.back() ? repeats : changes)++;
        polls.push_back(tenths);
    }
    // Stopped before the log is read, because the " stopped" line counted at the end is written
    // only when the serving loop is over.
    EXPECT_EQ(site.Stop(), 0);

    const std::string log = site.Log();
    const std::vector<std::string> served = LinesWith(log, " GET /final (");
    // Each fetch ends before the next begins, so the log has the polls in the same order and
    // served[i] belongs to polls[i].
    ASSERT_EQ(served.size(), polls.size()) << log;
    for (std::size_t i = 0; i < served.size(); ++i) {
        const std::string& line = served[i];
        EXPECT_NE(line.find(" 127.0.0.1:"), std::string::npos) << line;
        EXPECT_NE(line.find(" (" + std::to_string(request.size()) + " bytes): "), std::string::npos)
            << line;
        Tenths t;
        std::copy(polls[i].begin(), polls[i].end(), t.begin());
        // The log line and the page must tell the same standings: the expected text is built from
        // the figures read out of the page.
        EXPECT_NE(line.find(": standings " + StandingsSummary(t)), std::string::npos) << line;
    }
    EXPECT_EQ(LinesWith(log, " stopped").size(), 1u);
}

// One row of the switch table: the command line, what the client must see, and the log parts that
// must each turn up in exactly one line.
struct SwitchCase {
    // Becomes part of the test's name, so it has to be unique in the table and made of letters and
    // digits.
    const char* name;
    std::vector<std::string> args;
    std::function<void(const Received&)> check;
    std::vector<std::string> logged;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// SwitchCase; without it a failure would print the raw bytes of the row.
void PrintTo(const SwitchCase& c, std::ostream* out) {
    *out << c.name;
}

class ContestSiteSwitch : public testing::TestWithParam<SwitchCase> {};

TEST_P(ContestSiteSwitch, DoesWhatItSays) {
    const SwitchCase& c = GetParam();
    TempDir dir;
    Site site(dir, c.args);
    ASSERT_NE(site.port(), 0);
    // Silence can only be watched for, and the full limit would cost ten seconds. The test looks
    // at the first argument alone, so a row needs at least one, and --no-answer has to lead its
    // row.
    const bool quietCase = c.args[0] == "--no-answer";
    const Received r =
        Fetch(site.port(), RequestText(site.host()), quietCase ? kQuietWatch : kEventLimit);
    c.check(r);
    EXPECT_EQ(site.Stop(), 0);
    const std::string log = site.Log();
    for (const std::string& part : c.logged) {
        EXPECT_EQ(LinesWith(log, part).size(), 1u) << part << "\n" << log;
    }
}

// The logged standings are the same in each row although no seed is given: the first page is
// served before the walk takes a step, and each row starts a site of its own.
const SwitchCase kSwitches[] = {
    {"Short",
     {"--short", "3000"},
     [](const Received& r) {
         EXPECT_TRUE(r.closed) << r.error;
         // The count covers the whole answer, status line and headers included, not the body
         // alone.
         EXPECT_EQ(r.bytes.size(), 3000u);
         EXPECT_EQ(r.bytes.rfind("HTTP/1.1 200 OK\r\n", 0), 0u);
     },
     {"): standings 40,7 27,8 9,6 19,8 2,1; short after 3000 bytes"}},
    {"ResetAfter",
     {"--reset-after", "2000"},
     [](const Received& r) {
         // All 2000 bytes must arrive ahead of the error, which works because the site holds the
         // reset back until the peer has acknowledged them.
         EXPECT_EQ(r.error, ECONNRESET);
         EXPECT_FALSE(r.closed);
         EXPECT_EQ(r.bytes.size(), 2000u);
         EXPECT_EQ(r.bytes.rfind("HTTP/1.1 200 OK\r\n", 0), 0u);
     },
     {"): standings 40,7 27,8 9,6 19,8 2,1; reset after 2000 bytes",
      " connection reset after 2000 bytes"}},
    {"NoAnswer",
     {"--no-answer"},
     [](const Received& r) {
         EXPECT_TRUE(r.quiet);
         EXPECT_FALSE(r.closed);
         EXPECT_EQ(r.error, 0);
         EXPECT_TRUE(r.bytes.empty());
     },
     {"GET /final (", "): no answer"}},
    {"Garbage",
     {"--garbage"},
     [](const Received& r) {
         EXPECT_TRUE(r.closed) << r.error;
         // Long enough to fill the poller's window, so the missing figures come from the content
         // and not from a short read.
         EXPECT_GT(r.bytes.size(), kCutOff);
         EXPECT_NE(r.bytes.rfind("HTTP/", 0), 0u);
         EXPECT_FALSE(HasMarker(r.bytes));
         EXPECT_TRUE(ReadStandings(r.bytes).empty());
     },
     {"): garbage"}},
    {"NoMarkers",
     {"--no-markers"},
     [](const Received& r) {
         EXPECT_TRUE(r.closed) << r.error;
         EXPECT_EQ(r.bytes.rfind("HTTP/1.1 200 OK\r\n", 0), 0u);
         // A proper answer of full length: only the markers are missing, which sets this case
         // apart from garbage and from a cut page.
         EXPECT_GT(BodyOf(r.bytes).size(), kCutOff);
         EXPECT_FALSE(HasMarker(r.bytes));
         for (int i = 1; i <= kContestantCount; ++i) {
             EXPECT_EQ(GetPercent(r.bytes, ContestantName(i)), -1);
         }
     },
     {"): page without markers"}},
    {"Slow",
     {"--slow", "300"},
     [](const Received& r) {
         EXPECT_TRUE(r.closed) << r.error;
         // Only a lower bound is checked, so a loaded machine cannot fail the test by being late.
         EXPECT_GE(r.firstByteAfter, 300ms);
         EXPECT_EQ(ReadStandings(r.bytes).size(), 5u);
     },
     {"): standings 40,7 27,8 9,6 19,8 2,1; slow 300 ms"}},
    {"Trickle",
     {"--trickle", "1000", "--slow", "5"},
     [](const Received& r) {
         EXPECT_TRUE(r.closed) << r.error;
         // One piece every 5 ms at the most: the last one cannot come sooner.
         const std::size_t pieces = (r.bytes.size() + 999) / 1000;
         // The pieces are rounded up and a pause comes before each, the first included: 12345
         // bytes make 13 pieces, so the last cannot arrive before 65 ms.
         EXPECT_GE(r.lastByteAfter, pieces * 5ms);
         EXPECT_GT(BodyOf(r.bytes).size(), kCutOff);
         EXPECT_EQ(ReadStandings(r.bytes).size(), 5u);
     },
     {"): standings 40,7 27,8 9,6 19,8 2,1; slow 5 ms; pieces of 1000 bytes"}},
};

// Names the tests after the rows instead of numbering them, so a single switch can be picked with
// a filter.
INSTANTIATE_TEST_SUITE_P(Switches, ContestSiteSwitch, testing::ValuesIn(kSwitches),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ContestSite, StallAcceptLeavesClientsHangingInConnect) {
    TempDir dir;
    Site site(dir, {"--stall-accept"});
    ASSERT_NE(site.port(), 0);
    std::vector<pollfd> clients;
    for (int i = 0; i < 2; ++i) {
        // Non-blocking, because an ordinary connect would hang the test itself in the very state
        // it wants to see.
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(site.port());
        const int rc = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
        EXPECT_TRUE(rc != 0 && errno == EINPROGRESS) << "connected at once";
        clients.push_back({fd, POLLOUT, 0});
    }
    // Zero from poll means that neither client became writable; a refused or broken connection
    // would be reported as well and fail here.
    EXPECT_EQ(::poll(clients.data(), clients.size(), static_cast<int>(kQuietWatch / 1ms)), 0)
        << "a connection completed or failed";
    for (const pollfd& p : clients)
        ::close(p.fd);
    EXPECT_EQ(site.Stop(), 0);
    EXPECT_EQ(LinesWith(site.Log(), "never accepting").size(), 1u);
}

// The steps build on each other: every request meets the mode left by the one before, so their
// order matters.
TEST(ContestSite, ModeChangesWhileRunning) {
    TempDir dir;
    Site site(dir, {});
    ASSERT_NE(site.port(), 0);
    const std::string request = RequestText(site.host());

    // The mode's own reply comes back whole although it has just set a cut; the cut shows on the
    // page fetched next.
    Received r = Get(site, "/mode?short=1000");
    EXPECT_NE(r.bytes.find("\r\n\r\nmode: standings; short after 1000 bytes\r\n"),
              std::string::npos)
        << r.bytes;
    EXPECT_EQ(Fetch(site.port(), request).bytes.size(), 1000u);

    r = Get(site, "/mode?bogus");
    EXPECT_EQ(r.bytes.rfind("HTTP/1.1 400 ", 0), 0u) << r.bytes;
    // A refused query must leave the mode alone, so the page is still cut at 1000 bytes.
    EXPECT_EQ(Fetch(site.port(), request).bytes.size(), 1000u);

    Get(site, "/mode?normal&garbage");
    EXPECT_FALSE(HasMarker(Fetch(site.port(), request).bytes));

    Get(site, "/mode?normal");
    EXPECT_EQ(ReadStandings(Fetch(site.port(), request).bytes).size(), 5u);
    EXPECT_EQ(site.Stop(), 0);
}

TEST(ContestSite, OnlyThePageAndModeAreThereEveryOtherPathIsNotFound) {
    TempDir dir;
    Site site(dir, {});
    ASSERT_NE(site.port(), 0);
    // The rows around /final show that a query is ignored while a longer name, a trailing slash or
    // a leading folder makes another path.
    const struct {
        const char* target;
        const char* status;
        std::size_t standings;
    } cases[] = {
        {"/final", "HTTP/1.1 200 ", 5},       {"/final?x=1", "HTTP/1.1 200 ", 5},
        {"/mode", "HTTP/1.1 200 ", 0},        {"/", "HTTP/1.1 404 ", 0},
        {"/finale", "HTTP/1.1 404 ", 0},      {"/final/", "HTTP/1.1 404 ", 0},
        {"/img/final/1", "HTTP/1.1 404 ", 0},
    };
    for (const auto& c : cases) {
        const Received r = Get(site, c.target);
        EXPECT_EQ(r.bytes.rfind(c.status, 0), 0u) << c.target << "\n" << r.bytes;
        EXPECT_EQ(ReadStandings(r.bytes).size(), c.standings) << c.target;
    }
    // Four rows above expect a 404; a new row of that kind changes this count.
    EXPECT_EQ(LinesWith(site.Log(), "no such page, 404").size(), 4u) << site.Log();
    EXPECT_EQ(site.Stop(), 0);
}

TEST(ContestSite, OddClientsHoldUpNobodyAndItStopsOnSigint) {
    TempDir dir;
    Site site(dir, {});
    ASSERT_NE(site.port(), 0);

    // Half a request, kept open while others are served.
    const int half = Connect(site.port());
    // Thirteen bytes of a request with no end: the site has to keep them without holding up the
    // clients below.
    ASSERT_GE(half, 0);
    SendAll(half, "GET /final HT");

    // Gone before saying anything.
    ::close(Connect(site.port()));

    // A request line that is not one.
    Received r = Fetch(site.port(), "hello\r\n\r\n");
    EXPECT_EQ(r.bytes.rfind("HTTP/1.1 400 ", 0), 0u) << r.bytes;
    EXPECT_TRUE(r.closed);

    // A head that never ends: refused once the cap is reached, and the connection closed.
    r = Fetch(site.port(), "GET /final HTTP/1.1\r\nX: " + std::string(100000, 'x'));
    // The 100000 bytes run far past the cap. The site goes on reading and dropping the rest, so
    // the client sees the answer and an orderly end instead of a reset.
    EXPECT_EQ(r.bytes.rfind("HTTP/1.1 431 ", 0), 0u) << r.bytes;
    EXPECT_TRUE(r.closed);

    // Several polls at once, each answered in full.
    std::vector<int> polls;
    const std::string request = RequestText(site.host());
    // All six requests are sent before the first answer is read, so the site has them open
    // together.
    for (int i = 0; i < 6; ++i) {
        polls.push_back(Connect(site.port()));
        ASSERT_GE(polls.back(), 0);
        SendAll(polls.back(), request);
    }
    for (int fd : polls) {
        r = ReadUntilEnd(fd, kEventLimit);
        EXPECT_TRUE(r.closed);
        EXPECT_EQ(ReadStandings(r.bytes).size(), 5u);
        ::close(fd);
    }

    // The half request is still waiting, neither answered nor closed.
    r = ReadUntilEnd(half, 0ms);
    // Quiet rules out both an answer and a close, as either would have ended the read in another
    // way.
    EXPECT_TRUE(r.quiet);
    EXPECT_TRUE(r.bytes.empty());
    ::close(half);

    EXPECT_EQ(site.Stop(SIGINT), 0);
    const std::string log = site.Log();
    EXPECT_EQ(LinesWith(log, "bad request line \"hello\"").size(), 1u) << log;
    EXPECT_EQ(LinesWith(log, "request head over 16384 bytes: refused").size(), 1u) << log;
    // Matches only the client that left at once. If the site still notices the half request's
    // close, that line says 13 bytes and is not counted.
    EXPECT_EQ(LinesWith(log, "closed before a full request (0 bytes)").size(), 1u) << log;
    EXPECT_EQ(LinesWith(log, ": standings ").size(), 6u) << log;
    EXPECT_EQ(LinesWith(log, " stopped").size(), 1u) << log;
}

TEST(ContestSite, AClientThatShutsItsSideStillGetsTheSlowAnswer) {
    TempDir dir;
    Site site(dir, {"--slow", "50"});
    ASSERT_NE(site.port(), 0);
    const int fd = Connect(site.port());
    ASSERT_GE(fd, 0);
    // The end of the client's stream follows directly, well inside the 50 ms pause, so the site
    // meets it while the answer is still due.
    SendAll(fd, RequestText(site.host()));
    ::shutdown(fd, SHUT_WR);
    const Received r = ReadUntilEnd(fd, kEventLimit);
    ::close(fd);
    EXPECT_TRUE(r.closed) << r.error;
    EXPECT_EQ(ReadStandings(r.bytes).size(), 5u);
    EXPECT_EQ(site.Stop(), 0);
}

TEST(ContestSite, ABusyPortIsAnError) {
    TempDir dir, other;
    Site first(dir, {});
    ASSERT_NE(first.port(), 0);
    // A folder of its own keeps the second site's log apart from the first one's. SO_REUSEADDR
    // does not help it: Linux refuses a bind to a port that another socket listens on.
    Site second(other, {"--port", std::to_string(first.port())});
    EXPECT_EQ(second.port(), 0);
    // No signal is sent; the program has to give up by itself with exit code 1.
    EXPECT_EQ(second.Wait(), 1);
    EXPECT_EQ(first.Stop(), 0);
}

struct Ran {
    int exitCode = -1;  // -1: did not end in time or was killed
    std::string out, err;
};

// Ends only when each write end of the pipe is closed, so the caller must have closed its own copy
// first.
std::string ReadAll(int fd) {
    std::string text;
    char buffer[4096];
    for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;)
        text.append(buffer, static_cast<std::size_t>(n));
    return text;
}

// The site run to its end in folder, for what it does without serving.
Ran RunSite(const std::string& folder, std::vector<std::string> args) {
    // Done before the pointers below are taken: an insert moves the strings and would leave the
    // pointers dangling.
    args.insert(args.begin(), CONTEST_SITE_BINARY);
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    int out[2], err[2];
    // Close-on-exec keeps the original pipe ends out of the child; the copies made by dup2 below
    // lose the flag and stay open as its output.
    if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0)
        return {};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, err[1], STDERR_FILENO);
    // Relative names such as site.log then land in this folder, where the caller looks for
    // leftovers. A relative program path would be looked up there too.
    posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    ::close(err[1]);
    Ran r;
    // The parent's write ends are closed by now; while it held one, the reads below would never
    // see the end of the output.
    if (spawned == 0) {
        // One that serves instead would never close its output: bound the wait.
        pollfd p{out[0], POLLIN, 0};
        const Clock::time_point deadline = Clock::now() + kEventLimit;
        while (::poll(&p, 1, MillisecondsLeft(deadline)) == 1) {
            char buffer[4096];
            const ssize_t n = ::read(out[0], buffer, sizeof buffer);
            if (n <= 0)
                break;
            r.out.append(buffer, static_cast<std::size_t>(n));
        }
        // Still running at the limit: killing it closes its pipe ends, without which the next read
        // and waitpid could block for good.
        if (Clock::now() >= deadline)
            ::kill(pid, SIGKILL);
        r.err = ReadAll(err[0]);
        int status = 0;
        ::waitpid(pid, &status, 0);
        // A run that needed the whole limit counts as -1 even if it ended by itself just then.
        r.exitCode = WIFEXITED(status) && Clock::now() < deadline ? WEXITSTATUS(status) : -1;
    }
    ::close(out[0]);
    ::close(err[0]);
    return r;
}

TEST(ContestSite, CommandLineThatServesNothingWritesNothing) {
    const struct {
        std::vector<std::string> args;
        int exitCode;
        const char* out;  // what standard output starts with
        const char* err;  // what standard error holds
    } cases[] = {
        {{"--help"}, 0, "Usage: contest-site [options]\n", ""},
        {{"--log", "site.log", "--help"}, 0, "Usage: contest-site [options]\n", ""},
        {{"--version"}, 0, "contest-site " KORDAXI_VERSION "\n", ""},
        {{"--log", "site.log", "--version"}, 0, "contest-site ", ""},
        {{"--bogus"}, 2, "", "unknown option --bogus\nUsage: contest-site [options]"},
        {{"--log", "site.log", "--port"}, 2, "", "\nUsage: contest-site [options]"},
        {{"--tls", "site.pem"}, 2, "", "--tls needs a certificate file and a key file"},
        // A certificate that cannot be read is told with its name before anything is served.
        {{"--tls", "missing.pem", "missing.key"}, 1, "", "--tls: certificate missing.pem: "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.back());
        TempDir dir;
        const Ran r = RunSite(dir.path(), c.args);
        EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
        EXPECT_EQ(r.out.rfind(c.out, 0), 0u) << r.out;
        EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
        // The search above accepts extra text around what it looks for, so the silence of a
        // successful run needs a check of its own.
        if (c.exitCode == 0) {
            EXPECT_EQ(r.err, "");
        }
        // The rows that name site.log and then only print a text or fail must not have created the
        // log file.
        EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
    }
}

TEST(ContestSite, ATlsHandshakeOnThePlainPortIsRefusedAtOnce) {
    TempDir dir;
    Site site(dir, {});
    ASSERT_NE(site.port(), 0);
    // The start of a TLS ClientHello record: no line end in it, so no head would ever end.
    std::string hello = "\x16\x03\x01\x00\xf4\x01\x00\x00\xf0\x03\x03";
    hello.append(64, '\x5a');
    // The watch of 10 s is shorter than the site's 60 s limit for a request, so a site that waited
    // for more would show up as quiet, not closed.
    const Received r = Fetch(site.port(), hello);
    EXPECT_TRUE(r.closed) << r.error;
    EXPECT_EQ(r.bytes.rfind("HTTP/1.1 400 ", 0), 0u) << r.bytes;
    EXPECT_EQ(site.Stop(), 0);
    EXPECT_EQ(LinesWith(site.Log(), " sent no HTTP request (").size(), 1u) << site.Log();
}

TEST(ContestSite, InTlsModePlainHttpGetsNoPage) {
    TempDir dir;
    const TestCertificates certificates = MakeTestCertificates(dir.path(), "site");
    ASSERT_TRUE(certificates.ok) << certificates.error;
    Site site(dir, {"--tls", certificates.certificateFile, certificates.keyFile});
    ASSERT_NE(site.port(), 0);
    const Received r = Fetch(site.port(), RequestText(site.host()));
    // Either end will do: closing a socket that still has unread input makes the kernel send a
    // reset instead of an orderly end.
    EXPECT_TRUE(r.closed || r.error != 0);
    EXPECT_EQ(r.bytes.find("HTTP/1.1 200"), std::string::npos) << r.bytes;
    EXPECT_EQ(site.Stop(), 0);
    const std::string log = site.Log();
    EXPECT_EQ(
        LinesWith(log, "listening on 127.0.0.1:" + std::to_string(site.port()) + " (TLS)").size(),
        1u)
        << log;
    EXPECT_EQ(LinesWith(log, " TLS handshake failed: ").size(), 1u) << log;
    // The request must not even have been parsed, since the failed handshake comes before the
    // reading of a head.
    EXPECT_TRUE(LinesWith(log, " GET /final ").empty()) << log;
}

}  // namespace
