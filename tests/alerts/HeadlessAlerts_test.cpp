// The real `Kordaxi --headless` with every rule on, against the stand-in site scripted to swap
// its leaders, close the gap and drop its markers: the alerts on standard output and at a
// webhook on loopback, in order. Also `Kordaxi --test-alert`.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include <QJsonDocument>
#include <QJsonObject>
#include <QSslError>

#include "platform/ErrorReason.h"
#include "tests/alerts/NotificationServer.h"
#include "tests/common/ChildProgram.h"
#include "tests/common/HookServer.h"
#include "tests/common/QtWait.h"
#include "tests/common/RussianText.h"
#include "tests/common/SessionBus.h"
#include "tests/common/SiteProcess.h"
#include "tests/common/TestCertificates.h"
#include "tests/common/TestFiles.h"

namespace {

// A bound on what the poller does on its one-second timer. It runs at nice 10, so on a loaded
// machine it gets a small share of the processor and may take many seconds for a few fetches.
constexpr int kPollerBoundMs = 60000;

// Ends with a blank line so that a test can append a further section to it.
const std::string kSettings =
    "REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\Software\\Kordaxi]\r\n\"timer\"=dword:00000001\r\n\r\n";

// A control request to the site, answered in full before the connection closes.
std::string Mode(const SiteProcess& site, const std::string& query) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(site.port());
    std::string answer;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
        const std::string request = "GET /mode?" + query + " HTTP/1.1\r\n\r\n";
        ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
        char buffer[4096];
        // The site closes the connection after its answer, which makes recv return 0 and ends the
        // loop; an error, being negative, ends it too.
        for (ssize_t n; (n = ::recv(fd, buffer, sizeof buffer, 0)) > 0;)
            answer.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return answer;
}

// The search resumes one character after each match, so overlapping matches count: "aa" is found
// twice in "aaa".
int CountSubstrings(const std::string& text, const std::string& part) {
    int n = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++n;
    return n;
}

// Gives each request as "rule: title" in order of arrival, so that one comparison checks which
// alerts came, how many and in what order.
std::vector<std::string> Rules(const HookServer& hook) {
    std::vector<std::string> rules;
    for (const HookServer::Request& r : hook.Requests()) {
        const QJsonObject json = QJsonDocument::fromJson(r.body).object();
        rules.push_back(json.value("rule").toString().toStdString() + ": " +
                        json.value("title").toString().toStdString());
    }
    return rules;
}

// Picks out the alerts by the " GMT " of their time stamp, which the start line lacks. Text after
// the last newline is left out, so a line the program is still writing is not taken for a whole
// one when its output is read during the run.
std::vector<std::string> AlertLines(const std::string& out) {
    std::vector<std::string> lines;
    std::size_t from = 0;
    for (std::size_t at; (at = out.find('\n', from)) != std::string::npos; from = at + 1) {
        const std::string line = out.substr(from, at - from);
        if (line.find(" GMT ") != std::string::npos)
            lines.push_back(line);
    }
    return lines;
}

class HeadlessAlertsTest : public ::testing::Test {
  protected:
    // The settings must be on disk before a test starts the program. The path fits XDG_CONFIG_HOME
    // in Environment, which points at the config directory here, so the user's own settings are
    // not read.
    void SetUp() override {
        std::filesystem::create_directories(dir.file("config/Kordaxi"));
        WriteFile(dir.file("config/Kordaxi/HKEY_CURRENT_USER.reg"), kSettings);
    }
    std::vector<std::string> Environment(const SiteProcess& site) const {
        return {"KORDAXI_HOST=" + site.host(), "XDG_CONFIG_HOME=" + dir.file("config"),
                "HOME=" + dir.path(), "LC_ALL=C.UTF-8"};
    }

    TempDir dir;
};

}  // namespace

