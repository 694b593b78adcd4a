// The real `Kordaxi --headless` with no display at all, against the real stand-in site.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "poller/FetchTexts.h"
#include "tests/common/ChildProgram.h"
#include "tests/common/RussianText.h"
#include "tests/common/SiteProcess.h"
#include "tests/common/TestCertificates.h"
#include "tests/common/TestFiles.h"

namespace {

const std::string kSettings =
    "REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\Software\\Kordaxi]\r\n\"timer\"=dword:00000001\r\n\r\n";

std::vector<std::string> Split(const std::string& text, const std::string& by) {
    std::vector<std::string> parts;
    std::size_t from = 0;
    for (std::size_t at; (at = text.find(by, from)) != std::string::npos; from = at + by.size())
        parts.push_back(text.substr(from, at - from));
    if (from < text.size())
        parts.push_back(text.substr(from));
    return parts;
}

// The five percentages of a log line, or of the site's "standings 40,6 27,8 ..." log entry;
// both separators read.
std::vector<double> Values(const std::vector<std::string>& fields) {
    std::vector<double> values;
    for (std::string f : fields) {
        for (char& c : f)
            if (c == ',')
                c = '.';
        values.push_back(std::strtod(f.c_str(), nullptr));
    }
    return values;
}

// The data lines of a log: date and time checked for their form, the values read.
std::vector<std::vector<double>> LogSamples(const std::string& log, bool& wellFormed) {
    std::vector<std::vector<double>> samples;
    const std::vector<std::string> lines = Split(log, "\r\n");
    wellFormed = !lines.empty() && log.ends_with("\r\n") &&
                 lines.front() + "\r\n" == To1251(
                                               "Дата\tВремя\tKordaxi Volimir\tTarvelko "
                                               "Tolmar\tKelvadov Orsen\tZelvarova "
                                               "Ingrit\tPorvakin Demsar\r\n");
    for (std::size_t i = 1; i < lines.size(); ++i) {
        const std::vector<std::string> fields = Split(lines[i], "\t");
        if (fields.size() != 7 || fields[0].size() != 10 || fields[1].size() != 8)
            wellFormed = false;
        if (fields.size() == 7)
            samples.push_back(Values({fields.begin() + 2, fields.end()}));
    }
    return samples;
}

// What the site served, request by request.
std::vector<std::vector<double>> Served(const std::string& siteLog) {
    std::vector<std::vector<double>> served;
    for (const std::string& line : Split(siteLog, "\n")) {
        const auto at = line.find("standings ");
        if (at != std::string::npos)
            served.push_back(Values(Split(line.substr(at + 10), " ")));
    }
    return served;
}

// The nice value of a process, field 19 of /proc/PID/stat (after the command's parentheses).
int NiceOf(pid_t pid) {
    const std::string stat = ReadWholeFile("/proc/" + std::to_string(pid) + "/stat");
    const std::vector<std::string> fields = Split(stat.substr(stat.rfind(')') + 2), " ");
    return fields.size() > 16 ? std::stoi(fields[16]) : -100;
}

int CountLines(const std::string& text) {
    int n = 0;
    for (char c : text)
        n += c == '\n';
    return n;
}

// A generous bound on something the poller does on its own one-second timer. It runs at nice
// 10, so on a loaded machine it gets a small share of the processor.
bool WaitFor(const std::function<bool()>& condition) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > until)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
}

struct Headless {
    TempDir dir;
    std::string work = dir.file("work");
    std::string config = dir.file("config");

    Headless() {
        std::filesystem::create_directories(work);
        std::filesystem::create_directories(config + "/Kordaxi");
        WriteFile(config + "/Kordaxi/HKEY_CURRENT_USER.reg", kSettings);
    }
    std::unique_ptr<ChildProgram> Start(const std::string& host, const std::string& folder) {
        return std::make_unique<ChildProgram>(
            std::vector<std::string>{KORDAXI_BINARY, "--headless"}, folder, dir.path(),
            std::vector<std::string>{"XDG_CONFIG_HOME=" + config, "KORDAXI_HOST=" + host,
                                     "HOME=" + dir.path(), "TZ=MSK-3"},
            kDisplayVariables);
    }
};

}  // namespace

