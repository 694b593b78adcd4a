// The real `Kordaxi --headless` against a real nginx on loopback, serving the standings page
// over HTTP and HTTPS from a folder and a configuration of the test's own.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tests/common/ChildProgram.h"
#include "tests/common/LoopbackPort.h"
#include "tests/common/TestCertificates.h"
#include "tests/common/TestFiles.h"
#include "tools/contest_site/SitePages.h"
#include "tools/contest_site/Standings.h"

namespace {

using namespace std::chrono_literals;

// SetUp tests for this same absolute path, so a missing nginx shows up there by name.
const char kNginx[] = "/usr/sbin/nginx";
// The timer value of 1 is the interval in seconds: the first test expects "каждые 1 с" in the
// poller's output.
const std::string kSettings =
    "REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\Software\\Kordaxi]\r\n\"timer\"=dword:00000001\r\n\r\n";

// The poller runs at nice 10: on a loaded machine its few fetches may take a while.
bool WaitFor(const std::function<bool()>& condition, std::chrono::seconds bound = 60s) {
    // The steady clock keeps the bound right even if the system time is changed meanwhile. The
    // condition is tested before the clock, so one that already holds succeeds at once.
    const auto until = std::chrono::steady_clock::now() + bound;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > until)
            return false;
        std::this_thread::sleep_for(50ms);
    }
    return true;
}

int Count(const std::string& text, const std::string& part) {
    int n = 0;
    // The search moves on by one character, not by the length of the part, so overlapping matches
    // count too: "aa" is found twice in "aaa".
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++n;
    return n;
}

// nginx in the foreground, one process, every path it writes inside the test's folder.
struct Nginx {
    // The order of the members matters: the certificates are written into dir, so dir must be
    // built before them, and it is destroyed after everything that uses it.
    TempDir dir;
    int httpPort = FreeLoopbackPort();
    int httpsPort = FreeLoopbackPort();
    TestCertificates certificates = MakeTestCertificates(dir.path(), "nginx");
    std::unique_ptr<ChildProgram> process;

    Nginx() {
        std::filesystem::create_directories(dir.file("www"));
        std::filesystem::create_directories(dir.file("temp"));
        // The name has no extension, so nginx takes its content type from default_type in the
        // configuration below.
        WriteFile(dir.file("www/final"), StandingsPage(StartingStandings()));
        const std::string d = dir.path();
        std::string temp;
        // Without these lines nginx would use its built-in folders, which an ordinary user may not
        // be able to write. It creates only the last level of each path, hence the temp folder
        // made above.
        for (const char* kind : {"client_body", "proxy", "fastcgi", "uwsgi", "scgi"})
            temp += std::string("    ") + kind + "_temp_path " + d + "/temp/" + kind + ";\n";
        // With the daemon and the master process off, the child started here is the server itself,
        // so Signal and Wait reach it directly. The http2 option on the TLS port is what lets the
        // first test expect HTTP/2.0 there, while the plain port stays at HTTP/1.1.
        WriteFile(dir.file("nginx.conf"),
                  "daemon off;\nmaster_process off;\nworker_processes 1;\npid " + d +
                      "/nginx.pid;\nerror_log " + d +
                      "/error.log;\n"
                      "events { worker_connections 64; }\n"
                      "http {\n    access_log " +
                      d + "/access.log;\n" + temp +
                      "    default_type \"text/html; charset=windows-1251\";\n"
                      "    gzip on;\n    gzip_min_length 100;\n"
                      "    server {\n        listen 127.0.0.1:" +
                      std::to_string(httpPort) + ";\n        root " + d +
                      "/www;\n    }\n"
                      "    server {\n        listen 127.0.0.1:" +
                      std::to_string(httpsPort) + " ssl http2;\n        ssl_certificate " +
                      certificates.certificateFile + ";\n        ssl_certificate_key " +
                      certificates.keyFile + ";\n        root " + d + "/www;\n    }\n}\n");
        // The -e option sets the error log before the configuration is read, so even early errors
        // go to the file that Why reads.
        process = std::make_unique<ChildProgram>(
            std::vector<std::string>{kNginx, "-p", d, "-c", d + "/nginx.conf", "-e",
                                     d + "/error.log"},
            d, d);
    }
    ~Nginx() {
        // SIGQUIT asks nginx for a graceful end. The wait comes before the members are destroyed,
        // so the folder outlives the process that writes in it.
        process->Signal(SIGQUIT);
        process->Wait();
    }
    bool Up() const {
        // A child that did not start fails here at once, without the 10 s wait. Both ports must
        // accept, as one test uses each in turn.
        return process->Started() &&
               WaitFor([&] { return LoopbackAccepts(httpPort) && LoopbackAccepts(httpsPort); },
                       10s);
    }
    std::string AccessLog() const { return ReadWholeFile(dir.file("access.log")); }
    std::string Why() const { return ReadWholeFile(dir.file("error.log")); }
};