// Each step changes what the site serves, then waits for one more request at the webhook before
// the next change. Moving on earlier could let the poller miss a state altogether. The numbers are
// tenths of a percent: 407 against 278 is 40,7 % to 27,8 %, and the five add up to 1000.
TEST_F(HeadlessAlertsTest, LeadersSwapTheGapClosesTheMarkersGoAndComeBack) {
    // Kordaxi Volimir leads by 12,9 points.
    SiteProcess site(CONTEST_SITE_BINARY, dir.file("site.log"), {"--fixed", "407,278,96,198,21"});
    ASSERT_NE(site.port(), 0);
    HookServer hook;
    // Three rules are on: a new leader must hold for 2 readings, the gap's line is 1 point, and 2
    // failed polls in a row count as broken.
    ChildProgram poller(
        {KORDAXI_BINARY, "--headless", "--alert-lead", "--alert-hold", "2", "--alert-gap", "1",
         "--alert-broken", "2", "--webhook", hook.Url("/hook/T0KEN")},
        dir.path(), dir.path(), Environment(site), kDisplayVariables);
    ASSERT_TRUE(poller.Started());
    // The number is a total since the start, not a count of new requests, so the steps below ask
    // for 1, 2, 3 and 4.
    const auto atHook = [&](std::size_t n) {
        return WaitFor([&] { return hook.Requests().size() >= n; }, kPollerBoundMs);
    };
    // Two readings of the first leader: nothing to tell.
    ASSERT_TRUE(
        WaitFor([&] { return CountSubstrings(site.Log(), "standings ") >= 2; }, kPollerBoundMs));
    // The first leader seen is only a starting point, and 12,9 points is far above the gap's line.
    EXPECT_TRUE(hook.Requests().empty());

    // Tarvelko Tolmar takes the lead; two readings later it is an alert.
    Mode(site, "fixed=278,407,96,198,21");
    // Only the lead rule speaks at this step: the leaders have swapped places, but the gap is
    // still 12,9 points.
    ASSERT_TRUE(atHook(1)) << poller.Err();
    // Still Tarvelko Tolmar, by half a point: the gap's line of 1 is crossed.
    Mode(site, "fixed=300,305,196,178,21");
    // 30,5 % against 30,0 % leaves 0,5 points, under the line of 1. The leader is unchanged, so
    // the lead rule stays silent.
    ASSERT_TRUE(atHook(2)) << poller.Err();
    // A layout without the markers, two fetches in a row.
    Mode(site, "normal&no-markers");
    ASSERT_TRUE(atHook(3)) << poller.Err();
    // The same numbers as before the break, so the return brings only the message that readings
    // are back, with no new lead or gap alert.
    Mode(site, "normal&fixed=300,305,196,178,21");
    ASSERT_TRUE(atHook(4)) << poller.Err();

    // A SIGTERM must end the program with code 0. Standard output is read after the exit, when
    // nothing more can be added to it.
    poller.Signal(SIGTERM);
    ASSERT_EQ(poller.Wait(), 0) << poller.Err();
    const std::vector<std::string> expected = {"lead: Смена лидера", "gap: Разрыв сократился",
                                               "broken: Наблюдение прервано",
                                               "broken: Показания снова идут"};
    // The comparison is exact, so an alert told twice fails here as much as one that is absent.
    EXPECT_EQ(Rules(hook), expected);

    const std::string out = poller.Out();
    EXPECT_NE(out.find("; оповещения: смена лидера (подряд 2), разрыв 1, обрыв после опросов "
                       "подряд: 2, лог не пишется; куда: стандартный вывод, webhook "
                       "http://127.0.0.1:" +
                       std::to_string(hook.Port()) + "/..."),
              std::string::npos)
        << out;
    // The last part of the webhook's path works as a secret: the start line shows the address only
    // up to the port, and the token must not turn up anywhere else in the output.
    EXPECT_EQ(out.find("T0KEN"), std::string::npos);
    const std::vector<std::string> lines = AlertLines(out);
    ASSERT_EQ(lines.size(), 4u) << out;
    // The alert lines are matched in pieces that stop before the time stamp and the decimal mark,
    // so neither has to be known here.
    EXPECT_NE(lines[0].find(" GMT lead: Смена лидера. Лидирует Tarvelko Tolmar (40"),
              std::string::npos)
        << lines[0];
    EXPECT_NE(lines[1].find(" GMT gap: Разрыв сократился. Разрыв 0"), std::string::npos)
        << lines[1];
    EXPECT_NE(lines[1].find("50 п. между Tarvelko Tolmar (30"), std::string::npos) << lines[1];
    EXPECT_NE(lines[2].find(" GMT broken: Наблюдение прервано. Нет показаний с "),
              std::string::npos)
        << lines[2];
    EXPECT_NE(lines[2].find("опросов подряд: 2. Причина: на странице нет результатов"),
              std::string::npos)
        << lines[2];
    EXPECT_NE(lines[3].find(" GMT broken: Показания снова идут. С "), std::string::npos)
        << lines[3];
    // The webhook got the same texts as standard output.
    const QJsonObject gap = QJsonDocument::fromJson(hook.Requests()[1].body).object();
    EXPECT_NE(lines[1].find(gap.value("text").toString().toStdString()), std::string::npos);
}