TEST(Headless, PollsWithoutADisplayLogsWhatTheSiteServedAndEndsInOrderOnSigterm) {
    Headless h;
    SiteProcess site(CONTEST_SITE_BINARY, h.dir.file("site.log"), {"--seed", "5"});
    ASSERT_NE(site.port(), 0);
    const auto kordaxi = h.Start(site.host(), h.work);
    ASSERT_TRUE(kordaxi->Started());
    const std::string mainLog = h.work + "/Kordaxi_Project.log";
    const std::string deltaLog = h.work + "/Kordaxi_Project_delta.log";

    const bool polled = WaitFor([&] { return CountLines(ReadWholeFile(mainLog)) >= 6; });
    // It polls beside the user's work, below normal priority (nice 10), unless it was started
    // lower still and may not rise.
    const int nice = NiceOf(kordaxi->Pid());
    kordaxi->Signal(SIGTERM);
    const int exitCode = kordaxi->Wait();

    ASSERT_TRUE(polled) << kordaxi->Err();
    EXPECT_EQ(nice, ::geteuid() == 0 ? 10 : std::max(10, NiceOf(::getpid())));
    EXPECT_EQ(exitCode, 0);
    EXPECT_EQ(kordaxi->Err(), "");
    EXPECT_EQ(kordaxi->Out(), "Kordaxi: опрос " + site.host() + " каждые 1 с, логи в " +
                                  std::filesystem::canonical(h.work).string() + "\n");
    bool mainWellFormed = false, deltaWellFormed = false;
    const auto logged = LogSamples(ReadWholeFile(mainLog), mainWellFormed);
    const auto changes = LogSamples(ReadWholeFile(deltaLog), deltaWellFormed);
    EXPECT_TRUE(mainWellFormed);
    EXPECT_TRUE(deltaWellFormed);

    // Every reading is the page the site served for it, in order; a last page may have been
    // served as the poller ended.
    const auto served = Served(site.Log());
    ASSERT_GE(served.size(), logged.size());
    ASSERT_LE(served.size(), logged.size() + 1);
    for (std::size_t i = 0; i < logged.size(); ++i)
        EXPECT_EQ(logged[i], served[i]) << "reading " << i;
    // The delta log holds the readings that differ from the one before, the first included.
    std::vector<std::vector<double>> expected;
    for (std::size_t i = 0; i < logged.size(); ++i)
        if (i == 0 || logged[i] != logged[i - 1])
            expected.push_back(logged[i]);
    EXPECT_EQ(changes, expected);

    // No readme, no settings written: the folder holds the two logs and their lock.
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(h.work))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{".Kordaxi_Project.lock", "Kordaxi_Project.log",
                                               "Kordaxi_Project_delta.log"}));
    EXPECT_EQ(ReadWholeFile(h.config + "/Kordaxi/HKEY_CURRENT_USER.reg"), kSettings);
}

TEST(Headless, AHostThatCannotBeAskedIsToldAndEndsWithOne) {
    const struct {
        const char* host;
        const char* reason;
    } cases[] = {
        {"ftp://contest.example/final", "схема \"ftp\" не http и не https"},
        {"https://user:secret@contest.example",
         "данные пользователя (user:password@) с запросом не посылаются"},
        {"http://contest example", "в имени узла знак, которого URL там не допускает"},
        // The bare form's port and user information are checked as the URL's are.
        {"127.0.0.1:0", "порт не число от 1 до 65535"},
        {"127.0.0.1:80a", "порт не число от 1 до 65535"},
        {"user:secret@127.0.0.1", "данные пользователя (user:password@) с запросом не посылаются"},
    };
    for (const auto& c : cases) {
        Headless h;
        const auto kordaxi = h.Start(c.host, h.work);
        ASSERT_TRUE(kordaxi->Started());
        EXPECT_EQ(kordaxi->Wait(), 1) << c.host;
        EXPECT_EQ(kordaxi->Err().find("secret"), std::string::npos);
        EXPECT_EQ(kordaxi->Out(), "");
        EXPECT_EQ(kordaxi->Err(), std::string("Kordaxi: хост \"") + ShownSetting(c.host) +
                                      "\" не опрашивается: " + c.reason + "\n")
            << c.host;
        EXPECT_TRUE(IsRussianLines(kordaxi->Err()));
        EXPECT_TRUE(std::filesystem::is_empty(h.work));
    }
}

