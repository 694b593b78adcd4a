// The real `Kordaxi --headless` under zones with daylight saving and half-hour offsets: every
// stamp it writes is the UTC moment of the reading, read from the system's UTC clock.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <string>
#include <thread>

#include "logs/DateText.h"
#include "tests/common/ChildProgram.h"
#include "tests/common/SiteProcess.h"
#include "tests/common/TestFiles.h"

namespace {

// The text has the form of a registry export, with CRLF line ends and a blank line after the key's
// values. It is put on disk before the child starts, so the program finds its settings on its
// first read.
const std::string kSettings =
    "REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\Software\\Kordaxi]\r\n\"timer\"=dword:00000001\r\n\r\n";

std::int64_t UtcNow() {
    return static_cast<std::int64_t>(std::time(nullptr));
}

// Seconds since 1970 of a log line's "dd.mm.yyyy<TAB>hh:mm:ss", taken as UTC; -1 if unreadable.
std::int64_t StampOf(const std::string& line) {
    const auto tab = line.find('\t');
    if (tab == std::string::npos)
        return -1;
    const auto date = ParseDateText(line.substr(0, tab));
    // Taking exactly eight characters cuts off the readings that follow the time. With the tab as
    // the last character, tab + 1 equals the length, which substr accepts, giving an empty text.
    const auto time = ParseTimeText(line.substr(tab + 1, 8));
    if (!date || !time)
        return -1;
    // 25569 is the day number of 1 January 1970, counted from 30 December 1899. Day 25570 at
    // 00:01:00 thus gives 1 * 86400 + 60 = 86460.
    return (static_cast<std::int64_t>(*date) - 25569) * 86400 + SecondsOfDay(*time);
}

int LineCount(const std::string& text) {
    int n = 0;
    // Stepping by two passes the CRLF just found. A last line still without its CRLF is not
    // counted, so a half-written reading does not end the wait.
    for (std::size_t at = 0; (at = text.find("\r\n", at)) != std::string::npos; at += 2)
        ++n;
    return n;
}

}  // namespace

TEST(UtcStamps, TheHeadlessPollerStampsTrueUtcInEveryZone) {
    // In the POSIX form "MSK-3" the sign is turned round: it means three hours ahead of UTC.
    for (const char* zone : {"Asia/Kolkata", "Australia/Adelaide", "Europe/Berlin",
                             "America/New_York", "UTC", "MSK-3"}) {
        SCOPED_TRACE(zone);
        TempDir dir;
        const std::string work = dir.file("work"), config = dir.file("config");
        std::filesystem::create_directories(work);
        std::filesystem::create_directories(config + "/Kordaxi");
        WriteFile(config + "/Kordaxi/HKEY_CURRENT_USER.reg", kSettings);
        SiteProcess site(CONTEST_SITE_BINARY, dir.file("site.log"), {});
        ASSERT_NE(site.port(), 0);

        // The two clock readings enclose the child's whole run. A stamp in Kolkata's local time
        // would lie 19800 seconds ahead, far past the upper bound of a normal run.
        const std::int64_t before = UtcNow();
        ChildProgram kordaxi({KORDAXI_BINARY, "--headless"}, work, dir.path(),
                             {"XDG_CONFIG_HOME=" + config, "KORDAXI_HOST=" + site.host(),
                              "HOME=" + dir.path(), std::string("TZ=") + zone},
                             kDisplayVariables);
        ASSERT_TRUE(kordaxi.Started());
        const std::string mainLog = work + "/Kordaxi_Project.log";
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        // The header and one reading.
        while (LineCount(ReadWholeFile(mainLog)) < 2 && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        kordaxi.Signal(SIGTERM);
        // The log is read again after the exit, when the child can no longer add to it.
        EXPECT_EQ(kordaxi.Wait(), 0);
        const std::int64_t after = UtcNow();

        const std::string text = ReadWholeFile(mainLog);
        const auto firstLine = text.find("\r\n");
        ASSERT_NE(firstLine, std::string::npos) << kordaxi.Err();
        // This may hold several readings, but StampOf looks at the first tab and the eight
        // characters after it, so the first reading is the one checked. An unreadable line gives
        // -1 and fails the lower bound.
        const std::string line = text.substr(firstLine + 2);
        const std::int64_t stamp = StampOf(line);
        EXPECT_GE(stamp, before) << line;
        EXPECT_LE(stamp, after) << line;
    }
}