// A hold count by itself turns no rule on. The site serves pages without markers, which would set
// off the broken rule if it were on, and three such fetches give it time to do so.
TEST_F(HeadlessAlertsTest, WithNoRuleOnTheStartLineAndOutputStayAsTheyWere) {
    SiteProcess site(CONTEST_SITE_BINARY, dir.file("site.log"), {"--no-markers"});
    ChildProgram poller({KORDAXI_BINARY, "--headless", "--alert-hold", "3"}, dir.path(), dir.path(),
                        Environment(site), kDisplayVariables);
    ASSERT_TRUE(WaitFor([&] { return CountSubstrings(site.Log(), "without markers") >= 3; },
                        kPollerBoundMs));
    poller.Signal(SIGTERM);
    ASSERT_EQ(poller.Wait(), 0);
    const std::string out = poller.Out();
    EXPECT_EQ(out.find("alert"), std::string::npos) << out;
    EXPECT_TRUE(AlertLines(out).empty()) << out;
    // One newline means that the start line is the whole output, failed polls included.
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1) << out;
}

TEST_F(HeadlessAlertsTest, BadSettingsAreNamedAndPollingGoesOn) {
    // Three values are unusable: a gap that is no number, a webhook with an ftp scheme and a
    // command that does not exist. Broken is valid and set to 1, so a single failed poll is enough
    // for an alert.
    WriteFile(dir.file("config/Kordaxi/HKEY_CURRENT_USER.reg"),
              kSettings +
                  "[HKEY_CURRENT_USER\\Software\\Kordaxi\\Alerts]\r\n\"Gap\"=\"abc\"\r\n"
                  "\"Webhook\"=\"ftp://x/\"\r\n\"Command\"=\"" +
                  dir.file("missing") + "\"\r\n\"Broken\"=dword:00000001\r\n\r\n");
    SiteProcess site(CONTEST_SITE_BINARY, dir.file("site.log"), {"--no-markers"});
    ChildProgram poller({KORDAXI_BINARY, "--headless"}, dir.path(), dir.path(), Environment(site),
                        kDisplayVariables);
    // The site has no markers, so an alert line proves both that polling went on past the bad
    // values and that the one good rule works.
    ASSERT_TRUE(WaitFor([&] { return AlertLines(poller.Out()).size() >= 1; }, kPollerBoundMs));
    poller.Signal(SIGTERM);
    ASSERT_EQ(poller.Wait(), 0);
    const std::string err = poller.Err();
    EXPECT_NE(err.find("Kordaxi: Gap: не число: abc\n"), std::string::npos) << err;
    EXPECT_NE(err.find("Kordaxi: Webhook: неизвестная схема «ftp», нужна http или https\n"),
              std::string::npos)
        << err;
    EXPECT_NE(err.find("Kordaxi: Command: нет такой программы: " + dir.file("missing")),
              std::string::npos)
        << err;
    // The start line names only what is in force: the gap rule, the webhook and the command are
    // absent, and standard output is the one destination left.
    EXPECT_NE(
        poller.Out().find("; оповещения: обрыв после опросов подряд: 1, лог не пишется; куда: "
                          "стандартный вывод\n"),
        std::string::npos)
        << poller.Out();
}