TEST(Headless, EachFailedFetchIsOneLineOnStandardErrorAndSigintEndsIt) {
    // A port nobody listens on, where every fetch is refused; and a site whose every page is
    // an error status, asked by URL, where nothing else may reach standard error (such as Qt
    // telling of a reply that failed twice).
    for (const bool errorPages : {false, true}) {
        SCOPED_TRACE(errorPages ? "HTTP 500 by URL" : "refused");
        Headless h;
        std::optional<SiteProcess> site;
        site.emplace(
            CONTEST_SITE_BINARY, h.dir.file("site.log"),
            errorPages ? std::vector<std::string>{"--status", "500"} : std::vector<std::string>{});
        const std::string host = errorPages ? "http://" + site->host() : site->host();
        if (!errorPages) {
            ASSERT_EQ(site->Stop(), 0);
        }
        const auto kordaxi = h.Start(host, h.work);

        const bool told = WaitFor([&] { return CountLines(kordaxi->Err()) >= 3; });
        kordaxi->Signal(SIGINT);
        EXPECT_EQ(kordaxi->Wait(), 0);

        ASSERT_TRUE(told) << kordaxi->Err();
        const std::vector<std::string> lines = Split(kordaxi->Err(), "\n");
        for (const std::string& line : lines) {
            EXPECT_EQ(line.rfind("Kordaxi: ", 0), 0u) << line;
            EXPECT_NE(line.find(errorPages ? "Ошибко!, HTTP 500: внутренняя ошибка сервера"
                                           : "Ошибко!, "),
                      std::string::npos)
                << line;
            EXPECT_TRUE(IsRussian(line));
        }
        EXPECT_TRUE(std::filesystem::is_empty(h.work));  // nothing read, nothing logged
    }
}

TEST(Headless, AFolderThatCannotBeWrittenIsToldOnceForEachLogAndPollingGoesOn) {
    Headless h;
    // Permissions do not stop root; a folder of /proc refuses new files to everyone.
    std::string folder = h.dir.file("read-only");
    if (::geteuid() == 0) {
        folder = "/proc";
    } else {
        std::filesystem::create_directory(folder);
        ::chmod(folder.c_str(), 0555);
    }
    SiteProcess site(CONTEST_SITE_BINARY, h.dir.file("site.log"), {});
    const auto kordaxi = h.Start(site.host(), folder);

    const bool polled = WaitFor([&] { return Served(site.Log()).size() >= 4; });
    kordaxi->Signal(SIGTERM);
    EXPECT_EQ(kordaxi->Wait(), 1);  // the readings went to standard error only

    ASSERT_TRUE(polled) << kordaxi->Err();
    // Once for each log, however many readings could not be written.
    std::vector<std::string> lines;
    for (const std::string& line : Split(kordaxi->Err(), "\n"))
        if (line.find("запись не удаётся") != std::string::npos)
            lines.push_back(line);
    std::sort(lines.begin(), lines.end());
    ASSERT_EQ(lines.size(), 2u) << kordaxi->Err();
    EXPECT_EQ(lines[0].rfind("Kordaxi: Kordaxi_Project.log: запись не удаётся (", 0), 0u)
        << lines[0];
    EXPECT_EQ(lines[1].rfind("Kordaxi: Kordaxi_Project_delta.log: запись не удаётся (", 0), 0u)
        << lines[1];
    EXPECT_TRUE(IsRussianLines(kordaxi->Err()));
    EXPECT_FALSE(std::filesystem::exists(folder + "/Kordaxi_Project.log"));
}

namespace {

// The lines of standard error that carry a log's samples at the end, as samples.
std::vector<std::vector<double>> SamplesOnStderr(const std::string& err, const std::string& log,
                                                 std::size_t& told) {
    std::vector<std::vector<double>> samples;
    told = 0;
    const std::string count = "Kordaxi: не удалось записать в " + log + " строк: ";
    for (const std::string& line : Split(err, "\n")) {
        if (line.rfind(count, 0) == 0 && line.ends_with(", вот они"))
            told += std::stoul(line.substr(count.size()));
        if (line.rfind(log + ": ", 0) != 0)
            continue;
        const std::vector<std::string> fields = Split(line.substr(log.size() + 2), "\t");
        EXPECT_EQ(fields.size(), 7u) << line;
        if (fields.size() == 7)
            samples.push_back(Values({fields.begin() + 2, fields.end()}));
    }
    return samples;
}

}  // namespace