// Each instance has folders of its own, so readings logged in one round are not counted in the
// next.
struct Headless {
    TempDir dir;
    std::string work = dir.file("work");
    std::string config = dir.file("config");
    Headless() {
        std::filesystem::create_directories(work);
        std::filesystem::create_directories(config + "/Kordaxi");
        WriteFile(config + "/Kordaxi/HKEY_CURRENT_USER.reg", kSettings);
    }
    // XDG_CONFIG_HOME points at the folder where the constructor put the settings, so they must be
    // written before the start.
    std::unique_ptr<ChildProgram> Start(const std::string& host, const std::string& caFile) {
        return std::make_unique<ChildProgram>(
            std::vector<std::string>{KORDAXI_BINARY, "--headless"}, work, dir.path(),
            std::vector<std::string>{"XDG_CONFIG_HOME=" + config, "KORDAXI_HOST=" + host,
                                     "HOME=" + dir.path(), "TZ=MSK-3", "SSL_CERT_FILE=" + caFile},
            std::vector<std::string>{"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "http_proxy",
                                     "https_proxy", "HTTPS_PROXY"});
    }
    // The main log, read with "." as the separator whatever the locale wrote.
    std::string MainLog() const {
        // Every comma is replaced, so "40,70" becomes "40.70" and the tests need only one spelling
        // of a line.
        std::string log = ReadWholeFile(work + "/Kordaxi_Project.log");
        for (char& c : log)
            if (c == ',')
                c = '.';
        return log;
    }
};

// The fixture is built anew for each test, so each has its own nginx, ports and access log. The
// server is started by the member's constructor; SetUp only checks the outcome.
class RealNginx : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(std::filesystem::exists(kNginx))
            << "scripts/install-deps.sh installs nginx-light";
        ASSERT_TRUE(nginx.certificates.ok) << nginx.certificates.error;
        ASSERT_TRUE(nginx.Up()) << nginx.Why();
    }
    Nginx nginx;
};

TEST_F(RealNginx, TheUrlFormLogsEveryReadingOverHttpAndHttps) {
    // The served page never changes, so each reading ends in the same five values, and counting
    // this text counts readings without the header.
    const std::string line = "\t40.70\t27.80\t9.60\t19.80\t2.10\r\n";
    for (const bool tls : {false, true}) {
        SCOPED_TRACE(tls ? "https" : "http");
        Headless h;
        const std::string url = std::string(tls ? "https" : "http") + "://127.0.0.1:" +
                                std::to_string(tls ? nginx.httpsPort : nginx.httpPort);
        // Both rounds share one nginx and its access log: the https round must not count the
        // requests of the http round.
        const int before = Count(nginx.AccessLog(), "\"GET /final ");
        const auto kordaxi = h.Start(url, nginx.certificates.caFile);
        ASSERT_TRUE(kordaxi->Started());
        // The result is kept and asserted only after the poller has been stopped, so a time-out
        // still goes through the orderly end.
        const bool polled = WaitFor([&] { return Count(h.MainLog(), line) >= 3; });
        kordaxi->Signal(SIGTERM);
        EXPECT_EQ(kordaxi->Wait(), 0);
        ASSERT_TRUE(polled) << kordaxi->Err() << nginx.AccessLog();
        EXPECT_EQ(kordaxi->Err(), "");
        EXPECT_EQ(kordaxi->Out().rfind("Kordaxi: опрос " + url + "/final каждые 1 с, ", 0), 0u)
            << kordaxi->Out();
        // Every request nginx answered, and every one it took whole, is a reading.
        const std::string access = nginx.AccessLog();
        // SIGTERM may arrive when nginx has logged a request whose answer is not yet a reading.
        // With 3 readings, 3 or 4 requests pass and 5 fail.
        const int asked = Count(access, "\"GET /final ") - before;
        EXPECT_GE(asked, Count(h.MainLog(), line));
        EXPECT_LE(asked, Count(h.MainLog(), line) + 1);
        EXPECT_EQ(
            Count(access, tls ? "\"GET /final HTTP/2.0\" 200 " : "\"GET /final HTTP/1.1\" 200 "),
            asked);
        EXPECT_EQ(Count(access, "\" 400 "), 0);
    }
}

TEST_F(RealNginx, TheBareFormGets400) {
    Headless h;
    const auto kordaxi =
        h.Start("127.0.0.1:" + std::to_string(nginx.httpPort), nginx.certificates.caFile);
    ASSERT_TRUE(kordaxi->Started());
    const bool refused = WaitFor([&] { return Count(nginx.AccessLog(), "\" 400 ") >= 1; });
    kordaxi->Signal(SIGTERM);
    EXPECT_EQ(kordaxi->Wait(), 0);
    ASSERT_TRUE(refused) << nginx.AccessLog();
    EXPECT_EQ(Count(nginx.AccessLog(), "\"GET /final HTTP/1.1\" 400 "), 1) << nginx.AccessLog();
    EXPECT_EQ(Count(nginx.AccessLog(), "\" 200 "), 0);
    // Even a log holding nothing but its header would fail here: a refused fetch must not create
    // the file.
    EXPECT_FALSE(std::filesystem::exists(h.work + "/Kordaxi_Project.log"));
}

}  // namespace