// Three runs cover the exit codes: 0 when both channels took the alert, 1 when there is no channel
// to try, and 1 when both failed.
TEST_F(HeadlessAlertsTest, TestAlertTellsWhetherEachChannelTookIt) {
    HookServer hook;
    // No display and no session bus: the webhook and the command only.
    const std::vector<std::string> unset = {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM",
                                            "DBUS_SESSION_BUS_ADDRESS"};
    // XDG_RUNTIME_DIR points at the temporary directory because D-Bus clients may look there for a
    // session bus when no address is set; the real one could lead to the user's desktop.
    const std::vector<std::string> env = {"XDG_CONFIG_HOME=" + dir.file("config"),
                                          "HOME=" + dir.path(), "LC_ALL=C.UTF-8",
                                          "XDG_RUNTIME_DIR=" + dir.path()};
    // The commands "true" and "false" stand for a command that succeeds and one that exits with
    // code 1.
    ChildProgram ok(
        {KORDAXI_BINARY, "--test-alert", "--webhook", hook.Url(), "--alert-command", "true"},
        dir.path(), dir.path(), env, unset);
    // The webhook's server runs in this process and needs its event loop, so the request is
    // awaited with WaitFor before the plain Wait for the exit.
    ASSERT_TRUE(WaitFor([&] { return !hook.Requests().empty(); }, kPollerBoundMs));
    EXPECT_EQ(ok.Wait(), 0) << ok.Err();
    EXPECT_EQ(QJsonDocument::fromJson(hook.Requests()[0].body).object().value("rule"), "test");
    EXPECT_NE(ok.Out().find("GMT test: Проверка оповещений."), std::string::npos) << ok.Out();
    EXPECT_NE(ok.Out().find("проверочное оповещение отправлено: webhook"), std::string::npos)
        << ok.Out();
    EXPECT_NE(ok.Out().find("проверочное оповещение отправлено: команда"), std::string::npos)
        << ok.Out();

    ChildProgram nothing({KORDAXI_BINARY, "--test-alert"}, dir.path(), dir.path(), env, unset);
    EXPECT_EQ(nothing.Wait(), 1);
    EXPECT_NE(nothing.Err().find("нечего проверять"), std::string::npos) << nothing.Err();

    // One 500 for each of the three tries, so that the channel gives up.
    hook.script = {500, 500, 500};
    ChildProgram failed(
        {KORDAXI_BINARY, "--test-alert", "--webhook", hook.Url(), "--alert-command", "false"},
        dir.path(), dir.path(), env, unset);
    // The server still holds the request of the first run, and the second run had no webhook: 1 +
    // 3 tries makes 4.
    ASSERT_TRUE(WaitFor([&] { return hook.Requests().size() >= 4; }, 30000));
    EXPECT_EQ(failed.Wait(), 1);
    EXPECT_NE(failed.Err().find("HTTP 500 (попыток: 3)"), std::string::npos) << failed.Err();
    EXPECT_NE(failed.Err().find("код выхода 1"), std::string::npos) << failed.Err();
    // Covers what the successful, the empty and the failing run printed, on both streams.
    for (const ChildProgram* run : {&ok, &nothing, &failed}) {
        EXPECT_TRUE(IsRussianLines(run->Out()));
        EXPECT_TRUE(IsRussianLines(run->Err()));
    }
    // Neither took it, so neither is said to have.
    EXPECT_EQ(failed.Out().find("проверочное оповещение отправлено"), std::string::npos)
        << failed.Out();
}

