// The real main window against the real stand-in site, through every fault the site can play,
// round after round, with a normal fetch after each: the poller must survive, show the right
// texts, log nothing false and poll again.

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include <QColor>
#include <QCoreApplication>

#include "logs/FileFunc.h"
#include "logs/LogLine.h"
#include "logs/NumberText.h"
#include "platform/AnsiText.h"
#include "platform/Environment.h"
#include "poller/FetchTexts.h"
#include "poller/Form1.h"
#include "poller/PageParser.h"
#include "sample/minime.h"
#include "tests/common/PollerFixture.h"
#include "tests/common/QtWait.h"
#include "tests/common/SiteProcess.h"
#include "tests/common/TestFiles.h"
#include "tests/doubles/FakeTrayShell.h"
#include "tests/doubles/MemorySettingsStore.h"

extern char** environ;

namespace {

constexpr int kRounds = 3;
constexpr int kEventLimitMs = 10000;

// The site as a child process on a free port, logging to a file of the test's folder.
class Site : public SiteProcess {
  public:
    Site(const std::string& logPath, const std::vector<std::string>& extra)
        : SiteProcess(CONTEST_SITE_BINARY, logPath, WithSeed(extra)) {}

    // The site's log lines for page requests.
    std::vector<std::string> PageRequests() const {
        std::vector<std::string> lines;
        std::istringstream log(Log());
        for (std::string line; std::getline(log, line);)
            if (line.find(" GET /final ") != std::string::npos)
                lines.push_back(line);
        return lines;
    }

    // A control request, answered in full before the connection closes.
    std::string Mode(const std::string& query) const {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(port());
        std::string answer;
        if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
            const std::string request = "GET /mode?" + query + " HTTP/1.1\r\n\r\n";
            ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
            char buffer[4096];
            for (ssize_t n; (n = ::recv(fd, buffer, sizeof buffer, 0)) > 0;)
                answer.append(buffer, static_cast<std::size_t>(n));
        }
        ::close(fd);
        return answer;
    }

  private:
    static std::vector<std::string> WithSeed(std::vector<std::string> extra) {
        extra.insert(extra.begin(), {"--seed", "7"});
        return extra;
    }
};

struct Poller : PollerFixture {
    explicit Poller(const std::string& host) {
        Start(host);
        // Fetches are started by the test alone.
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
    std::vector<std::string> MainLogLines() const {
        std::vector<std::string> lines;
        std::istringstream log(ReadWholeFile(dir.file(kMainLogName)));
        for (std::string line; std::getline(log, line);)
            lines.push_back(line);
        return lines;
    }
    QString DurationCaption() {
        return FromAnsi(DurationText(parsedSeconds, cycle().ReceivedText().size(), ','));
    }
    // Past the time-out by the injected clock, then the progress tick that notices it.
    void TimeOut() {
        seconds.Advance(kFetchTimeOutSeconds + 0.1);
        cycle().Timer2Tick();
    }
};

// "... standings 40,6 27,8 9,6 19,9 2,1..." as the main log writes the same values.
std::string ServedLine(const std::string& siteLine) {
    const std::size_t at = siteLine.find("standings ");
    if (at == std::string::npos)
        return {};
    std::istringstream values(siteLine.substr(at + 10, siteLine.find(';', at) - at - 10));
    minime sample;
    for (int i = 1; i <= 5; ++i) {
        std::string v;
        values >> v;
        sample.SetP(i, ParseLogNumber(v).value_or(-1));
    }
    return FormattedLine(sample, ',');
}

bool EndsWith(const std::string& text, const std::string& end) {
    return text.size() >= end.size() &&
           text.compare(text.size() - end.size(), end.size(), end) == 0;
}

enum class Ending { TimeOut, Error, Duration };

struct Fault {
    const char* name;
    const char* mode;  // the site's switches for this fault
    Ending ending;
    bool logged;            // a valid page: the main log gains the served values
    std::size_t waitBytes;  // for a time-out: bytes to see arrive before the clock runs out
};

const Fault kFaults[] = {
    {"stalls after accepting", "normal&no-answer", Ending::TimeOut, false, 0},
    {"one byte a second", "normal&trickle=1&slow=5", Ending::TimeOut, false, 40},
    {"resets after 5000 bytes", "normal&reset-after=5000", Ending::Error, false, 0},
    {"closes after 11264", "normal&short=11264", Ending::TimeOut, false, 11264},
    {"1 MB in one burst", "normal&big-page=1048576", Ending::Duration, true, 0},
    {"binary garbage", "normal&garbage", Ending::Duration, false, 0},
    {"page without markers", "normal&no-markers", Ending::Duration, false, 0},
    // In pieces, so that the arrival that passes the cut-off holds headers only.
    {"headers of 64 KB", "normal&big-headers=65536&trickle=4096&slow=1", Ending::Duration, false,
     0},
};

class FaultMatrix : public ::testing::Test {
  protected:
    // Failed checks so far, to tell which faults went by without one.
    static int Parts() {
        return ::testing::UnitTest::GetInstance()
            ->current_test_info()
            ->result()
            ->total_part_count();
    }
    TempDir siteDir;
    Site site{siteDir.file("site.log"), {}};
    Poller poller{site.host()};