// The end with lines waiting for a full disk: what can be written within 5 s is, the rest goes
// whole to standard error, and the exit code says which it was. Every reading is in one of the
// two, once.
TEST(Headless, AtTheEndNothingWaitingIsLostWithoutAWord) {
    const struct Case {
        const char* name;
        bool window;     // the windowed program, closed by the system
        bool spaceBack;  // the disk has room again a second after the signal
        int signal;
    } cases[] = {
        {"SIGTERM, the disk still full", false, false, SIGTERM},
        {"SIGINT, space back within the wait", false, true, SIGINT},
        {"the window closes, the disk still full", true, false, SIGTERM},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Headless h;
        if (::mount("tmpfs", h.work.c_str(), "tmpfs", 0, "size=256k") != 0)
            GTEST_SKIP() << "cannot mount a tmpfs here: " << std::strerror(errno);
        struct Unmount {
            std::string at;
            ~Unmount() { ::umount2(at.c_str(), MNT_DETACH); }
        } unmount{h.work};
        const std::string bin = h.dir.file("bin");
        std::filesystem::create_directories(bin);
        WriteFile(bin + "/xdg-open", "#!/bin/sh\nexit 0\n");
        std::filesystem::permissions(bin + "/xdg-open", std::filesystem::perms::owner_all);

        // The disk is full from the start: every reading waits.
        const std::string filler = h.work + "/filler";
        {
            std::FILE* f = std::fopen(filler.c_str(), "wb");
            ASSERT_NE(f, nullptr);
            std::setvbuf(f, nullptr, _IONBF, 0);
            const std::string block(4096, 'x');
            while (std::fwrite(block.data(), 1, block.size(), f) == block.size()) {
            }
            while (std::fputc('x', f) != EOF) {
            }
            std::fclose(f);
        }
        SiteProcess site(CONTEST_SITE_BINARY, h.dir.file("site.log"), {"--seed", "11"});
        std::unique_ptr<ChildProgram> kordaxi;
        if (c.window) {
            const std::string path = bin + ":" + (getenv("PATH") ? getenv("PATH") : "/usr/bin");
            kordaxi = std::make_unique<ChildProgram>(
                std::vector<std::string>{KORDAXI_BINARY}, h.work, h.dir.path(),
                std::vector<std::string>{"QT_QPA_PLATFORM=offscreen", "XDG_CONFIG_HOME=" + h.config,
                                         "KORDAXI_HOST=" + site.host(), "PATH=" + path,
                                         "HOME=" + h.dir.path(), "TZ=MSK-3"},
                std::vector<std::string>{"DISPLAY", "WAYLAND_DISPLAY"});
        } else {
            kordaxi = h.Start(site.host(), h.work);
        }
        ASSERT_TRUE(kordaxi->Started());
        const std::string mainLog = h.work + "/Kordaxi_Project.log";
        const std::string deltaLog = h.work + "/Kordaxi_Project_delta.log";

        // Four readings taken: a fifth page is asked only once the fourth answer has been read,
        // while the fourth page served may still be on its way when the signal comes.
        ASSERT_TRUE(WaitFor([&] { return Served(site.Log()).size() >= 5; }));
        kordaxi->Signal(c.signal);
        if (c.spaceBack) {
            std::this_thread::sleep_for(std::chrono::seconds(1));
            std::filesystem::remove(filler);
        }
        const int exitCode = kordaxi->Wait();
        const std::string err = kordaxi->Err();

        EXPECT_EQ(exitCode, c.spaceBack ? 0 : 1) << err;
        bool mainWellFormed = false, deltaWellFormed = false;
        const auto logged = LogSamples(ReadWholeFile(mainLog), mainWellFormed);
        const auto changes = LogSamples(ReadWholeFile(deltaLog), deltaWellFormed);
        if (c.spaceBack) {
            EXPECT_TRUE(mainWellFormed);
            EXPECT_TRUE(deltaWellFormed);
        } else {
            EXPECT_EQ(ReadWholeFile(mainLog), "");  // not a byte of a line
            EXPECT_EQ(ReadWholeFile(deltaLog), "");
        }
        std::size_t mainTold = 0, deltaTold = 0;
        const auto mainErr = SamplesOnStderr(err, "Kordaxi_Project.log", mainTold);
        const auto deltaErr = SamplesOnStderr(err, "Kordaxi_Project_delta.log", deltaTold);
        EXPECT_EQ(mainTold, mainErr.size());
        EXPECT_EQ(deltaTold, deltaErr.size());
        if (c.spaceBack) {
            EXPECT_TRUE(mainErr.empty() && deltaErr.empty()) << err;
        } else {
            EXPECT_GE(mainErr.size(), 4u) << err;
            EXPECT_GE(deltaErr.size(), 1u) << err;
        }

        // The readings in order: those in the log, then those on standard error.
        std::vector<std::vector<double>> readings = logged;
        readings.insert(readings.end(), mainErr.begin(), mainErr.end());
        const auto served = Served(site.Log());
        ASSERT_GE(served.size(), readings.size());
        ASSERT_LE(served.size(), readings.size() + 1);
        for (std::size_t i = 0; i < readings.size(); ++i)
            EXPECT_EQ(readings[i], served[i]) << "reading " << i;
        std::vector<std::vector<double>> expected;
        for (std::size_t i = 0; i < readings.size(); ++i)
            if (i == 0 || readings[i] != readings[i - 1])
                expected.push_back(readings[i]);
        std::vector<std::vector<double>> allChanges = changes;
        allChanges.insert(allChanges.end(), deltaErr.begin(), deltaErr.end());
        EXPECT_EQ(allChanges, expected);
    }
}