// Receivers at the network's edge, as a whole process: a 2xx with a body that never ends is
// taken once, a redirect is told and not followed, a certificate that names the host only in
// its common name is refused.
TEST_F(HeadlessAlertsTest, TestAlertAtReceiversThatMisbehave) {
    const TestCertificates ca = MakeTestCertificates(dir.path(), "ca");
    ASSERT_TRUE(ca.ok) << ca.error;
    // Signed by the CA that the program is told to trust below, so the host name is the only thing
    // wrong with it.
    const TestCertificates wrong =
        MakeServerCertificate(ca, dir.path(), "wrong", "DNS:wrong.example", "127.0.0.1");
    ASSERT_TRUE(wrong.ok) << wrong.error;
    // The request count shows how a case was handled: 1 is an answer accepted at the first try, 3
    // is a failure repeated to the end, and 0 means that the TLS handshake was refused before a
    // request was sent.
    const struct {
        const char* name;
        HookServer::Body body;
        int status;
        bool tls;
        int exitCode;
        std::size_t requests;
        std::string told;
    } cases[] = {
        {"endless chunks", HookServer::Body::EndlessChunks, 200, false, 0, 1,
         "проверочное оповещение отправлено: webhook"},
        {"2 GB declared", HookServer::Body::DeclaredHuge, 200, false, 0, 1,
         "проверочное оповещение отправлено: webhook"},
        {"a redirect", HookServer::Body::Whole, 307, false, 1, 3, " не выполняется (попыток: 3)"},
        {"a certificate for wrong.example", HookServer::Body::Whole, 200, true, 1, 0,
         SslReason(QSslError::HostNameMismatch).toStdString() + " (попыток: 3)"},
    };
    const std::vector<std::string> unset = {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM",
                                            "DBUS_SESSION_BUS_ADDRESS"};
    const std::vector<std::string> env = {
        "XDG_CONFIG_HOME=" + dir.file("config"), "HOME=" + dir.path(), "LC_ALL=C.UTF-8",
        "XDG_RUNTIME_DIR=" + dir.path(), "SSL_CERT_FILE=" + ca.caFile};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        HookServer hook(c.tls ? wrong.certificateFile : "", c.tls ? wrong.keyFile : "");
        hook.body = c.body;
        // The same status for each of the three possible tries; an accepted 200 uses only the
        // first.
        hook.script = std::deque<int>(3, c.status);
        hook.location = "http://127.0.0.1:1/elsewhere";
        ChildProgram run({KORDAXI_BINARY, "--test-alert", "--webhook", hook.Url()}, dir.path(),
                         dir.path(), env, unset);
        // The receiver answers from this test's event loop while the program runs.
        int exitCode = -1;
        // Wait with a zero timeout gives -1 while the program runs. Asking again and again inside
        // WaitFor keeps the event loop turning, where a blocking Wait would leave the program
        // without an answer.
        ASSERT_TRUE(WaitFor(
            [&] { return (exitCode = run.Wait(std::chrono::milliseconds(0))) != -1; }, 60000));
        EXPECT_EQ(exitCode, c.exitCode) << run.Err();
        EXPECT_EQ(hook.Requests().size(), c.requests);
        // A success is told on standard output and a failure on standard error, so both are
        // searched.
        EXPECT_NE((run.Out() + run.Err()).find(c.told), std::string::npos)
            << run.Out() << run.Err();
    }
}

// The runs differ only in whether someone owns the notification name on the bus. The display
// variables are removed, while the bus address is set to the test's own bus.
TEST_F(HeadlessAlertsTest, TestAlertReachesTheDesktopsNotificationServer) {
    SessionBus bus(dir.path());
    ASSERT_TRUE(bus.Running()) << bus.Error();
    const std::vector<std::string> unset = {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"};
    const std::vector<std::string> env = {"XDG_CONFIG_HOME=" + dir.file("config"),
                                          "HOME=" + dir.path(), "LC_ALL=C.UTF-8",
                                          "DBUS_SESSION_BUS_ADDRESS=" + bus.Address()};
    {
        // A bus with nobody to take the notification: named, and 1.
        ChildProgram none({KORDAXI_BINARY, "--test-alert"}, dir.path(), dir.path(), env, unset);
        // A plain Wait is enough here, since nothing in this process has to answer the program.
        EXPECT_EQ(none.Wait(), 1);
        EXPECT_NE(none.Err().find("Kordaxi: рабочий стол: "), std::string::npos) << none.Err();
    }
    // Created only after the first run, which needs the name to be free. From here on the answers
    // come from this process, so the next run is awaited through the event loop first.
    NotificationServer server(QString::fromStdString(bus.Address()));
    ASSERT_TRUE(server.Registered());
    ChildProgram ok({KORDAXI_BINARY, "--test-alert"}, dir.path(), dir.path(), env, unset);
    ASSERT_TRUE(WaitFor([&] { return !server.Calls().empty(); }, kPollerBoundMs));
    EXPECT_EQ(ok.Wait(), 0) << ok.Err();
    EXPECT_EQ(server.Calls()[0].summary, QStringLiteral("Проверка оповещений"));
    EXPECT_EQ(server.Calls()[0].appName, QStringLiteral("Kordaxi"));
}