    // A normal page: parsed, shown and logged with exactly the values the site served.
    void NormalFetch(const char* after) {
        SCOPED_TRACE(std::string("normal fetch after: ") + after);
        ASSERT_NE(site.Mode("normal").find("mode: standings"), std::string::npos);
        const std::size_t logged = poller.MainLogLines().size();
        poller.form->GetPoses();
        ASSERT_TRUE(poller.cycle().Busy());
        ASSERT_TRUE(WaitFor([&] { return !poller.cycle().Busy(); }, kEventLimitMs));
        EXPECT_EQ(poller.Caption(), poller.DurationCaption());
        const auto lines = poller.MainLogLines();
        ASSERT_EQ(lines.size(), logged + (logged == 0 ? 2 : 1));  // the header comes first
        const std::string served = ServedLine(site.PageRequests().back());
        EXPECT_TRUE(EndsWith(lines.back(), "\t" + served + "\r"))
            << lines.back() << " served " << site.PageRequests().back();
    }
};

TEST_F(FaultMatrix, ThePollerSurvivesEveryFaultRoundAfterRound) {
    ASSERT_NE(site.port(), 0);
    // A second site that never accepts: the host of the main window is fixed, so its own
    // window plays the stall before the handshake.
    TempDir stallDir;
    Site stalled{stallDir.file("site.log"), {"--stall-accept"}};
    ASSERT_NE(stalled.port(), 0);
    Poller stallPoller{stalled.host()};

    int faults = 0, survived = 0;
    NormalFetch("start");
    for (int round = 1; round <= kRounds; ++round) {
        {
            const int partsBefore = Parts();
            SCOPED_TRACE("stalls before accepting, round " + std::to_string(round));
            ++faults;
            stallPoller.form->GetPoses();
            ASSERT_TRUE(stallPoller.cycle().Busy());
            QCoreApplication::processEvents();
            stallPoller.cycle().Timer2Tick();
            EXPECT_TRUE(stallPoller.cycle().Busy());  // not yet: the clock has not moved
            stallPoller.TimeOut();
            EXPECT_FALSE(stallPoller.cycle().Busy());
            EXPECT_EQ(stallPoller.Caption(), QStringLiteral("Time out"));
            EXPECT_FALSE(FileExists(stallPoller.dir.file(kMainLogName)));
            stallPoller.form->GetPoses();  // and it polls again
            EXPECT_TRUE(stallPoller.cycle().Busy());
            stallPoller.TimeOut();
            if (Parts() == partsBefore)
                ++survived;
        }
        for (const Fault& f : kFaults) {
            SCOPED_TRACE(std::string(f.name) + ", round " + std::to_string(round));
            ++faults;
            const int partsBefore = Parts();
            ASSERT_NE(site.Mode(f.mode).find("mode: "), std::string::npos);
            const std::size_t requests = site.PageRequests().size();
            const std::size_t logged = poller.MainLogLines().size();
            poller.form->GetPoses();
            ASSERT_TRUE(poller.cycle().Busy());
            if (f.ending == Ending::TimeOut) {
                // The site has the request (and has sent what it will) before the clock runs.
                ASSERT_TRUE(
                    WaitFor([&] { return site.PageRequests().size() > requests; }, kEventLimitMs));
                ASSERT_TRUE(
                    WaitFor([&] { return poller.cycle().ReceivedText().size() >= f.waitBytes; },
                            kEventLimitMs));
                QCoreApplication::processEvents();
                EXPECT_TRUE(poller.cycle().Busy());  // nothing ends it but the time-out
                poller.TimeOut();
                EXPECT_FALSE(poller.cycle().Busy());
                EXPECT_EQ(poller.Caption(), QStringLiteral("Time out"));
                EXPECT_EQ(poller.Shade(), poller.form->palette().color(QPalette::Dark));
            } else {
                ASSERT_TRUE(WaitFor([&] { return !poller.cycle().Busy(); }, kEventLimitMs));
                if (f.ending == Ending::Error) {
                    EXPECT_TRUE(poller.Caption().startsWith(QStringLiteral("Ошибко!, ")))
                        << poller.Caption().toStdString();
                    EXPECT_EQ(poller.Shade(), QColor(Qt::white));
                } else {
                    EXPECT_EQ(poller.Caption(), poller.DurationCaption());
                    EXPECT_GT(poller.cycle().ReceivedText().size(), kCutOff);
                    if (std::string_view(f.mode).find("big-headers") != std::string_view::npos) {
                        EXPECT_EQ(poller.cycle().ReceivedText().find("\r\nX-Filler-0: "),
                                  std::string("HTTP/1.1 200 OK").size());
                    }
                    // Cut off: not the whole megabyte was read.
                    EXPECT_LT(poller.cycle().ReceivedText().size(), std::size_t{1} << 20);
                }
            }
            const auto lines = poller.MainLogLines();
            // Should a stalled event loop take headers and page in one arrival, the page is
            // parsed whole, which is right too, as long as what it logs is what was served.
            const bool pageArrived =
                std::string_view(f.mode).find("big-headers") != std::string_view::npos &&
                poller.cycle().ReceivedText().find("\r\n\r\n") != std::string::npos &&
                lines.size() == logged + 1;
            ASSERT_EQ(lines.size(), logged + (f.logged || pageArrived ? 1 : 0));
            if (f.logged || pageArrived) {
                const std::string served = ServedLine(site.PageRequests().back());
                EXPECT_TRUE(EndsWith(lines.back(), "\t" + served + "\r"))
                    << lines.back() << " served " << site.PageRequests().back();
            }
            NormalFetch(f.name);
            if (Parts() == partsBefore)
                ++survived;
        }
    }
    std::printf("fault matrix: %d rounds, %d faults, %d survived\n", kRounds, faults, survived);
    RecordProperty("rounds", kRounds);
    RecordProperty("faults", faults);
    RecordProperty("survived", survived);
    EXPECT_EQ(survived, faults);
}

}  // namespace