TEST(Headless, AnUntrustedCertificateIsToldWithQtsRussianReason) {
    Headless h;
    const TestCertificates certificates = MakeTestCertificates(h.dir.path(), "site");
    ASSERT_TRUE(certificates.ok) << certificates.error;
    SiteProcess site(CONTEST_SITE_BINARY, h.dir.file("site.log"),
                     {"--tls", certificates.certificateFile, certificates.keyFile});
    ASSERT_NE(site.port(), 0);
    // Nobody named the site's CA: the certificate cannot be verified.
    const ScopedEnvironment caFile("SSL_CERT_FILE", "");
    const auto kordaxi = h.Start("https://" + site.host(), h.work);

    const bool told = WaitFor([&] { return CountLines(kordaxi->Err()) >= 1; });
    kordaxi->Signal(SIGTERM);
    EXPECT_EQ(kordaxi->Wait(), 0);

    ASSERT_TRUE(told) << kordaxi->Err();
    const std::string line = Split(kordaxi->Err(), "\n").front();
    const auto at = line.find("Ошибко!, ");
    ASSERT_NE(at, std::string::npos) << line;
    const std::string reason = line.substr(at + std::string("Ошибко!, ").size());
    // Cyrillic letters, two bytes each in UTF-8, and none of Qt's English.
    const auto cyrillic = std::count_if(reason.begin(), reason.end(), [](char c) {
        return static_cast<unsigned char>(c) == 0xD0 || static_cast<unsigned char>(c) == 0xD1;
    });
    EXPECT_GT(cyrillic, 10) << line;
    EXPECT_EQ(reason.find("certificate"), std::string::npos) << line;
    EXPECT_TRUE(IsRussian(line));
}

// Under nohup SIGHUP stays ignored: the poller polls on, and SIGTERM still ends it.
TEST(Headless, UnderNohupASighupIsIgnored) {
    Headless h;
    SiteProcess site(CONTEST_SITE_BINARY, h.dir.file("site.log"), {"--seed", "3"});
    ChildProgram kordaxi({"/usr/bin/nohup", KORDAXI_BINARY, "--headless"}, h.work, h.dir.path(),
                         {"XDG_CONFIG_HOME=" + h.config, "KORDAXI_HOST=" + site.host(),
                          "HOME=" + h.dir.path(), "TZ=MSK-3"},
                         kDisplayVariables);
    ASSERT_TRUE(kordaxi.Started());
    ASSERT_TRUE(WaitFor([&] { return Served(site.Log()).size() >= 2; }));
    kordaxi.Signal(SIGHUP);
    const std::size_t atHangUp = Served(site.Log()).size();
    const bool pollsOn = WaitFor([&] { return Served(site.Log()).size() >= atHangUp + 2; });
    kordaxi.Signal(SIGTERM);
    EXPECT_EQ(kordaxi.Wait(), 0);
    EXPECT_TRUE(pollsOn) << kordaxi.Err();
}

// `timeout` and service managers may send a second SIGTERM while the first is being handled:
// the poller still ends in order, whenever the second one lands in its teardown.
TEST(Headless, TwoSigtermsBackToBackEndItInOrderEveryTime) {
    Headless h;
    SiteProcess site(CONTEST_SITE_BINARY, h.dir.file("site.log"), {"--seed", "7"});
    ASSERT_NE(site.port(), 0);
    std::vector<int> exits;
    for (int run = 0; run < 40; ++run) {
        const auto kordaxi = h.Start(site.host(), h.work);
        ASSERT_TRUE(kordaxi->Started());
        // The start line comes once the handlers are in place.
        ASSERT_TRUE(WaitFor([&] { return !kordaxi->Out().empty(); })) << kordaxi->Err();
        kordaxi->Signal(SIGTERM);
        // From back to back to well into the teardown, which begins some 100 µs after the first.
        std::this_thread::sleep_for(std::chrono::microseconds(run * 50));
        kordaxi->Signal(SIGTERM);
        exits.push_back(kordaxi->Wait());
    }
    EXPECT_EQ(exits, std::vector<int>(40, 0));
}
